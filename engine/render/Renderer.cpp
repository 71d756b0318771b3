#include "engine/render/Renderer.h"

#include <cmath>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "engine/base/Log.h"
#include "engine/render/TextureCache.h"

#ifdef __EMSCRIPTEN__
#include <emscripten/html5.h>
#endif

namespace engine {

namespace {

Renderer* g_current = nullptr;
// Global, so a texture uploaded under an earlier renderer never mistakes its dead name for a live one.
unsigned g_lastContextGeneration = 0;

// In a browser the frame is drawn straight on the page's canvas (the context's own surface), the
// right way up, and read back only for screenshots; elsewhere into a framebuffer of ours, upside down.
#ifdef __EMSCRIPTEN__
constexpr bool kDrawsOnSurface = true;
#else
constexpr bool kDrawsOnSurface = false;
#endif

// A batch never exceeds what 16-bit indices can address.
constexpr int kMaxQuadsPerBatch = 4096;
// How many quads go to a software rasteriser before it is told to start on them.
constexpr unsigned kQuadsPerSubmit = 4096;

const char* const kVertexShader = R"(
attribute vec2 a_position;
attribute vec2 a_uv;
attribute vec4 a_color;
varying vec2 v_uv;
varying vec4 v_color;
void main()
{
    gl_Position = vec4(a_position, 0.0, 1.0);
    v_uv = a_uv;
    v_color = a_color;
}
)";

// The general fragment shader: the texel times the quad's colour (tint and opacity).
const char* const kTintedFragmentShader = R"(
precision mediump float;
uniform sampler2D u_texture;
varying vec2 v_uv;
varying vec4 v_color;
void main()
{
    gl_FragColor = texture2D(u_texture, v_uv) * v_color;
}
)";

// For batches whose every quad is untinted and opaque (colour white, alpha 255): the texel
// as it is, the same result as multiplying by 1.0, without interpolating a colour and
// multiplying by it at every pixel. Most sprites of a game are drawn this way, and on a
// software rasteriser the per-pixel work is most of a frame.
const char* const kPlainFragmentShader = R"(
precision mediump float;
uniform sampler2D u_texture;
varying vec2 v_uv;
void main()
{
    gl_FragColor = texture2D(u_texture, v_uv);
}
)";

// The colour of a quad drawn as its texture is (see kPlainFragmentShader).
constexpr Color4B kUntinted{255, 255, 255, 255};

// Both programs read their attributes from the same places, so one vertex layout serves.
enum VertexAttribute : GLuint
{
    kPositionAttribute = 0,
    kUvAttribute = 1,
    kColorAttribute = 2
};

GLuint compileShader(GLenum type, const char* source)
{
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok)
        return shader;
    char message[512] = {};
    glGetShaderInfoLog(shader, sizeof message, nullptr, message);
    log("Renderer: shader does not compile: %s", message);
    glDeleteShader(shader);
    return 0;
}

// One program over the shared vertex shader, its attributes at the shared places; 0 and one
// log line when it does not build.
GLuint linkProgram(const char* vertexSource, const char* fragmentSource)
{
    GLuint vertexShader = compileShader(GL_VERTEX_SHADER, vertexSource);
    GLuint fragmentShader = compileShader(GL_FRAGMENT_SHADER, fragmentSource);
    GLuint program = 0;
    if (vertexShader && fragmentShader) {
        program = glCreateProgram();
        glAttachShader(program, vertexShader);
        glAttachShader(program, fragmentShader);
        glBindAttribLocation(program, kPositionAttribute, "a_position");
        glBindAttribLocation(program, kUvAttribute, "a_uv");
        glBindAttribLocation(program, kColorAttribute, "a_color");
        glLinkProgram(program);
        GLint linked = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (!linked) {
            log("Renderer: shader program does not link");
            glDeleteProgram(program);
            program = 0;
        }
    }
    glDeleteShader(vertexShader); // 0 is ignored; a linked program keeps what it needs
    glDeleteShader(fragmentShader);
    return program;
}

} // namespace

