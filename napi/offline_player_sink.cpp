/*
 * Turns a recorded-session player's callbacks into native playback and JS calls. Sound goes into
 * the sink's own audio output and pictures go to the canvas through PluginManager, while JS hears
 * their times. The other reports pass through Queue, which traces them and hands the safe thread a
 * builder that makes the JS arguments later. Builders hold copies and never the sink, so they can
 * outlive it. The canvas id and last picture size are shared between threads under m_lock. OnInit
 * opens and starts the output that the audio callbacks fill.
 */
#include "napi/offline_player_sink.h"

#include <climits>
#include <memory>
#include <utility>
#include <vector>

#include "napi/js_call_args.h"
#include "napi/js_trace.h"
#include "napi/media_trace.h"
#include "platform/frame.h"
#include "platform/plugin_manager.h"
#include "playback/entry/entry_functions.h"

namespace {

// Media callbacks come far more often than the others, so they write to these two traces, made
// with this interval, instead of calling TraceJsCall. Both are globals, shared by every sink.
constexpr int64_t kMediaTraceInterval = 2000;

MediaTrace g_audioTrace("OnAudio", kMediaTraceInterval);
MediaTrace g_videoTrace("OnVideo", kMediaTraceInterval);

struct PageTimeInfo
{
    int64_t timestamp = 0;
    std::string title;
};

// One document of the page index, copied out of the reader's array.
struct ItemPageInfo
{
    std::string doc_name;
    uint32_t doc_type = 0;
    int64_t doc_handle = 0;
    // The count as the reader gave it. It can differ from page_items.size(): when the reader's
    // item pointer is null, the count stays and the list is empty.
    int32_t page_number = 0;
    std::vector<PageTimeInfo> page_items;
};

// Texts of the reader's arrays end at their first NUL or at the array's end.
template <size_t N>
std::string FixedText(const char (&text)[N])
{
    // The bound is tested before the character, so an array filled to its end is not read past:
    // four letters in a char[4] give a text of length 4.
    size_t length = 0;
    while (length < N && text[length] != '\0') {
        ++length;
    }
    return std::string(text, length);
}

// Copies the whole index, titles included, so that nothing queued points into the reader's memory.
// Callers run it while the callback is still active. A null array, or a count of zero or less,
// gives an empty list.
std::vector<ItemPageInfo> CopyPages(const CDocumentPageInfo* pages, int count)
{
    std::vector<ItemPageInfo> documents;
    for (int i = 0; pages != nullptr && i < count; ++i) {
        const CDocumentPageInfo& page = pages[i];
        ItemPageInfo document;
        document.doc_name = FixedText(page.szDocName);
        document.doc_type = page.dwDocType;
        document.doc_handle = page.dwDocHandle;
        document.page_number = static_cast<int32_t>(page.dwPageNumber);
        for (DWORD entry = 0; page.pPageItems != nullptr && entry < page.dwPageNumber; ++entry) {
            const CDocumentPageItem& item = page.pPageItems[entry];
            document.page_items.push_back({item.dwTimeStamp, FixedText(item.szTitle)});
        }
        documents.push_back(std::move(document));
    }
    return documents;
}

// Makes JS values, so it runs inside a queued builder with that call's env, not on the player's
// thread. The keys set here are the names JS reads; documents and their pages keep their order.
napi_value PageArray(napi_env env, const std::vector<ItemPageInfo>& documents)
{
    StArray array(env, static_cast<uint32_t>(documents.size()));
    for (size_t i = 0; i < documents.size(); ++i) {
        const ItemPageInfo& document = documents[i];
        StArray items(env, static_cast<uint32_t>(document.page_items.size()));
        for (size_t j = 0; j < document.page_items.size(); ++j) {
            StObject item(env);
            item.AddString("title", document.page_items[j].title);
            item.AddNumber("timestamp", static_cast<long>(document.page_items[j].timestamp));
            items.AddElement(static_cast<int>(j), item.value());
        }
        StObject object(env);
        object.AddString("doc_name", document.doc_name);
        object.AddNumber("doc_type", static_cast<long>(document.doc_type));
        object.AddNumber("doc_handle", static_cast<long>(document.doc_handle));
        object.AddNumber("page_number", static_cast<long>(document.page_number));
        object.AddObject("page_items", items.value());
        array.AddElement(static_cast<int>(i), object.value());
    }
    return array.value();
}

// A black I420 picture of that size, its planes as the draws read them;
// null when the size does not fit a frame.
std::shared_ptr<std::string> BlackPicture(DWORD width, DWORD height)
{
    // I420 has one luma byte per pixel and two chroma planes of half the width and height, rounded
    // up. 640x480 gives 307200 + 153600 = 460800 bytes; 3x3 gives 9 + 2*2*2 = 17. The 64-bit casts
    // keep the products from wrapping.
    const uint64_t luma = static_cast<uint64_t>(width) * height;
    const uint64_t chroma = 2 * ((static_cast<uint64_t>(width) + 1) / 2) * ((static_cast<uint64_t>(height) + 1) / 2);
    // StFrame takes its sizes as int, so each side and the total must fit one. The sides are
    // tested first, which also keeps the sum within 64 bits.
    if (width > INT_MAX || height > INT_MAX || luma + chroma > INT_MAX) {
        return nullptr;
    }
    // Chroma 0x80 is neutral, with no colour, and luma 0 is black. Zeros throughout would show
    // green, so the buffer is filled with 0x80 and just the luma part is overwritten.
    auto picture = std::make_shared<std::string>(luma + chroma, '\x80');
    picture->replace(0, luma, luma, '\0');
    return picture;
}

}  // namespace

