#include "engine/render/Texture2D.h"

#include <GLES2/gl2.h>
#include <SDL2/SDL_image.h>
#include <cstring>

#include "engine/base/Log.h"
#include "engine/render/Renderer.h"

namespace engine {

namespace {

// Decodes any format SDL_image reads into tightly packed RGBA rows, top-down.
bool decodeImage(const std::string& path, std::vector<uint8_t>& rgba, int& width, int& height)
{
    SDL_Surface* loaded = IMG_Load(path.c_str());
    if (!loaded)
        return false;
    SDL_Surface* converted = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    if (!converted)
        return false;
    width = converted->w;
    height = converted->h;
    size_t rowBytes = static_cast<size_t>(width) * 4;
    rgba.resize(rowBytes * static_cast<size_t>(height));
    SDL_LockSurface(converted);
    for (int y = 0; y < height; ++y)
        std::memcpy(rgba.data() + rowBytes * static_cast<size_t>(y),
                    static_cast<const uint8_t*>(converted->pixels) +
                        static_cast<size_t>(converted->pitch) * y,
                    rowBytes);
    SDL_UnlockSurface(converted);
    SDL_FreeSurface(converted);
    return true;
}

} // namespace

Texture2D::Texture2D(std::vector<uint8_t> rgba, int width, int height, std::string path)
    : m_pixels(std::move(rgba)), m_width(width), m_height(height), m_path(std::move(path))
{
}

Texture2D::~Texture2D()
{
    deleteGlTexture();
}

Texture2D* Texture2D::createWithImageFile(const std::string& fullPath)
{
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    if (!decodeImage(fullPath, rgba, width, height)) {
        log("Texture2D: cannot read image '%s' (%s)", fullPath.c_str(), IMG_GetError());
        return nullptr;
    }
    auto* texture = new Texture2D(std::move(rgba), width, height, fullPath);
    texture->autorelease();
    return texture;
}

Texture2D* Texture2D::createWithPixels(std::vector<uint8_t> rgba, int width, int height)
{
    if (width < 0 || height < 0 ||
        rgba.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
        log("Texture2D: %zu bytes are not a %d x %d RGBA image", rgba.size(), width, height);
        return nullptr;
    }
    auto* texture = new Texture2D(std::move(rgba), width, height, {});
    texture->autorelease();
    return texture;
}

unsigned Texture2D::glName()
{
    Renderer* renderer = Renderer::current();
    if (!renderer)
        return 0;
    if (m_glName == 0 || m_contextGeneration != renderer->contextGeneration()) {
        m_glName = 0;
        m_contextGeneration = renderer->contextGeneration();
        upload();
    }
    return m_glName;
}

void Texture2D::upload()
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // Non-power-of-two sizes are common, and GLES2 allows them only without mipmaps
    // and with clamped wrapping.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, m_width, m_height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 m_pixels.empty() ? nullptr : m_pixels.data());
    m_glName = name;
}

void Texture2D::deleteGlTexture()
{
    Renderer* renderer = Renderer::current();
    if (m_glName != 0 && renderer && m_contextGeneration == renderer->contextGeneration()) {
        GLuint name = m_glName;
        glDeleteTextures(1, &name);
    }
    m_glName = 0;
}

void Texture2D::invalidate()
{
    m_glName = 0;
}

bool Texture2D::reloadFromSource()
{
    if (m_path.empty())
        return false;
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    if (!decodeImage(m_path, rgba, width, height)) {
        log("Texture2D: cannot reload image '%s' (%s)", m_path.c_str(), IMG_GetError());
        return false;
    }
    deleteGlTexture();
    m_pixels = std::move(rgba);
    m_width = width;
    m_height = height;
    glName();
    return true;
}

} // namespace engine