struct Renderer::Gl
{
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE; // a 1×1 pbuffer when surfaceless contexts are unsupported
    GLuint tintedProgram = 0, plainProgram = 0;
    GLuint currentProgram = 0;
    GLuint vertexBuffer = 0, indexBuffer = 0;
    GLuint framebuffer = 0, frameTexture = 0;
    GLuint whiteTexture = 0;
};

Renderer* Renderer::current()
{
    return g_current;
}

Renderer* Renderer::start(int frameWidth, int frameHeight)
{
    if (g_current) {
        g_current->resize(frameWidth, frameHeight);
        return g_current;
    }
    auto* renderer = new Renderer();
    renderer->m_gl = std::make_unique<Gl>();
    renderer->m_frameWidth = std::max(frameWidth, 1);
    renderer->m_frameHeight = std::max(frameHeight, 1);
    renderer->m_vertices.reserve(kMaxQuadsPerBatch * 4);
    g_current = renderer; // textures consult current() while the context is being built
    if (!renderer->createContext()) {
        g_current = nullptr;
        delete renderer;
        return nullptr;
    }
    return renderer;
}

void Renderer::shutdown()
{
    delete g_current;
    g_current = nullptr;
}

Renderer::~Renderer()
{
    destroyContext();
    if (m_gl->display != EGL_NO_DISPLAY)
        eglTerminate(m_gl->display);
}

bool Renderer::createContext()
{
    Gl& gl = *m_gl;
    if (gl.display == EGL_NO_DISPLAY) {
#ifndef __EMSCRIPTEN__ // a browser has its one display, whose contexts draw on the page's canvas
        // Headless first: Mesa's surfaceless platform needs no window system at all.
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay)
            gl.display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
#endif
        if (gl.display == EGL_NO_DISPLAY || !eglInitialize(gl.display, nullptr, nullptr)) {
            gl.display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
            if (gl.display == EGL_NO_DISPLAY || !eglInitialize(gl.display, nullptr, nullptr)) {
                log("Renderer: no EGL display (error 0x%x)", eglGetError());
                gl.display = EGL_NO_DISPLAY;
                return false;
            }
        }
    }
    eglBindAPI(EGL_OPENGL_ES_API);

    const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE,
                                       EGL_OPENGL_ES2_BIT,
                                       EGL_SURFACE_TYPE,
                                       EGL_DONT_CARE,
                                       EGL_RED_SIZE,
                                       8,
                                       EGL_GREEN_SIZE,
                                       8,
                                       EGL_BLUE_SIZE,
                                       8,
                                       EGL_ALPHA_SIZE,
                                       8,
                                       EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configCount = 0;
    if (!eglChooseConfig(gl.display, configAttributes, &config, 1, &configCount) || configCount == 0) {
        log("Renderer: no EGL config for GLES2 (error 0x%x)", eglGetError());
        return false;
    }
    const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    gl.context = eglCreateContext(gl.display, config, EGL_NO_CONTEXT, contextAttributes);
    if (gl.context == EGL_NO_CONTEXT) {
        log("Renderer: cannot create a GLES2 context (error 0x%x)", eglGetError());
        return false;
    }
    if (!eglMakeCurrent(gl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, gl.context)) {
#ifdef __EMSCRIPTEN__ // the browser's EGL makes any context current without a surface, or none
        log("Renderer: cannot make the GLES2 context current (error 0x%x)", eglGetError());
        destroyContext();
        return false;
#else
        // No surfaceless contexts here: a tiny pbuffer serves, since we draw into an FBO anyway.
        const EGLint pbufferAttributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        gl.surface = eglCreatePbufferSurface(gl.display, config, pbufferAttributes);
        if (gl.surface == EGL_NO_SURFACE || !eglMakeCurrent(gl.display, gl.surface, gl.surface, gl.context)) {
            log("Renderer: cannot make the GLES2 context current (error 0x%x)", eglGetError());
            destroyContext();
            return false;
        }
#endif
    }
    m_contextGeneration = ++g_lastContextGeneration;
    if (!createPipeline()) {
        destroyContext();
        return false;
    }
    createFramebuffer();
    return true;
}

