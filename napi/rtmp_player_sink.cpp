// The sink's life cycle, joining, media and documents.
#include "napi/rtmp_player_sink.h"

#include "napi/js_trace.h"
#include "napi/js_call_args.h"
#include "napi/media_trace.h"
#include "platform/frame.h"
#include "platform/plugin_manager.h"
#include "playback/entry/entry_functions.h"

namespace {

// Used for sound and pictures, which bypass Queue and its trace of each call.
constexpr int64_t kMediaTraceInterval = 5000;

MediaTrace g_audioTrace("OnAudio", kMediaTraceInterval);
MediaTrace g_videoTrace("OnVideo", kMediaTraceInterval);

}  // namespace

RtmpPlayerSink::RtmpPlayerSink(napi_env env, napi_value jsSink)
{
    m_safeThread.InitNativeFunction(env, jsSink, &CallJsSinkMethod);
    GetAudioOutputInfo(m_sampleRate, m_channels);
}

// One name serves both the trace and the JS method. Callbacks whose JS name differs, such as the
// OnPage overloads, call the safe thread themselves.
void RtmpPlayerSink::Queue(const char* method, StCallBackInfo::Builder builder)
{
    TraceJsCall(method);
    m_safeThread.QueueCall(method, std::move(builder));
}

void RtmpPlayerSink::SetCanvasid(const std::string& canvasId)
{
    std::lock_guard<std::mutex> lock(m_canvasLock);
    m_canvasId = canvasId;
}

// JS hears of every result, but just RET_JOINED starts the sound. The output is initialised,
// emptied and then started, so playout does not begin with sound left from an earlier session.
// OnLeave stops it.
void RtmpPlayerSink::OnJoin(RET_CODE code, const std::string& text)
{
    Queue("OnJoin", JsArgs(code, text));
    if (code == RET_JOINED) {
        m_audioOutput.Init(static_cast<int>(m_sampleRate), static_cast<int>(m_channels));
        // A join without a leave before it: the session left plays no more.
        m_audioOutput.ResetPcmData();
        m_audioOutput.StartPlayout();
    }
}

void RtmpPlayerSink::OnAudio(DWORD, const BYTE* pcm, DWORD length, WORD)
{
    g_audioTrace.Write();
    m_audioOutput.AddPcmData(pcm, static_cast<int>(length));
}

int RtmpPlayerSink::OnGetAudioQueueLen()
{
    return m_audioOutput.GetAudioPacketCounts();
}

int RtmpPlayerSink::OnGetAudioDataSize()
{
    return m_audioOutput.GetAudioDataSize();
}

// Draws during the callback, so the pixels need no copy. The JS call carries a 0 in second place,
// between the time and the width; dropping it would shift the arguments after it.
void RtmpPlayerSink::OnVideo(DWORD timestamp, const BYTE* data, DWORD length, DWORD width, DWORD height, BYTE)
{
    g_videoTrace.Write();
    StFrame frame;
    frame.width = static_cast<int>(width);
    frame.height = static_cast<int>(height);
    frame.size = static_cast<int>(length);
    // StFrame's pointer is not const, hence the cast.
    frame.data = const_cast<BYTE*>(data);
    std::string canvasId;
    {
        // The lock covers just the copy of the id, so a slow draw does not block SetCanvasid.
        std::lock_guard<std::mutex> lock(m_canvasLock);
        canvasId = m_canvasId;
    }
    PluginManager::GetInstance()->DrawI420(canvasId, frame);
    // The pixels stay native: JS hears the time and the size.
    m_safeThread.QueueCall("OnVideoData", JsArgs(timestamp, 0, width, height));
}

void RtmpPlayerSink::OnVideoBegin()
{
    Queue("OnVideoBegin");
}

void RtmpPlayerSink::OnVideoEnd()
{
    Queue("OnVideoEnd");
}

// The page's bytes reach JS as a string of all of them, zeros included.
void RtmpPlayerSink::OnPage(DWORD timestamp, const BYTE* data, DWORD length, DWORD width, DWORD height)
{
    TraceJsCall("OnPage");
    m_safeThread.QueueCall("OnPageAnimations", JsArgs(timestamp, JsBytesOf(data, length), width, height));
}

// The three overloads reach three JS methods: page bytes go to OnPageAnimations, a file alone to
// OnPage, and a file with its slide XML to OnPage2.
void RtmpPlayerSink::OnPage(DWORD timestamp, const std::string& file, DWORD width, DWORD height)
{
    TraceJsCall("OnPage");
    m_safeThread.QueueCall("OnPage", JsArgs(timestamp, file, width, height));
}

void RtmpPlayerSink::OnPage(DWORD timestamp, const std::string& file, DWORD width, DWORD height,
                            const std::string& slideXmlFile)
{
    TraceJsCall("OnPage");
    m_safeThread.QueueCall("OnPage2", JsArgs(timestamp, file, width, height, slideXmlFile));
}

// The timestamp is not passed on: JS gets the XML as its one argument.
void RtmpPlayerSink::OnAnnotaion(DWORD, const char* xml)
{
    Queue("OnAnnotaion", JsArgs(JsText(xml)));
}

void RtmpPlayerSink::OnAnimation(DWORD frameIndex)
{
    Queue("OnAnimation", JsArgs(frameIndex));
}

void RtmpPlayerSink::OnDocSwitch(DOCUMENT_TYPE type, const std::string& docId)
{
    Queue("OnDocSwitch", JsArgs(type, docId));
}