// The rate and channel fields already hold their defaults, 48000 and 2, when they are passed to
// GetAudioOutputInfo. OnInit opens the output with what they hold.
OfflinePlayerSink::OfflinePlayerSink(napi_env env, napi_value jsSink, bool pagesByData) : m_pagesByData(pagesByData)
{
    m_safeThread.InitNativeFunction(env, jsSink, &CallJsSinkMethod);
    GetAudioOutputInfo(m_sampleRate, m_channels);
}

void OfflinePlayerSink::DropQueued()
{
    m_safeThread.DropQueued();
}

// `callback` names the player's callback in the trace and `method` the JS method. They differ for
// some events, so take care to change the right one. Without a builder the call has no arguments.
void OfflinePlayerSink::Queue(const char* callback, const char* method, StCallBackInfo::Builder builder)
{
    TraceJsCall(callback);
    m_safeThread.QueueCall(method, std::move(builder));
}

// The type returned tells the JS side what the page is: JsBytes for content, a plain string for a
// file path. The move spares a copy, as a member of a local is not moved by itself on return.
JsPage OfflinePlayerSink::PageOf(const BYTE* data, DWORD length) const
{
    JsBytes page = JsBytesOf(data, length);
    if (m_pagesByData) {
        return page;
    }
    return std::move(page.bytes);
}

// Returns a copy, so the caller holds no reference to a string SetCanvasid may replace. Don't call
// it with m_lock held: the mutex is not recursive.
std::string OfflinePlayerSink::CanvasId()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_canvasId;
}

void OfflinePlayerSink::SetCanvasid(const std::string& canvasId)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_canvasId = canvasId;
}

void OfflinePlayerSink::OnInit(int result, BYTE hasVideo, DWORD totalTime, const CDocumentPageInfo* pages, int count,
                               BYTE docBySwf)
{
    const bool video = hasVideo != 0;
    const bool bySwf = docBySwf != 0;
    // CopyPages runs here, as the capture is made, before the reader's array can go. JsArgs pushes
    // the first four arguments and the page array follows as the fifth.
    Queue("OnInit", "OnInit",
          [result, video, totalTime, bySwf, documents = CopyPages(pages, count)](StParams& call) {
              JsArgs(result, video, totalTime, bySwf)(call);
              call.Push(PageArray(call.env, documents));
          });
    m_audioOutput.Init(static_cast<int>(m_sampleRate), static_cast<int>(m_channels));
    m_audioOutput.StartPlayout();
}

void OfflinePlayerSink::OnVideoBegin()
{
    Queue("OnVideoBegin", "OnVideoBegin");
}

// The canvas turns black on the JS thread just before JS hears of the end.
void OfflinePlayerSink::OnVideoEnd()
{
    std::shared_ptr<std::string> black;
    StFrame frame;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // No picture size is known before the first picture or size report. Then there is nothing
        // to blacken and JS just gets the call.
        if (m_width != 0 && m_height != 0) {
            black = BlackPicture(m_width, m_height);
            frame.width = static_cast<int>(m_width);
            frame.height = static_cast<int>(m_height);
        }
    }
    if (!black) {
        Queue("OnVideoEnd", "OnVideoEnd");
        return;
    }
    frame.size = static_cast<int>(black->size());
    // The shared pointer keeps the pixels alive until the draw, and copies of the builder share
    // one buffer. CanvasId takes m_lock, so it is called after the block above has released it.
    // The id is the one set now, not when the builder runs.
    Queue("OnVideoEnd", "OnVideoEnd", [black, frame, canvasId = CanvasId()](StParams&) mutable {
        frame.data = reinterpret_cast<unsigned char*>(&(*black)[0]);
        PluginManager::GetInstance()->DrawI420(canvasId, frame);
    });
}

void OfflinePlayerSink::OnFirstFrameNfy()
{
    Queue("OnFirstFrameNfy", "OnFirstFrameNotifty");
}

void OfflinePlayerSink::OnAudio(DWORD timestamp, const BYTE* pcm, DWORD length, WORD value)
{
    m_audioOutput.AddPcmData(pcm, static_cast<int>(length));
    SayHeard(timestamp, value);
}

void OfflinePlayerSink::OnAudioInPlace(DWORD timestamp, const BYTE* pcm, DWORD length, WORD value)
{
    m_audioOutput.ReplacePcmData(pcm, static_cast<int>(length));
    SayHeard(timestamp, value);
}