void Renderer::destroyContext()
{
    Gl& gl = *m_gl;
    if (gl.display == EGL_NO_DISPLAY)
        return;
    // The GL objects die with the context.
    eglMakeCurrent(gl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (gl.surface != EGL_NO_SURFACE)
        eglDestroySurface(gl.display, gl.surface);
    if (gl.context != EGL_NO_CONTEXT)
        eglDestroyContext(gl.display, gl.context);
    EGLDisplay display = gl.display;
    gl = Gl{};
    gl.display = display;
    m_vertices.clear();
    m_batchTexture = 0;
    m_batchTinted = false;
}

bool Renderer::createPipeline()
{
    Gl& gl = *m_gl;
    gl.tintedProgram = linkProgram(kVertexShader, kTintedFragmentShader);
    gl.plainProgram = linkProgram(kVertexShader, kPlainFragmentShader);
    if (!gl.tintedProgram || !gl.plainProgram)
        return false;
    for (GLuint program : {gl.tintedProgram, gl.plainProgram}) {
        glUseProgram(program);
        glUniform1i(glGetUniformLocation(program, "u_texture"), 0);
    }
    gl.currentProgram = gl.plainProgram;

    // Quads are two triangles over four vertices; the index pattern never changes.
    std::vector<GLushort> indices(kMaxQuadsPerBatch * 6);
    for (int quad = 0; quad < kMaxQuadsPerBatch; ++quad) {
        auto first = static_cast<GLushort>(quad * 4);
        const GLushort pattern[6] = {first,
                                     static_cast<GLushort>(first + 1),
                                     static_cast<GLushort>(first + 2),
                                     static_cast<GLushort>(first + 2),
                                     static_cast<GLushort>(first + 1),
                                     static_cast<GLushort>(first + 3)};
        std::copy(pattern, pattern + 6, indices.begin() + quad * 6);
    }
    glGenBuffers(1, &gl.indexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gl.indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(GLushort)),
                 indices.data(), GL_STATIC_DRAW);

    glGenBuffers(1, &gl.vertexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, gl.vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, kMaxQuadsPerBatch * 4 * sizeof(Vertex), nullptr, GL_STREAM_DRAW);
    for (GLuint attribute : {kPositionAttribute, kUvAttribute, kColorAttribute})
        glEnableVertexAttribArray(attribute);
    glVertexAttribPointer(kPositionAttribute, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<const void*>(offsetof(Vertex, x)));
    glVertexAttribPointer(kUvAttribute, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<const void*>(offsetof(Vertex, u)));
    glVertexAttribPointer(kColorAttribute, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                          reinterpret_cast<const void*>(offsetof(Vertex, r)));

    // Colour quads sample one white texel, so they batch like any other texture.
    const uint8_t white[4] = {255, 255, 255, 255};
    glGenTextures(1, &gl.whiteTexture);
    glBindTexture(GL_TEXTURE_2D, gl.whiteTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);

    glEnable(GL_BLEND);
    // Straight alpha for colour; the frame's own alpha accumulates coverage.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);

    // BGRA bytes read on a little-endian machine are 0xAARRGGBB words: a window's own format.
    const auto* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    // llvmpipe (Mesa's software rasteriser) bins triangles on this thread and gives them to
    // its rasteriser threads only when commands are flushed: without a flush the whole
    // frame is binned first and filled after. Flushing every few thousand quads lets those
    // threads fill the first ones while the rest are being sent. A hardware GPU needs no
    // such help (and on a tiling GPU a flush in mid-frame would cost an extra tile pass).
    const auto* rendererName = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    m_quadsPerSubmit = rendererName && std::strstr(rendererName, "llvmpipe") ? kQuadsPerSubmit : 0;
    m_canReadBgra = std::endian::native == std::endian::little && extensions &&
                    std::strstr(extensions, "GL_EXT_read_format_bgra") != nullptr;
    return true;
}

