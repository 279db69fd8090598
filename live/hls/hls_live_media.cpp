// The download side of the media: polling the live playlist, choosing the
// segments to fetch (the newest two at a start), fetching them one at a
// time and demultiplexing each into the audio and video queues.
#include "live/hls/hls_live_player.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>

#include "base/log_wrapper.h"
#include "base/tick.h"
#include "media/hls_segment_audio.h"
#include "media/ts_reader.h"

namespace {

const CTimeValueWrapper kAtOnce(0L);
const CTimeValueWrapper kPlaylistRetry(3L);
constexpr DWORD kTries = 10;
// Segments played from at a start or rate switch.
constexpr size_t kLiveEdgeSegments = 2;
// A live segment lasts seconds; a longer target would stall the polls.
constexpr double kMaxTargetDuration = 60;

// Segment names in playlist order, oldest first in a live playlist. A targetDuration of 0 means
// none was usable.
struct Playlist
{
    std::vector<std::string> names;
    DWORD targetDuration = 0;
};

// Whole seconds; 0, polled as a playlist without one, when out of range.
DWORD TargetDuration(const char* text)
{
    const double seconds = std::strtod(text, nullptr);
    // The range is tested before the cast because converting a double that does not fit a DWORD is
    // undefined; NaN fails the test too. "5.9" gives 5.
    if (seconds >= 0 && seconds <= kMaxTargetDuration)
        return static_cast<DWORD>(seconds);
    RV_LOG_WARN("target duration out of range: " << std::string(text).substr(0, 32));
    return 0;
}

// Lines end at LF; a CR before it is not part of the line, and the text
// after the last LF is not read (it may still be coming).
Playlist ParsePlaylist(const std::string& body)
{
    Playlist playlist;
    bool uriExpected = false;
    size_t from = 0;
    for (size_t end = body.find('\n'); end != std::string::npos; from = end + 1, end = body.find('\n', from)) {
        std::string line = body.substr(from, end - from);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A name counts after an EXTINF line. Blank lines and other tags in between leave
        // uriExpected set, so EXTINF, a date tag and "a.ts" still give "a.ts".
        if (uriExpected && !line.empty() && line[0] != '#') {
            uriExpected = false;
            playlist.names.push_back(line);
        } else if (line.find("#EXT-X-TARGETDURATION") != std::string::npos) {
            const size_t colon = line.find(':');
            if (colon != std::string::npos)
                playlist.targetDuration = TargetDuration(line.c_str() + colon + 1);
        } else if (line.find("#EXTINF") != std::string::npos) {
            uriExpected = true;
        }
    }
    return playlist;
}

// Drops the oldest tag when the queue is full, so a stalled output costs old media rather than
// growing memory. The caller holds m_frameLock.
template <typename Queue>
void PushBounded(Queue& queue, CSmartPointer<CTsTag> tag)
{
    if (queue.size() >= CHlsLivePlayer::kMaxQueuedTags)
        queue.pop_front();
    queue.push_back(std::move(tag));
}

}  // namespace

// Resets the download side for a new start or rate. Requests lose their sink before they are
// released, so that a late result does not arrive here. The cleared history and m_bRateSwitching
// together make the next playlist start at its newest segments.
void CHlsLivePlayer::DropMedia()
{
    m_ts_dowonload_list.clear();
    m_tsNameHistory.clear();
    if (m_tsRequest)
        m_tsRequest->SetSink(nullptr);
    m_tsRequest = nullptr;
    if (m_m3u8Request)
        m_m3u8Request->SetSink(nullptr);
    m_m3u8Request = nullptr;
    m_bTsDownloading = false;
    m_strLastM3u8.clear();
    m_bRateSwitching = true;
    std::lock_guard<std::mutex> lock(m_frameLock);
    m_audioTags.clear();
    m_videoTags.clear();
    // Video of the next stream waits for a key frame of its own.
    ++m_mediaStream;
}

// Queues the segments not seen before and schedules the next poll. A failed poll changes no queue
// and is retried after kPlaylistRetry.
void CHlsLivePlayer::OnPlaylistEnd(int result, CDataPackage& data)
{
    if (result != 0) {
        RV_LOG_ERROR_THIS("http request m3u8 file failed, code =" << result);
        m_m3u8Timer.Cancel();
        m_m3u8Timer.Schedule(this, kPlaylistRetry, 1);
        return;
    }
    RV_LOG_INFO_THIS("http request m3u8 file ok.");
    const std::string body = data.FlattenPackage();
    // An unchanged playlist is logged but still processed; its names are in the history, so it
    // adds nothing.
    if (body == m_strLastM3u8)
        RV_LOG_WARN_THIS("m3u8 data just like the last time...");
    else
        m_strLastM3u8 = body;
    const Playlist playlist = ParsePlaylist(body);

    // Forget the names the playlist dropped: they cannot come back.
    const std::set<std::string> listed(playlist.names.begin(), playlist.names.end());
    m_tsNameHistory.remove_if([&listed](const std::string& name) { return listed.count(name) == 0; });
    std::list<std::string> fresh;
    for (const std::string& name : playlist.names) {
        if (std::find(m_tsNameHistory.begin(), m_tsNameHistory.end(), name) == m_tsNameHistory.end())
            fresh.push_back(name);
    }

    // With a first playlist of a to e, a, b and c go straight into the history, where later polls
    // find them and leave them alone, and d and e are downloaded.
    if (m_bRateSwitching && m_tsNameHistory.empty() && m_ts_dowonload_list.size() + fresh.size() > kLiveEdgeSegments) {
        // The running segment is at the front of the list that is about to be cut. Its result
        // would otherwise be booked to whichever name is in front by then.
        if (m_bTsDownloading) {
            RV_LOG_WARN_THIS("start switch rate but last ts not dowloaded and cancle it...");
            m_tsRequest->SetSink(nullptr);
            m_tsRequest = nullptr;
            m_bTsDownloading = false;
        }
        // Names still queued are older than the fresh ones, so they go first and are dropped
        // first.
        fresh.splice(fresh.begin(), m_ts_dowonload_list);
        while (fresh.size() > kLiveEdgeSegments) {
            m_tsNameHistory.push_back(fresh.front());
            fresh.pop_front();
        }
    }
    for (const std::string& name : fresh) {
        m_tsNameHistory.push_back(name);
        m_ts_dowonload_list.push_back(name);
    }
    // While a download runs, OnSegmentEnd goes on with the list instead.
    if (!m_bTsDownloading && !m_ts_dowonload_list.empty())
        RequestSegment("1, start download ts file filename=");

    // At least 1, so that the poll delay never becomes zero: no target gives 0.25 s, a target of 6
    // gives 1.5 s.
    m_dwTargetDuration = std::max<DWORD>(playlist.targetDuration, 1);
    m_m3u8Timer.Cancel();
    m_m3u8Timer.Schedule(this, CTimeValueWrapper(0.25 * m_dwTargetDuration), 1);
}

