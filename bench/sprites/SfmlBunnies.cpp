// The sprite race in SFML 2.5, the peer: a sf::RenderTexture drawn with one sf::Sprite
// per bunny ("sprite") or one sf::VertexArray of quads ("vertices"), read back every frame
// with copyToImage ("image", rows top-down) or with a bare glReadPixels of the render
// texture ("gl", rows bottom-up as GL stores them: SFML's cheapest read-back). The texture
// is smooth (bilinear), as ours is, so both draw the same picture; NEAREST=1 in the
// environment keeps SFML's default nearest filtering instead (a different picture).
#include <SFML/Graphics.hpp>
#include <SFML/OpenGL.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BunnyRace.h"

int main(int argc, char** argv)
{
    const bool useSprites = argc > 1 && std::strcmp(argv[1], "sprite") == 0;
    const bool useVertices = argc > 1 && std::strcmp(argv[1], "vertices") == 0;
    const bool readImage = argc > 2 && std::strcmp(argv[2], "image") == 0;
    const bool readGl = argc > 2 && std::strcmp(argv[2], "gl") == 0;
    if ((!useSprites && !useVertices) || (!readImage && !readGl)) {
        std::fprintf(stderr, "usage: %s sprite|vertices image|gl [COUNT ...]\n", argv[0]);
        return 2;
    }
    sf::RenderTexture target;
    if (!target.create(bunnies::kWidth, bunnies::kHeight)) {
        std::fprintf(stderr, "no sf::RenderTexture (is there a display?)\n");
        return 1;
    }
    std::vector<uint8_t> rgba = bunnies::texturePixels();
    sf::Texture texture;
    texture.create(bunnies::kSide, bunnies::kSide);
    texture.update(rgba.data());
    texture.setSmooth(std::getenv("NEAREST") == nullptr);
    (void)target.setActive(true);
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));

    std::vector<sf::Sprite> sprites;
    sf::VertexArray quads(sf::Quads);
    std::vector<uint8_t> frame(static_cast<size_t>(bunnies::kWidth) * bunnies::kHeight * 4);
    const float side = bunnies::kSide;
    bunnies::race(
        renderer,
        [&](const std::vector<bunnies::Bunny>& herd) {
            target.clear(sf::Color(0, 0, 0));
            if (useSprites) {
                sprites.resize(herd.size(), sf::Sprite(texture));
                for (size_t i = 0; i < herd.size(); ++i) {
                    sprites[i].setPosition(herd[i].x, herd[i].y);
                    target.draw(sprites[i]);
                }
            } else {
                quads.resize(herd.size() * 4);
                for (size_t i = 0; i < herd.size(); ++i) {
                    const float x = herd[i].x, y = herd[i].y;
                    quads[i * 4 + 0] = sf::Vertex({x, y}, {0, 0});
                    quads[i * 4 + 1] = sf::Vertex({x + side, y}, {side, 0});
                    quads[i * 4 + 2] = sf::Vertex({x + side, y + side}, {side, side});
                    quads[i * 4 + 3] = sf::Vertex({x, y + side}, {0, side});
                }
                target.draw(quads, &texture);
            }
            target.display();
            if (readImage) {
                sf::Image image = target.getTexture().copyToImage();
                frame.assign(image.getPixelsPtr(), image.getPixelsPtr() + frame.size());
            } else {
                (void)target.setActive(true);
                glReadPixels(0, 0, bunnies::kWidth, bunnies::kHeight, GL_RGBA, GL_UNSIGNED_BYTE,
                             frame.data());
            }
        },
        bunnies::countsFrom(argc, argv, 3));
    return 0;
}
