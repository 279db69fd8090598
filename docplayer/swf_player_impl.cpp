/*
 * Sets up and tears down a player and carries its log lines to the host's sink. The constructor
 * makes the render handler and fills the two effect-name sets; the destructor closes the page
 * before it frees the handler. Log puts the document id before a line, and both it and log_str end
 * in SendLine, the one place here that calls the sink.
 */
#include "docplayer/swf_player_impl.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "VuzOrev/movie_def_impl.h"
#include "VuzOrev/movie_interface.h"
#include "VuzOrev/ogl_render_handler.h"
#include "docplayer/effect_vocabulary.h"
#include "docplayer/swf_player_turns.h"

namespace {

constexpr size_t kLogLineSize = 1024;
constexpr const char* kBuildText = "strovik document player " __DATE__;

// InitRender calls of every player of the process.
std::atomic<int> s_initRenderCount{0};

void SendLine(SwfPlayerImpl* player, bool error, const char* format, va_list args)
{
    if (player == nullptr || player->Sink() == nullptr)
        return;
    // The text lives on this stack frame, so a sink that keeps the line must copy it.
    char line[kLogLineSize];
    vsnprintf(line, sizeof(line), format, args);
    player->Sink()->OnOutputLog(error, line);
}

}  // namespace

void log_str(SwfPlayerImpl* player, bool error, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    SendLine(player, error, format, args);
    va_end(args);
}

void SwfPlayerImpl::Log(bool error, const char* format, ...)
{
    if (m_sink == nullptr)
        return;
    // A line is work of the operation under way on this player's page,
    // whichever loop says it.
    m_engine.m_current_work->charge(kLogLineTurns);
    // Just the prefix is expanded here: the caller's format is copied in as text and its
    // conversions wait for SendLine. With id 7, "version=(%d)" becomes "(7)vorne version=(%d)".
    char prefixed[kLogLineSize];
    snprintf(prefixed, sizeof(prefixed), "(%d)vorne %s", m_docId, format);
    va_list args;
    va_start(args, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    SendLine(this, error, prefixed, args);
#pragma GCC diagnostic pop
    va_end(args);
}

void SwfPlayerImpl::LogCut()
{
    if (const char* cut = take_cut_note())
        Log(true, "SWF page cut short: %s", cut);
}

SwfPlayerImpl::SwfPlayerImpl() : m_buildText(kBuildText)
{
    engine_scope scope(&m_engine);
    enable_bitmap_font(true);
    m_render = create_render_handler();
    set_render_handler(m_render);
    for (const EffectVocabulary::Entry* e = EffectVocabulary::begin(); e != EffectVocabulary::end(); ++e) {
        if (e->flags & EffectVocabulary::kRootType)
            RegisteredRootType(e->name);
    }
    for (const EffectVocabulary::Entry* e = EffectVocabulary::begin(); e != EffectVocabulary::end(); ++e) {
        if (e->flags & EffectVocabulary::kClipType)
            RegisteredClipType(e->name);
    }
}

SwfPlayerImpl::~SwfPlayerImpl()
{
    // DelayBufferClose opens no scope of its own. It also logs, so a sink that is still set must
    // outlive the player.
    engine_scope scope(&m_engine);
    DelayBufferClose();
    FreeRender();
}

bool SwfPlayerImpl::InitRender(const std::string&)
{
    // The count rises even without a sink, because the argument is evaluated before Log can
    // return.
    Log(false, "InitRender (%d)", ++s_initRenderCount);
    return true;
}

bool SwfPlayerImpl::IsBitmapFontEnable()
{
    engine_scope scope(&m_engine);
    return is_bitmap_font_enable();
}

void SwfPlayerImpl::EnableBitmapFont(bool enable)
{
    engine_scope scope(&m_engine);
    enable_bitmap_font(enable);
}

SwfPlayerBase* CreateSwfPlayer()
{
    return new SwfPlayerImpl();
}

void DestorySwfPlayer(SwfPlayerBase* player)
{
    delete player;
}