// The list must not be empty. The name stays in front until OnSegmentEnd removes it.
void CHlsLivePlayer::RequestSegment(const char* logText)
{
    m_bTsDownloading = true;
    if (!m_tsRequest)
        m_tsRequest = CreateHttpRequest();
    const std::string& name = m_ts_dowonload_list.front();
    m_tsRequest->Get(m_strUrlPrefix + name, this, kTries, 0, FALSE);
    RV_LOG_INFO_THIS(logText << name << ", m_ts_dowonload_list num=" << m_ts_dowonload_list.size());
}

// Takes the finished segment off the list whether it succeeded or not; a failed one is skipped and
// playback goes on with the next.
void CHlsLivePlayer::OnSegmentEnd(int result, CDataPackage& data)
{
    if (m_ts_dowonload_list.empty()) {
        RV_LOG_WARN_THIS("m_ts_dowonload_list is empty...");
        m_bTsDownloading = false;
        return;
    }
    const std::string name = m_ts_dowonload_list.front();
    m_ts_dowonload_list.pop_front();
    if (result != 0) {
        RV_LOG_ERROR_THIS("http request ts file failed, code =" << result << ", ts file=" << name);
    } else {
        const DWORD now = get_tick_count();
        // The start or switch is over with its first segment.
        m_bRateSwitching = false;
        if (M3U8Parser(data.FlattenPackage()) != 0)
            RV_LOG_ERROR_THIS("GetTsTags ts file fail filename=" << name);
        // 0xFFFFFFFF marks that no segment has arrived yet, which logs a difference of 0.
        RV_LOG_INFO_THIS("http request ts file ok filename=" << name << ", get tags diff time="
                                                             << (m_dwLastTsTick == 0xFFFFFFFF ? 0 : now - m_dwLastTsTick));
        m_dwLastTsTick = now;
    }
    // Stays true while the timer is pending, which keeps OnPlaylistEnd from starting a second
    // download.
    m_bTsDownloading = !m_ts_dowonload_list.empty();
    if (m_bTsDownloading) {
        m_tsTimer.Cancel();
        m_tsTimer.Schedule(this, kAtOnce, 1);
    }
}

// Takes a transport stream segment, not a playlist, and sorts its tags into the two queues. An
// empty segment counts as success; one that yields no tags is an error.
int CHlsLivePlayer::M3U8Parser(const std::string& segment)
{
    if (segment.empty())
        return 0;
    CTSReader reader;
    if (reader.Init(segment, TRUE, TRUE, 0) != 0)
        return RV_ERROR_FAILURE;
    TsTagList tags;
    // The reading is done in the condition: each call adds to tags until one returns nonzero.
    while (reader.mpegts_read_packet(tags) == 0) {
    }
    if (tags.empty())
        return RV_ERROR_FAILURE;
    for (CSmartPointer<CTsTag>& tag : tags) {
        CDataPackage* data = tag->GetData();
        if (!data || data->GetPackageLength() == 0)
            continue;
        const TsTagType type = tag->GetType();
        if (type == TS_TAG_NALU_SLICE || type == TS_TAG_NALU_IDR || type == TS_TAG_NALU_SPS ||
            type == TS_TAG_NALU_PPS) {
            std::lock_guard<std::mutex> lock(m_frameLock);
            PushBounded(m_videoTags, tag);
        } else if (type == TS_TAG_AAC) {
            // One AAC tag can hold several frames. They are split before the lock is taken, so the
            // output threads wait just for the queueing.
            std::list<CSmartPointer<CTsTag>> frames;
            GetAudioPackage(data->FlattenPackage(), tag->GetTimeStamp(), 0, frames);
            std::lock_guard<std::mutex> lock(m_frameLock);
            for (CSmartPointer<CTsTag>& frame : frames)
                PushBounded(m_audioTags, frame);
        }
    }
    // Called once, after the tags are queued and with m_frameLock released, so a woken thread can
    // take it.
    WakeOutputThreads();
    return 0;
}