// The player gives the time of the sound heard now: it knows the speed each
// piece was played at, which the queue's length alone does not tell.
void OfflinePlayerSink::SayHeard(DWORD timestamp, WORD value)
{
    // Bypasses Queue, which would trace every packet.
    g_audioTrace.Write();
    m_safeThread.QueueCall("OnAudioTimeStamp", JsArgs(timestamp, value));
}

void OfflinePlayerSink::OnVideo(DWORD timestamp, const BYTE* data, DWORD length, DWORD width, DWORD height)
{
    g_videoTrace.Write();
    StFrame frame;
    std::string canvasId;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // A picture without a size keeps the last one: after 1280x720, a 0x0 picture is drawn as
        // 1280x720. OnVideoEnd uses the same stored size.
        if (width != 0 && height != 0) {
            m_width = width;
            m_height = height;
        }
        frame.width = static_cast<int>(m_width);
        frame.height = static_cast<int>(m_height);
        // Copied so that the draw below runs without the lock and does not hold up SetCanvasid.
        canvasId = m_canvasId;
    }
    frame.size = static_cast<int>(length);
    frame.data = const_cast<BYTE*>(data);
    PluginManager::GetInstance()->DrawI420(canvasId, frame);
    // The pixels stay native: JS hears the time.
    m_safeThread.QueueCall("OnVideoTimeStamp", JsArgs(timestamp));
}

// Height comes before width here, the reverse of OnVideo, and JS gets them in this order too.
void OfflinePlayerSink::OnVideoParam(DWORD timestamp, DWORD height, DWORD width, BYTE flag)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_width = width;
        m_height = height;
    }
    Queue("OnVideoParam", "OnVideoParam", JsArgs(timestamp, height, width, flag != 0));
}

// A page's content reaches JS as all its bytes, zeros included; a page
// given by its file as the file's path.
void OfflinePlayerSink::OnPage(DWORD timestamp, const BYTE* data, DWORD length, DWORD width, DWORD height)
{
    Queue("OnPage", "OnPage", JsArgs(timestamp, PageOf(data, length), width, height));
}

void OfflinePlayerSink::OnPage(DWORD timestamp, const BYTE* data, DWORD length, DWORD width, DWORD height,
                               const std::string& contentPath)
{
    // The overload with a content path calls another JS method, OnPageAnimations, with the path as
    // a fifth argument.
    Queue("OnPage", "OnPageAnimations", JsArgs(timestamp, PageOf(data, length), width, height, contentPath));
}

void OfflinePlayerSink::OnAnimation(DWORD step)
{
    Queue("OnAnimation", "OnAnimation", JsArgs(step));
}

void OfflinePlayerSink::OnAnnotaion(DWORD timestamp, const char* text)
{
    Queue("OnAnnotaion", "OnAnnotaion", JsArgs(timestamp, JsText(text)));
}

void OfflinePlayerSink::OnChat(const char* text)
{
    Queue("OnChat", "OnChat", JsArgs(JsText(text)));
}

void OfflinePlayerSink::OnBroadCast(const char* text)
{
    Queue("OnBroadCast", "OnBroadCast", JsArgs(JsText(text)));
}

void OfflinePlayerSink::OnLayoutSet(DWORD timestamp, DWORD layout)
{
    Queue("OnLayoutSet", "OnLayoutSet", JsArgs(timestamp, layout));
}

void OfflinePlayerSink::OnSeek(DWORD timestamp)
{
    Queue("OnSeek", "OnSeek", JsArgs(timestamp));
}

void OfflinePlayerSink::OnBuffer(BYTE buffering)
{
    Queue("OnBuffer", "OnBuffer", JsArgs(buffering != 0));
}

// The end of the recording, once the player has seen its queued sound
// played out. The output goes with the sink.
void OfflinePlayerSink::OnStop()
{
    Queue("OnStop", "OnStop");
}

void OfflinePlayerSink::OnDocIndex(const CDocumentPageInfo* pages, int count)
{
    // With no pages JS is still called, with an empty array.
    Queue("OnDocIndex", "OnDocIndex", [documents = CopyPages(pages, count)](StParams& call) {
        call.Push(PageArray(call.env, documents));
    });
}

int OfflinePlayerSink::OnGetAudioQueueLen()
{
    return m_audioOutput.GetAudioPacketCounts();
}

DWORD OfflinePlayerSink::OnGetAudioDataSize()
{
    return static_cast<DWORD>(m_audioOutput.GetAudioDataSize());
}

// Muted, the output plays its queue as silence: the player's clock still
// follows the sound being played.
void OfflinePlayerSink::MuteAudio(bool mute)
{
    m_audioOutput.SetMute(mute);
}

void OfflinePlayerSink::OnAudioReset()
{
    m_audioOutput.ResetPcmData();
}

void OfflinePlayerSink::OnRecordInfo(CRecordInfo info)
{
    Queue("OnRecordInfo", "OnRecordInfo", JsArgs(info.strStarttime, info.strStorage, info.strDuration));
}

void OfflinePlayerSink::OnReportDataTracking(const std::string& url, const std::string& body)
{
    Queue("OnReportDataTracking", "OnReportDataTracking", JsArgs(url, body));
}
