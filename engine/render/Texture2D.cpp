/*
 * Turns decoded RGBA bytes into a GL texture when its name is first asked for, and makes it anew
 * after a context change. The factories only fill the pixel buffer; glName() compares the stored
 * context generation with the renderer's and calls upload() when they differ. A file image drops
 * its buffer after the upload and can decode its path again, while generated pixels stay because
 * nothing else could restore them. An empty path is what tells the two kinds apart.
 */
#include "engine/render/Texture2D.h"

#include <GLES2/gl2.h>
#include <SDL2/SDL_image.h>
#include <cstring>

#include "engine/base/Log.h"
#include "engine/render/Renderer.h"

namespace engine {

namespace {

bool validImageSize(size_t bytes, int width, int height)
{
    // The sign checks keep a negative int from turning into a huge size_t. A 3 x 2 image needs 24
    // bytes; 0 x 20 with no bytes passes too, as empty text produces it.
    return width >= 0 && height >= 0 && bytes == static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
}

// Decodes any format SDL_image reads into tightly packed RGBA rows, top-down.
bool decodeImage(const std::string& path, std::vector<uint8_t>& rgba, int& width, int& height)
{
    SDL_Surface* loaded = IMG_Load(path.c_str());
    if (!loaded)
        return false;
    // RGBA32 means the bytes R, G, B, A in memory on either endianness, which is what GL_RGBA with
    // GL_UNSIGNED_BYTE reads.
    SDL_Surface* converted = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    if (!converted)
        return false;
    width = converted->w;
    height = converted->h;
    size_t rowBytes = static_cast<size_t>(width) * 4;
    rgba.resize(rowBytes * static_cast<size_t>(height));
    SDL_LockSurface(converted);
    // Copied row by row because SDL may pad its rows: pitch can be larger than width * 4.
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
    if (!validImageSize(rgba.size(), width, height)) {
        log("Texture2D: %zu bytes are not a %d x %d RGBA image", rgba.size(), width, height);
        return nullptr;
    }
    auto* texture = new Texture2D(std::move(rgba), width, height, {});
    texture->autorelease();
    return texture;
}

bool Texture2D::isUploaded() const
{
    Renderer* renderer = Renderer::current();
    // A nonzero name is not enough: in a newer context the same number may denote another texture.
    return m_glName != 0 && renderer && m_contextGeneration == renderer->contextGeneration();
}

unsigned Texture2D::glName()
{
    Renderer* renderer = Renderer::current();
    if (!renderer)
        return 0;
    if (!isUploaded()) {
        // After a failed re-read the file is left alone until the generation changes, which allows
        // one new attempt.
        if (m_uploadFailed && m_contextGeneration == renderer->contextGeneration())
            return 0;
        m_glName = 0;
        // Set before upload() so that a failure is recorded against this generation as well.
        m_contextGeneration = renderer->contextGeneration();
        upload();
    }
    return m_glName;
}

void Texture2D::upload()
{
    // The size test keeps an image that has no pixels from being taken for one whose buffer was
    // released.
    if (!m_path.empty() && m_pixels.empty() && m_width > 0 && m_height > 0) {
        // A new context after the pixels were let go: read them from the file again.
        int width = 0, height = 0;
        // A file that now has another size counts as a failure, since callers may have laid things
        // out by the old one.
        if (!decodeImage(m_path, m_pixels, width, height) || width != m_width || height != m_height) {
            log("Texture2D: cannot read image '%s' again for a new GL context", m_path.c_str());
            m_pixels.clear();
            m_uploadFailed = true; // the name stays 0: the image draws nothing until it is reloaded
            return;
        }
    }
    m_uploadFailed = false;
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // Non-power-of-two sizes are common, and GLES2 allows them only without mipmaps
    // and with clamped wrapping.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Rows have no padding. With an alignment of 8, a row of 3 pixels (12 bytes) would be read as
    // 16.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, m_width, m_height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 m_pixels.empty() ? nullptr : m_pixels.data());
    m_glName = name;
    // Swapping with a temporary frees the memory; clear() would keep the capacity.
    if (!m_path.empty())
        std::vector<uint8_t>().swap(m_pixels); // GL holds them now; the file can give them again
}

bool Texture2D::replacePixels(std::vector<uint8_t> rgba, int width, int height)
{
    if (!m_path.empty() || !validImageSize(rgba.size(), width, height)) {
        log("Texture2D: cannot replace the pixels of '%s' with %zu bytes for %d x %d", m_path.c_str(),
            rgba.size(), width, height);
        return false;
    }
    bool sameSize = width == m_width && height == m_height;
    m_pixels = std::move(rgba);
    m_width = width;
    m_height = height;
    if (!isUploaded())
        return true; // uploaded on first use
    glBindTexture(GL_TEXTURE_2D, m_glName);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Equal sizes overwrite the existing storage; otherwise the storage is specified again under
    // the same name, which keeps its filter and wrap settings.
    if (sameSize)
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE,
                        m_pixels.empty() ? nullptr : m_pixels.data());
    else
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, m_width, m_height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     m_pixels.empty() ? nullptr : m_pixels.data());
    return true;
}

void Texture2D::deleteGlTexture()
{
    // A name from an older context is only forgotten, as deleting it could hit a texture of the
    // current one.
    if (isUploaded()) {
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
    // Decoded into locals first, so a failed read leaves the current pixels, size and GL texture
    // in place.
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    if (!decodeImage(m_path, rgba, width, height)) {
        log("Texture2D: cannot reload image '%s' (%s)", m_path.c_str(), IMG_GetError());
        return false;
    }
    deleteGlTexture();
    // Without this reset, an earlier failure in the same generation would make glName() return 0
    // before uploading.
    m_uploadFailed = false;
    m_pixels = std::move(rgba);
    m_width = width;
    m_height = height;
    // Called for its upload; with no current renderer the new pixels wait in m_pixels for the
    // first use.
    glName();
    return true;
}

} // namespace engine
