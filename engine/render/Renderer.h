#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/base/Color.h"
#include "engine/base/Geometry.h"
#include "engine/render/Texture2D.h"

namespace engine {

// GLES2 over EGL, drawing into an offscreen framebuffer of the frame size. On the desktop
// the context is surfaceless (Mesa) or sits on a small pbuffer; either way the frame is
// read back for screenshots and the window.
//
// Quads are batched: consecutive quads that share a texture go out in one draw call
// (colour quads use a built-in white texture, so runs of them batch too). Drawing order
// is kept exactly. Blending is straight alpha. A batch with no tinted or translucent quad
// is drawn by a shader that skips the colour multiply; on Mesa's software rasteriser the
// commands are flushed every few thousand quads, so that its threads start filling while
// the rest of the frame is still being sent.
//
// The frame is drawn upside down into the framebuffer: GL reads rows bottom-up, so the
// picture then comes back top-down, as images and windows want it, with no flip.
class Renderer
{
public:
    // nullptr when no renderer was started (logic-only mode).
    static Renderer* current();
    // Creates the EGL context and the framebuffer; nullptr and one log line on failure.
    // A second call resizes the running renderer.
    static Renderer* start(int frameWidth, int frameHeight);
    static void shutdown();

    ~Renderer();

    void resize(int frameWidth, int frameHeight);
    int frameWidth() const { return m_frameWidth; }
    int frameHeight() const { return m_frameHeight; }

    // Design units (origin bottom-left) to frame pixels (origin bottom-left).
    void setDesignToFrame(const AffineTransform& t);
    const AffineTransform& designToFrame() const { return m_designToFrame; }

    // Clears the whole frame, bars included.
    void beginFrame(Color4B clearColor);
    // Corners in design units: bottom-left, bottom-right, top-left, top-right; uv in the
    // same order, 0..1 with v = 0 at the top row of the image. The colour multiplies the
    // texel; alpha 0 draws nothing.
    void drawTexturedQuad(Texture2D* texture, const Vec2 corners[4], const Vec2 uv[4], Color4B color);
    void drawColorQuad(const Vec2 corners[4], Color4B color);
    void endFrame();

    // Drawing is cut to a rectangle in design units until the matching pop;
    // nested clips intersect. (Scrolling lists clip their rows this way.)
    void pushClip(const Rect& designRect);
    void popClip();

    // The frame as RGBA8, rows top-down (flushes pending quads first).
    std::vector<uint8_t> readPixels(int& width, int& height);
    // The same into a caller's buffer, which is reused from frame to frame.
    void readPixels(std::vector<uint8_t>& out);
    // The frame as 0xAARRGGBB words, rows top-down, into `count` words at `out` (a
    // window's pixels); false when `count` is not the frame's size. Read straight into
    // `out` where GL can hand out BGRA bytes on a little-endian machine.
    bool readPixelsArgb(uint32_t* out, size_t count);

    // Context loss: destroys the EGL context and makes a new one. Every texture forgets
    // its GL name (TextureCache::invalidateAll) and re-uploads on its next use.
    bool recreateContext();
    // Bumped with every new context; a texture name from another generation is dead.
    unsigned contextGeneration() const { return m_contextGeneration; }

    unsigned drawCallsLastFrame() const { return m_drawCallsLastFrame; }

private:
    Renderer() = default;
    bool createContext();
    void destroyContext();
    bool createPipeline();
    void createFramebuffer();
    void pushQuad(unsigned glTexture, const Vec2 corners[4], const Vec2 uv[4], Color4B color);
    void flush();
    void updateDesignToClip();
    void applyClip();

    struct Vertex
    {
        float x, y;
        float u, v;
        uint8_t r, g, b, a;
    };
    struct Gl;
    std::unique_ptr<Gl> m_gl;

    int m_frameWidth = 0;
    int m_frameHeight = 0;
    AffineTransform m_designToFrame;
    AffineTransform m_designToClip; // design units to clip space, upside down
    unsigned m_contextGeneration = 0;
    unsigned m_drawCalls = 0;
    unsigned m_drawCallsLastFrame = 0;
    bool m_canReadBgra = false;
    std::vector<uint8_t> m_readScratch; // RGBA rows for readPixelsArgb without BGRA reads

    std::vector<Vertex> m_vertices;
    std::vector<Rect> m_clips; // frame pixels, innermost last
    unsigned m_batchTexture = 0;
    bool m_batchTinted = false;    // a quad of the batch needs the colour multiply
    unsigned m_quadsPerSubmit = 0; // 0: commands go when the frame ends
    unsigned m_quadsSinceSubmit = 0;
};

} // namespace engine
