#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"

namespace engine {

// An RGBA8 image. The decoded pixels stay in memory, so sizes are known with no GL
// at all (logic-only tests) and a lost GL context costs nothing but a re-upload.
// The GL texture is made lazily, on first use while a renderer's context is current.
class Texture2D : public Ref
{
public:
    // Autoreleased; nullptr and one log line when the file cannot be read or decoded.
    static Texture2D* createWithImageFile(const std::string& fullPath);
    // Autoreleased; rows top-down, width*height*4 bytes (nullptr and one log line otherwise).
    static Texture2D* createWithPixels(std::vector<uint8_t> rgba, int width, int height);

    ~Texture2D() override;

    int getPixelsWide() const { return m_width; }
    int getPixelsHigh() const { return m_height; }
    // One pixel is one design unit.
    Size getContentSize() const { return {static_cast<float>(m_width), static_cast<float>(m_height)}; }
    // The source file; empty for generated pixels.
    const std::string& getPath() const { return m_path; }
    const std::vector<uint8_t>& pixels() const { return m_pixels; }

    // The GL texture, uploaded first if needed; 0 when no renderer context is current.
    unsigned glName();
    // The GL context is gone: forget the name without touching GL.
    void invalidate();
    // Decodes the source file again (file textures only) and re-uploads when a context
    // is current. False, with one log line, when the file can no longer be read.
    bool reloadFromSource();

private:
    Texture2D(std::vector<uint8_t> rgba, int width, int height, std::string path);
    void upload();
    void deleteGlTexture();

    std::vector<uint8_t> m_pixels;
    int m_width = 0;
    int m_height = 0;
    std::string m_path;
    unsigned m_glName = 0;
    // The renderer context the name belongs to; a name from an older context is dead.
    unsigned m_contextGeneration = 0;
};

} // namespace engine