void Renderer::createFramebuffer()
{
    Gl& gl = *m_gl;
    if (kDrawsOnSurface) {
#ifdef __EMSCRIPTEN__
        emscripten_set_canvas_element_size("#canvas", m_frameWidth, m_frameHeight);
#endif
        glViewport(0, 0, m_frameWidth, m_frameHeight);
        updateDesignToClip();
        return;
    }
    if (!gl.frameTexture)
        glGenTextures(1, &gl.frameTexture);
    glBindTexture(GL_TEXTURE_2D, gl.frameTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, m_frameWidth, m_frameHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 nullptr);
    if (!gl.framebuffer)
        glGenFramebuffers(1, &gl.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, gl.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gl.frameTexture, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        log("Renderer: the %d x %d framebuffer is incomplete", m_frameWidth, m_frameHeight);
    glViewport(0, 0, m_frameWidth, m_frameHeight);
    updateDesignToClip();
}

void Renderer::setDesignToFrame(const AffineTransform& t)
{
    m_designToFrame = t;
    updateDesignToClip();
}

void Renderer::updateDesignToClip()
{
    // Frame pixels (origin bottom-left) to clip space with y turned over: the frame's top
    // row lands in the framebuffer's first row, which glReadPixels returns first. A surface
    // is shown as it is: the right way up.
    const float up = kDrawsOnSurface ? 1.0f : -1.0f;
    m_designToClip = AffineTransform::translation(-1, -up) *
                     AffineTransform::scaling(2.0f / static_cast<float>(m_frameWidth),
                                              up * 2.0f / static_cast<float>(m_frameHeight)) *
                     m_designToFrame;
}

void Renderer::resize(int frameWidth, int frameHeight)
{
    frameWidth = std::max(frameWidth, 1);
    frameHeight = std::max(frameHeight, 1);
    if (frameWidth == m_frameWidth && frameHeight == m_frameHeight)
        return;
    flush();
    m_frameWidth = frameWidth;
    m_frameHeight = frameHeight;
    createFramebuffer();
}

void Renderer::beginFrame(Color4B clearColor)
{
    Gl& gl = *m_gl;
    m_vertices.clear();
    m_batchTexture = 0;
    m_batchTinted = false;
    m_quadsSinceSubmit = 0;
    m_drawCalls = 0;
    glBindFramebuffer(GL_FRAMEBUFFER, gl.framebuffer);
    glViewport(0, 0, m_frameWidth, m_frameHeight);
    glClearColor(clearColor.r / 255.0f, clearColor.g / 255.0f, clearColor.b / 255.0f, clearColor.a / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    m_clips.clear();
    glDisable(GL_SCISSOR_TEST);
}

void Renderer::pushClip(const Rect& designRect)
{
    flush(); // what was drawn before the clip is not cut by it
    Vec2 a = m_designToFrame.apply(designRect.origin);
    Vec2 b = m_designToFrame.apply({designRect.getMaxX(), designRect.getMaxY()});
    Rect clip(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y));
    if (!m_clips.empty()) {
        const Rect& outer = m_clips.back();
        float x0 = std::max(clip.getMinX(), outer.getMinX()), y0 = std::max(clip.getMinY(), outer.getMinY());
        float x1 = std::min(clip.getMaxX(), outer.getMaxX()), y1 = std::min(clip.getMaxY(), outer.getMaxY());
        clip = Rect(x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0));
    }
    m_clips.push_back(clip);
    applyClip();
}

void Renderer::popClip()
{
    if (m_clips.empty())
        return;
    flush();
    m_clips.pop_back();
    applyClip();
}

void Renderer::applyClip()
{
    if (m_clips.empty()) {
        glDisable(GL_SCISSOR_TEST);
        return;
    }
    const Rect& clip = m_clips.back();
    glEnable(GL_SCISSOR_TEST);
    auto bottom = static_cast<GLint>(std::lround(clip.getMinY()));
    auto height = static_cast<GLsizei>(std::lround(clip.size.height));
    // The framebuffer holds the frame upside down: the clip's top row comes first there.
    glScissor(static_cast<GLint>(std::lround(clip.getMinX())),
              kDrawsOnSurface ? bottom : m_frameHeight - (bottom + height),
              static_cast<GLsizei>(std::lround(clip.size.width)), height);
}

