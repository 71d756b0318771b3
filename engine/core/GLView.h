#pragma once

#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"

namespace engine {

// The window's frame (pixels) and the design resolution it shows. With the
// show-all policy the whole design area is visible, scaled uniformly and
// centred, with bars where the aspect ratios differ.
class GLView : public Ref
{
public:
    // Starts the offscreen renderer unless rendering is switched off
    // (logic-only runs: `setRenderingEnabled(false)` before creating the view,
    // or ANVILCREST_NO_GL=1 in the environment).
    static GLView* create(int frameWidth, int frameHeight);
    static void setRenderingEnabled(bool enabled);
    static bool isRenderingEnabled();
    ~GLView() override;

    void setFrameSize(float width, float height);
    const Size& getFrameSize() const { return m_frameSize; }
    void setDesignResolutionSize(float width, float height);
    const Size& getDesignResolutionSize() const { return m_designSize; }

    float getScale() const { return m_scale; }
    // Bottom-left corner of the design area in the frame, pixels from the frame's bottom-left.
    Vec2 getViewportOrigin() const { return m_viewportOrigin; }
    AffineTransform designToFrame() const;
    // A frame point (pixels, origin top-left, as windows give them) in design units.
    Vec2 frameToDesign(Vec2 framePoint) const;

    bool hasRenderer() const { return m_rendering; }

private:
    GLView(int frameWidth, int frameHeight);
    void updateScale();

    Size m_frameSize;
    Size m_designSize;
    float m_scale = 1;
    Vec2 m_viewportOrigin;
    bool m_rendering = false;
};

} // namespace engine
