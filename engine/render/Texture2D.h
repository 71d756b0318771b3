#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"

namespace engine {

// An RGBA8 image. Its size is known from the start, with no GL at all (logic-only
// tests). The GL texture is made lazily, on first use while a renderer's context is
// current. An image read from a file lets go of its decoded pixels once they are
// uploaded (a phone holds them in GL already) and decodes the file again when a lost
// context needs them back; generated pixels (text, pictures made in code) stay.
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
    // The pixels still in memory: empty for a file image once it is uploaded.
    const std::vector<uint8_t>& pixels() const { return m_pixels; }
    // New generated pixels for this texture, uploaded into its GL texture in place when
    // it has one (no new texture for a label whose text changed). False, with one log
    // line and nothing changed, for a file image or pixels that are not width*height*4.
    bool replacePixels(std::vector<uint8_t> rgba, int width, int height);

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
    bool isUploaded() const;

    std::vector<uint8_t> m_pixels;
    int m_width = 0;
    int m_height = 0;
    std::string m_path;
    unsigned m_glName = 0;
    // The renderer context the name belongs to; a name from an older context is dead.
    unsigned m_contextGeneration = 0;
    // The file could not be read again for this context: said once, not every frame.
    bool m_uploadFailed = false;
};

} // namespace engine