void Renderer::drawTexturedQuad(Texture2D* texture, const Vec2 corners[4], const Vec2 uv[4], Color4B color)
{
    if (!texture || color.a == 0 || texture->getPixelsWide() == 0 || texture->getPixelsHigh() == 0)
        return;
    unsigned name = texture->glName();
    if (name != 0)
        pushQuad(name, corners, uv, color);
}

void Renderer::drawColorQuad(const Vec2 corners[4], Color4B color)
{
    if (color.a == 0)
        return;
    static constexpr Vec2 kWhiteTexel[4] = {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}};
    pushQuad(m_gl->whiteTexture, corners, kWhiteTexel, color);
}

void Renderer::pushQuad(unsigned glTexture, const Vec2 corners[4], const Vec2 uv[4], Color4B color)
{
    if (glTexture != m_batchTexture || m_vertices.size() >= kMaxQuadsPerBatch * 4) {
        flush();
        m_batchTexture = glTexture;
    }
    m_batchTinted = m_batchTinted || color != kUntinted;
    for (int i = 0; i < 4; ++i) {
        Vec2 p = m_designToClip.apply(corners[i]);
        m_vertices.push_back({p.x, p.y, uv[i].x, uv[i].y, color.r, color.g, color.b, color.a});
    }
}

void Renderer::flush()
{
    if (m_vertices.empty())
        return;
    Gl& gl = *m_gl;
    GLuint program = m_batchTinted ? gl.tintedProgram : gl.plainProgram;
    if (program != gl.currentProgram) {
        glUseProgram(program);
        gl.currentProgram = program;
    }
    glBindBuffer(GL_ARRAY_BUFFER, gl.vertexBuffer);
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(m_vertices.size() * sizeof(Vertex)),
                    m_vertices.data());
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_batchTexture);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(m_vertices.size() / 4 * 6), GL_UNSIGNED_SHORT, nullptr);
    ++m_drawCalls;
    m_quadsSinceSubmit += static_cast<unsigned>(m_vertices.size() / 4);
    if (m_quadsPerSubmit != 0 && m_quadsSinceSubmit >= m_quadsPerSubmit) {
        glFlush();
        m_quadsSinceSubmit = 0;
    }
    m_vertices.clear();
    m_batchTinted = false;
}

void Renderer::endFrame()
{
    flush();
    glFlush();
    m_drawCallsLastFrame = m_drawCalls;
}

std::vector<uint8_t> Renderer::readPixels(int& width, int& height)
{
    std::vector<uint8_t> pixels;
    readPixels(pixels);
    width = m_frameWidth;
    height = m_frameHeight;
    return pixels;
}

void Renderer::readPixels(std::vector<uint8_t>& out)
{
    flush();
    size_t rowBytes = static_cast<size_t>(m_frameWidth) * 4;
    out.resize(rowBytes * static_cast<size_t>(m_frameHeight));
    glBindFramebuffer(GL_FRAMEBUFFER, m_gl->framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // The frame is stored upside down, so GL's bottom-up rows are the picture's top-down.
    glReadPixels(0, 0, m_frameWidth, m_frameHeight, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    if (kDrawsOnSurface) // a surface's rows come bottom-up
        for (size_t top = 0, bottom = out.size() - rowBytes; top < bottom;
             top += rowBytes, bottom -= rowBytes)
            std::swap_ranges(out.begin() + top, out.begin() + top + rowBytes, out.begin() + bottom);
}

bool Renderer::readPixelsArgb(uint32_t* out, size_t count)
{
    if (!out || count != static_cast<size_t>(m_frameWidth) * static_cast<size_t>(m_frameHeight))
        return false;
    if (m_canReadBgra) {
        flush();
        glBindFramebuffer(GL_FRAMEBUFFER, m_gl->framebuffer);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, m_frameWidth, m_frameHeight, GL_BGRA_EXT, GL_UNSIGNED_BYTE, out);
        return true;
    }
    readPixels(m_readScratch);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = &m_readScratch[i * 4];
        out[i] = (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | uint32_t(p[2]);
    }
    return true;
}

bool Renderer::recreateContext()
{
    destroyContext();
    TextureCache::getInstance().invalidateAll();
    if (createContext())
        return true;
    log("Renderer: the GL context could not be re-created");
    return false;
}

} // namespace engine
