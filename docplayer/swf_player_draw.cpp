#include <EGL/egl.h>
#include <GLES3/gl3.h>

#include "VuzOrev/bitmap_character.h"
#include "VuzOrev/bitmap_info.h"
#include "VuzOrev/character_def.h"
#include "VuzOrev/draw_mask_vector.h"
#include "VuzOrev/font_def.h"
#include "VuzOrev/movie_def_impl.h"
#include "VuzOrev/movie_interface.h"
#include "VuzOrev/render_handler.h"
#include "docplayer/swf_player_impl.h"
#include "platform/plugin_manager.h"

namespace {

// The one surface the document player draws on.
constexpr const char* kSurfaceId = "SWF_01(RGB)";
// Each dump lists at most this many entries of a table.
constexpr int kDumpLimit = 21;

// Presents what was drawn after the surface's drawing pass left its context
// current on this thread, and releases the context for the surface's other
// users.
void PresentSurface()
{
    PluginManager::GetInstance()->GetRender(kSurfaceId, [](StEglInfo& info) {
        if (info.eglContext_ == EGL_NO_CONTEXT || eglGetCurrentContext() != info.eglContext_)
            return;
        glFlush();
        eglSwapBuffers(info.eglDisplay_, info.eglSurface_);
        eglMakeCurrent(info.eglDisplay_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    });
}

// Runs work with the surface's context current when the surface has one
// (the textures and program to delete live there), else as it is.
template <class Work>
void WithSurfaceContext(Work work)
{
    bool ran = false;
    PluginManager::GetInstance()->GetRender(kSurfaceId, [&](StEglInfo& info) {
        ran = true;
        const bool current = info.eglContext_ != EGL_NO_CONTEXT &&
                             eglMakeCurrent(info.eglDisplay_, info.eglSurface_, info.eglSurface_, info.eglContext_);
        work();
        if (current)
            eglMakeCurrent(info.eglDisplay_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    });
    if (!ran)
        work();
}

}  // namespace

void SwfPlayerImpl::Draw(void* context)
{
    engine_scope scope(&m_engine);
    PluginManager::GetInstance()->Render(kSurfaceId, [](StEglInfo&) {});
    if (m_render == nullptr) {
        Log(true, "Render not ready");
        return;
    }
    FollowSurfaceContext();
    // Before drawing: a page opened since the close builds its textures in
    // this draw, and they are not the closed page's.
    FreeFlaggedTextures();
    CallDraw(context, 0, 0, 0, 0);
    // Pictures the frame had no room to make are the next frame's first
    // work: the host draws it when asked.
    if (m_sink != nullptr && current_page_budget().pictures().has_waiting())
        m_sink->NeedDraw(this);
    if (m_textureDump) {
        m_textureDump = false;
        PrintAllTexture();
    }
    PresentSurface();
}

void SwfPlayerImpl::FollowSurfaceContext()
{
    uint64_t serial = 0;
    PluginManager::GetInstance()->GetRender(kSurfaceId, [&](StEglInfo& info) { serial = info.contextSerial_; });
    if (serial == 0 || serial == m_contextSerial)
        return;
    if (m_contextSerial != 0) {
        Log(false, "surface context changed, textures made again");
        m_render->context_lost();
    }
    m_contextSerial = serial;
}

void SwfPlayerImpl::FreeFlaggedTextures()
{
    if (!m_textureFree)
        return;
    m_textureFree = false;
    // The closed page's textures are the older generation when a page was
    // opened since (opening starts a generation), else the current one.
    m_render->free_all_texture();
    m_render->reset_all_texture();
    m_render->free_all_texture();
}

void SwfPlayerImpl::CallDraw(void* context, int, int, int, int)
{
    if (m_render == nullptr) {
        Log(true, "CallDraw [ERROR] Render not ready");
        return;
    }
    m_render->free_all_texture();
    glClearColor(m_bkRed / 255.0f, m_bkGreen / 255.0f, m_bkBlue / 255.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    if (m_sink != nullptr)
        m_sink->OnBeginDraw(this);
    if (m_root != nullptr) {
        m_root->set_display_viewport(static_cast<int>(m_viewX), static_cast<int>(m_viewY),
                                     static_cast<int>(m_viewWidth), static_cast<int>(m_viewHeight));
        m_root->display_begin();
        // Covers are painted in the clear colour: an empty strip leaves the
        // handler's program, stage and that colour current for them.
        set_color(swf_color(static_cast<uint8_t>(m_bkRed), static_cast<uint8_t>(m_bkGreen),
                            static_cast<uint8_t>(m_bkBlue), 255));
        draw_vectors(nullptr, 0);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        for (SwfMaskShape& shape : m_rootMasks) {
            if (shape.kind == SwfMaskShape::kPolygon && shape.components > 0)
                DrawMaskVector(context, shape.data.data(), shape.components, shape.count / shape.components);
            else if (shape.kind == SwfMaskShape::kRectangle)
                DrawMaskBox(context, shape.x1, shape.y1, shape.x2, shape.y2);
        }
        m_root->display_end();
        LogCut();
    }
    if (m_sink != nullptr)
        m_sink->OnEndDraw(this);
}

void SwfPlayerImpl::DrawMaskVector(void* context, float* vertices, int components, int vertexCount)
{
    GLxDrawMaskVector(context, vertices, components, vertexCount, GL_TRIANGLE_STRIP);
}

void SwfPlayerImpl::DrawMaskBox(void* context, float x1, float y1, float x2, float y2)
{
    float box[] = {x1, y1, 0, x2, y1, 0, x1, y2, 0, x2, y2, 0};
    DrawMaskVector(context, box, 3, 4);
}

void SwfPlayerImpl::FreeRender()
{
    engine_scope scope(&m_engine);
    Log(false, "FreeRender");
    if (m_render == nullptr)
        return;
    // Outside the surface's lock: looking the surface up again under it
    // would take the lookup's lock after a renderer's, the reverse order.
    FollowSurfaceContext();
    WithSurfaceContext([this] {
        FreeFlaggedTextures();
        set_render_handler(nullptr);
        destroy_render_handler(m_render);
    });
    m_render = nullptr;
}

void SwfPlayerImpl::SetViewPort(float x, float y, float width, float height)
{
    m_viewX = x;
    m_viewY = y;
    m_viewWidth = width;
    m_viewHeight = height;
}

void SwfPlayerImpl::GetViewPort(float* x, float* y, float* width, float* height)
{
    if (x != nullptr)
        *x = m_viewX;
    if (y != nullptr)
        *y = m_viewY;
    if (width != nullptr)
        *width = m_viewWidth;
    if (height != nullptr)
        *height = m_viewHeight;
}

void SwfPlayerImpl::SetBkColor(int red, int green, int blue)
{
    m_bkRed = red;
    m_bkGreen = green;
    m_bkBlue = blue;
    if (m_root != nullptr) {
        m_root->set_background_color(swf_color(static_cast<uint8_t>(red), static_cast<uint8_t>(green),
                                               static_cast<uint8_t>(blue), 255));
    }
}

void SwfPlayerImpl::PrintAllTexture()
{
    if (m_root == nullptr || m_def == nullptr)
        return;
    const int count = m_def->get_bitmap_count();
    Log(false, "\t  bitmap_count = (%d)", count);
    for (int i = 0; i < count && i < kDumpLimit; ++i) {
        if (const bitmap_info* b = m_def->get_bitmap_info(i)) {
            Log(false, "\t\t  (%d).bitmap_info orgSize[%d, %d] size[%d, %d] texture_id(%d)", i, b->m_width,
                b->m_height, b->m_texture_width, b->m_texture_height, static_cast<int>(b->m_texture_id));
        }
    }
}

void SwfPlayerImpl::PrintAllCharcter()
{
    if (m_root == nullptr || m_def == nullptr)
        return;
    const auto& bitmaps = m_def->get_bitmap_character_dict();
    Log(false, "\t  bitmap_character_count = (%d)", static_cast<int>(bitmaps.size()));
    int n = 0;
    for (auto it = bitmaps.begin(); it != bitmaps.end() && n < kDumpLimit; ++it, ++n) {
        const bitmap_info* b = it->second != nullptr ? it->second->get_bitmap_info() : nullptr;
        if (b != nullptr) {
            Log(false, "\t\t  (%d).bitmap_character size[%d, %d] id(%d)", n, b->m_width, b->m_height,
                it->second->get_ch_id());
        }
    }
    const auto& characters = m_def->get_character_dict();
    Log(false, "\t  character_count = (%d)", static_cast<int>(characters.size()));
    n = 0;
    for (auto it = characters.begin(); it != characters.end() && n < kDumpLimit; ++it, ++n) {
        if (character_def* c = it->second)
            Log(false, "\t\t  (%d).%s type(%d) id(%d) ", n, c->get_tag_name(), c->get_ch_type(), c->get_ch_id());
    }
    const auto& fonts = m_def->get_font_dict();
    Log(false, "\t  font_def_count = (%d)", static_cast<int>(fonts.size()));
    n = 0;
    for (auto it = fonts.begin(); it != fonts.end() && n < kDumpLimit; ++it, ++n) {
        if (const font_def* f = it->second) {
            Log(false, "\t\t  (%d).font_def glyphs_count = (%d)  texture_count = (%d)", n, f->get_glyph_count(),
                f->get_texture_glyph_count());
        }
    }
    const frame_playlist& frames = m_def->get_frames();
    Log(false, "\t  frame_count = (%d)", frames.frame_count());
    for (int i = 0; i < frames.frame_count() && i < kDumpLimit; ++i)
        Log(false, "\t\t  (%d).frame tag_count = (%d)", i, static_cast<int>(frames.frame(i).size()));
}
