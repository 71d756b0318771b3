/*
 * Fits a design area into a pixel frame and converts points between the two. Both size setters and
 * the constructor end in updateScale, which derives the scale and viewport origin that the
 * conversions rely on. Whether a view renders is settled once, in its constructor.
 */
#include "engine/core/GLView.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/render/Renderer.h"

namespace engine {

namespace {

bool g_renderingEnabled = [] {
    // Unset, empty or exactly "0" leaves rendering on; other values, such as "1", switch it off.
    const char* off = std::getenv("ANVILCREST_NO_GL");
    return !(off && std::strcmp(off, "0") != 0 && *off);
}();

} // namespace

void GLView::setRenderingEnabled(bool enabled)
{
    g_renderingEnabled = enabled;
}

bool GLView::isRenderingEnabled()
{
    return g_renderingEnabled;
}

GLView* GLView::create(int frameWidth, int frameHeight)
{
    auto* view = new GLView(frameWidth, frameHeight);
    // The pool owns the new view, so a caller must retain it before the next drain, as Director
    // does through setOpenGLView.
    view->autorelease();
    return view;
}

GLView::GLView(int frameWidth, int frameHeight)
    : m_frameSize(static_cast<float>(frameWidth), static_cast<float>(frameHeight)), m_designSize(m_frameSize)
{
    if (g_renderingEnabled) {
        // The current renderer is shared: a later view resizes it instead of starting another.
        Renderer* renderer = Renderer::current();
        if (renderer)
            renderer->resize(frameWidth, frameHeight);
        else
            renderer = Renderer::start(frameWidth, frameHeight);
        m_rendering = renderer != nullptr;
    }
    updateScale();
}

GLView::~GLView() = default;

void GLView::setFrameSize(float width, float height)
{
    m_frameSize = {width, height};
    if (m_rendering && Renderer::current())
        Renderer::current()->resize(static_cast<int>(width), static_cast<int>(height));
    updateScale();
}

void GLView::setDesignResolutionSize(float width, float height)
{
    // A non-positive size is ignored and the previous one stays, since updateScale divides by it.
    if (width <= 0 || height <= 0)
        return;
    m_designSize = {width, height};
    updateScale();
}

void GLView::updateScale()
{
    if (m_designSize.width <= 0 || m_designSize.height <= 0)
        return;
    // The smaller ratio lets both sides fit. A 1280x720 design in a 1600x720 frame gives min(1.25,
    // 1) = 1 and an origin of (160, 0), a 160 pixel bar on each side.
    m_scale = std::min(m_frameSize.width / m_designSize.width, m_frameSize.height / m_designSize.height);
    m_viewportOrigin = {(m_frameSize.width - m_designSize.width * m_scale) / 2,
                        (m_frameSize.height - m_designSize.height * m_scale) / 2};
}

AffineTransform GLView::designToFrame() const
{
    return AffineTransform::translation(m_viewportOrigin.x, m_viewportOrigin.y) *
           AffineTransform::scaling(m_scale, m_scale);
}

Vec2 GLView::frameToDesign(Vec2 framePoint) const
{
    // Flips y, then undoes origin and scale. In that 1600x720 frame, (800, 100) becomes (640,
    // 620), while x 100 lies in the left bar and gives -60.
    float fromBottom = m_frameSize.height - framePoint.y;
    return {(framePoint.x - m_viewportOrigin.x) / m_scale, (fromBottom - m_viewportOrigin.y) / m_scale};
}

} // namespace engine
