// Media input of the segmenter: the time line, video and audio presence,
// record-mode stream changes, and the calls that feed the writers.
#include <string>

#include "base/log_wrapper.h"
#include "media/flv2ts_h264.h"
#include "media/hls/http_live_streaming.h"
#include "media/ts_writer.h"

namespace {

// Silence after which record mode sees the stream as changed.
constexpr LONGLONG kStreamChangeGap = 5 * CHttpLiveStreaming::kOneSecond;
// Wall-clock seconds without a video packet that declare video absent.
constexpr LONGLONG kNoVideoSeconds = 5;

}  // namespace

// Takes the pause off and, in live mode, adds an input gap to m_dwAVDiff. It has to run before
// RememberTime, which overwrites the times it compares with. Both the packet's own kind and the
// whole input must have been silent for a second: when audio runs on, missing video is no gap.
LONGLONG CHttpLiveStreaming::PausedTime(LONGLONG ts, LONGLONG llLastOfKind)
{
    const LONGLONG t = ts - m_dwPauseTime;
    // A pause of the whole input leaves no hole in the written time line.
    if (IsLive() && IsSet(llLastOfKind) && t >= llLastOfKind + kOneSecond && IsSet(m_llLastAVTime) &&
        t >= m_llLastAVTime + kOneSecond) {
        // With the last packet at 900000 and this one at 1080000, the difference grows by 180000.
        // RememberTime then returns 900000, so the output goes on where it stopped.
        m_dwAVDiff += t - m_llLastAVTime;
    }
    return t;
}

// The stored times still contain the gaps, as PausedTime compares in that scale; storing the
// reduced value would count an old gap again. The time of the kind follows the packet even
// backwards, while m_llLastAVTime only rises.
LONGLONG CHttpLiveStreaming::RememberTime(LONGLONG t, LONGLONG& llLastOfKind)
{
    llLastOfKind = t;
    if (!IsSet(m_llLastAVTime) || m_llLastAVTime < t) {
        m_llLastAVTime = t;
    }
    return t - m_dwAVDiff;
}

// The tests run in order and the first match wins, so the later ones may assume that the whole
// input was not silent. A hit only sets flags; the split itself is made by RecordAVC or
// RecordAudio.
CHttpLiveStreaming::StreamChange CHttpLiveStreaming::FindStreamChange(LONGLONG t, bool bFirstOfKind,
                                                                      LONGLONG llLastOfKind, LONGLONG llOtherFirst,
                                                                      LONGLONG llOtherClose, LONGLONG llOtherLast,
                                                                      const char* const names[4])
{
    StreamChange found = kNoChange;
    if (IsSet(m_llLastAVTime) && t >= m_llLastAVTime + kStreamChangeGap) {
        // Nothing of either kind arrived for 5 seconds, 450000 ticks.
        found = kLostAV;
    } else if (IsSet(llOtherFirst) && llOtherClose != llOtherLast && t >= llOtherLast + kStreamChangeGap) {
        // The other kind was seen in this sub-playlist and has been silent for 5 seconds, and this
        // stop was not reported yet: a reported one has its close time equal to its last time.
        found = kOtherClosed;
    } else if (bFirstOfKind) {
        // A kind that starts soon after the sub-playlist belongs to it. With the first packet at
        // 0, a start at 450000 is no change and one at 450001 is.
        found = t > m_dwNewM3u8FirstAVTs + kStreamChangeGap ? kOpenedLate : kNoChange;
    } else {
        // The packet's own kind was silent for 5 seconds while the other went on; otherwise the
        // first test would have matched.
        found = t >= llLastOfKind + kStreamChangeGap ? kReopened : kNoChange;
    }
    if (found == kNoChange) {
        return found;
    }
    // Waiting is the default; DetectAudioChange takes it back for closed video.
    m_bWaitKeyFrame = TRUE;
    m_bMediaStreamChange = TRUE;
    std::string flags;
    for (int i = 0; i < 4; ++i) {
        // The names follow the order of StreamChange, whose values start at 0 with kNoChange. A
        // new value or another order needs the name tables changed too.
        flags += std::string(i ? "," : "") + names[i] + "=" + (found == i + 1 ? "1" : "0");
    }
    RV_LOG_INFO_THIS("divide m3u8 for suport h5 player " << flags);
    RV_LOG_INFO_THIS("dwTimeStamp=" << t << ",m_dwNewM3u8FirstAVTs=" << m_dwNewM3u8FirstAVTs
                                    << ",m_dwLastVideoTimeStamp=" << m_dwLastVideoTimeStamp
                                    << ",m_dwLastAudioTimeStamp=" << m_dwLastAudioTimeStamp);
    return found;
}

void CHttpLiveStreaming::DetectVideoChange(LONGLONG t)
{
    if (!IsSet(m_dwNewM3u8FirstAVTs)) {
        m_dwNewM3u8FirstAVTs = t;
    }
    // Read before the field is filled below; afterwards the first packet could not be told from
    // later ones.
    const bool first = !IsSet(m_llFirstVideoTs);
    if (first) {
        m_llFirstVideoTs = t;
    }
    static const char* const kNames[4] = {"bLostAV", "bCloseA", "bFirstOpenV", "bOpenV"};
    // The last time passed here is still that of the previous video packet, so this has to run
    // before RememberTime. Once the audio's close time equals its last time, further video packets
    // do not report the same stop; new audio moves the last time on and arms the test again.
    if (FindStreamChange(t, first, m_dwLastVideoTimeStamp, m_llFirstAudioTs, m_llAudioCloseTs,
                         m_dwLastAudioTimeStamp, kNames) == kOtherClosed) {
        // One stop of the audio is reported once.
        m_llAudioCloseTs = m_dwLastAudioTimeStamp;
    }
}

void CHttpLiveStreaming::DetectAudioChange(LONGLONG t)
{
    if (!IsSet(m_dwNewM3u8FirstAVTs)) {
        m_dwNewM3u8FirstAVTs = t;
    }
    const bool first = !IsSet(m_llFirstAudioTs);
    if (first) {
        if (m_ts_writer) {
            m_ts_writer->NeedCheckAudioTimeStamp(t);
        }
        m_llFirstAudioTs = t;
    }
    // Without video there is no second kind to appear or vanish, so audio alone does not start a
    // new sub-playlist.
    if (m_bNoVideo) {
        return;
    }
    static const char* const kNames[4] = {"bLostAV", "bCloseV", "bFirstOpenA", "bOpenA"};
    // Clearing the wait lets RecordAudio split at this very packet. The other changes found on
    // audio keep it set, and the split is left to the next key frame in RecordAVC.
    if (FindStreamChange(t, first, m_dwLastAudioTimeStamp, m_llFirstVideoTs, m_llVideoCloseTs,
                         m_dwLastVideoTimeStamp, kNames) == kOtherClosed) {
        // Closed video brings no key frame to wait for.
        m_bWaitKeyFrame = FALSE;
        m_llVideoCloseTs = m_dwLastVideoTimeStamp;
    }
}

void CHttpLiveStreaming::TrackSequenceHeader(CDataPackage& data)
{
    const std::string config = data.FlattenPackage();
    // The first header has nothing to differ from, and a repeated identical one is no change, so
    // neither causes a split.
    const bool change = !m_strAVCConfig.empty() && m_strAVCConfig != config;
    if (change) {
        m_bChangeVideo = TRUE;
    }
    m_strAVCConfig = config;
    RV_LOG_INFO_THIS("get avc configure,bChange=" << change << ",strData=" << config.length());
}

void CHttpLiveStreaming::SplitRecording(LONGLONG t)
{
    // Set before the forced check so that the cut can see it. The change flags are cleared
    // afterwards, so one change gives one split.
    m_bNewM3u8 = TRUE;
    CheckSegment(t, TRUE, 0, TRUE);
    m_bChangeVideo = m_bMediaStreamChange = m_bWaitKeyFrame = FALSE;
}

int CHttpLiveStreaming::WriteVideo(LONGLONG t, BYTE* out, DWORD len, BOOL bKey)
{
    // A converter that yields no bytes for a packet, or a writer not opened yet, is no error.
    if (out == nullptr || len == 0 || !m_ts_writer) {
        return RV_OK;
    }
    return m_ts_writer->WriteAVCVideo(t, out, len, bKey);
}

// The callers make sure that m_ts_writer exists. Both writers get the same flat copy of the bytes,
// and the result is that of the main writer alone.
int CHttpLiveStreaming::WriteAudio(LONGLONG t, CDataPackage& data, BOOL bRegenerate)
{
    std::string bytes = data.FlattenPackage();
    LPBYTE p = reinterpret_cast<LPBYTE>(&bytes[0]);
    const DWORD len = static_cast<DWORD>(bytes.size());
    const int rv = m_ts_writer->WriteAudio(t, p, len, bRegenerate);
    if (m_audioOnlyTsWriter) {
        m_audioOnlyTsWriter->WriteAudio(t, p, len, bRegenerate);
    }
    return rv;
}

// Places the packet on the time line, lets CheckSegment cut before it, splits a recording if the
// stream changed, and only then converts and writes it. The packet therefore lands in the segment
// that its own time may have begun.
int CHttpLiveStreaming::RecordAVC(LONGLONG ts, CDataPackage& data, AVCPackageType type)
{
    if (m_bAudioOnly || !m_flv2TsH264 || data.GetPackageLength() == 0) {
        return RV_OK;
    }
    m_bNoVideo = FALSE;
    // RecordAudio measures the absence of video from this wall-clock time.
    m_llLastVideoClock = NowSeconds();

    LONGLONG t = ts;
    // A time stamp of 0 is neither rebased nor remembered.
    if (ts != 0) {
        // The order matters: PausedTime and DetectVideoChange need the previous packet's times,
        // which RememberTime replaces.
        t = PausedTime(ts, m_dwLastVideoTimeStamp);
        if (!IsLive()) {
            DetectVideoChange(t);
        }
        t = RememberTime(t, m_dwLastVideoTimeStamp);
        if (type == AVC_PACKAGE_CONFIG) {
            TrackSequenceHeader(data);
        } else if (type == AVC_PACKAGE_KEY_FRAME) {
            // The distance across a changed sequence header is not measured, but the key time
            // below still moves on. Keys at 900000 and 1080000 give 180000 ticks, logged as 2000
            // ms.
            if (!m_bChangeVideo) {
                m_llKeyDiff = t - m_llLastKeyTime;
                RV_LOG_INFO_THIS("get key,key diff =" << m_llKeyDiff << ", ms=" << m_llKeyDiff / 90
                                                      << ",dwTimeStamp=" << t << ",m_dwAVDiff=" << m_dwAVDiff
                                                      << ",m_dwPauseTime=" << m_dwPauseTime);
            }
            m_llLastKeyTime = t;
        }
    }

    if (type == AVC_PACKAGE_FRAME) {
        CheckSegment(t, FALSE, 0, FALSE);
        // Turns 0 into 2 and 1 into 3; a value of 2 or more already has video in it.
        if (m_bySegContent < kContentVideo) {
            m_bySegContent += kContentVideo;
        }
    } else if (type != AVC_PACKAGE_CONFIG) {
        // A stopped low-rate stream cuts at this key frame.
        CheckSegment(t, TRUE, 0, m_bMultiRateStopped);
        m_bMultiRateStopped = m_bChangeVideo = FALSE;
        // Keeps the audio bit: 1 or 3 becomes 7, 0 or 2 becomes 6.
        if (m_bySegContent < kContentKey) {
            m_bySegContent = kContentKey | (m_bySegContent & kContentAudio);
        }
    }
    // A sequence header goes on even without a writer, so that the converter still receives it;
    // WriteVideo then drops any output.
    if (type != AVC_PACKAGE_CONFIG && !m_ts_writer) {
        return RV_OK;
    }

    if (!IsLive()) {
        // The block above skips a time stamp of 0, so a header carrying it is compared here.
        if (ts == 0 && type == AVC_PACKAGE_CONFIG) {
            TrackSequenceHeader(data);
        }
        // A changed sequence header splits at itself; a stream change found
        // on video waits for a key frame.
        if (m_bChangeVideo || (m_bMediaStreamChange && (!m_bWaitKeyFrame || type == AVC_PACKAGE_KEY_FRAME))) {
            // The new sub-playlist starts with this video packet. Audio counts as not seen yet, so
            // its next packet is again a first one and may be found to open late.
            m_llFirstAudioTs = kUnsetTime;
            m_llFirstVideoTs = m_dwNewM3u8FirstAVTs = t;
            RV_LOG_INFO_THIS("happy m_bChangeVideo=" << static_cast<int>(m_bChangeVideo)
                                                     << ",m_bMediaStreamChange=" << static_cast<int>(m_bMediaStreamChange)
                                                     << ",m_bWaitKeyFrame=" << static_cast<int>(m_bWaitKeyFrame)
                                                     << ",type=" << type);
            SplitRecording(t);
        }
    }

    BYTE* out = nullptr;
    DWORD len = 0;
    m_flv2TsH264->TransferFlv(type, data, out, len);
    // A sequence header is passed as key too, like the key frame it describes.
    return WriteVideo(t, out, len, type != AVC_PACKAGE_FRAME);
}

int CHttpLiveStreaming::RecordTsAVC(LONGLONG ts, CDataPackage& data, TsTagType type)
{
    if (m_bAudioOnly || !m_flv2TsH264) {
        return RV_OK;
    }
    m_bNoVideo = FALSE;
    m_llLastVideoClock = NowSeconds();
    // PausedTime gets the old video time by value before RememberTime stores the new one through
    // its reference. A time stamp of 0 has no special treatment here, unlike in RecordAVC.
    const LONGLONG t = RememberTime(PausedTime(ts, m_dwLastVideoTimeStamp), m_dwLastVideoTimeStamp);

    // Parameter sets and SEI come before their IDR picture: only the picture
    // may begin a segment.
    const BOOL bKey = type == TS_TAG_NALU_IDR;
    CheckSegment(t, bKey, 0, FALSE);
    BYTE* out = nullptr;
    DWORD len = 0;
    m_flv2TsH264->TransferTsRaw(type, data, out, len);
    return WriteVideo(t, out, len, bKey);
}

int CHttpLiveStreaming::RecordAudio(LONGLONG ts, CDataPackage& data, BOOL bRegenerate)
{
    LONGLONG t = PausedTime(ts, m_dwLastAudioTimeStamp);
    if (!IsLive()) {
        DetectAudioChange(t);
    }
    t = RememberTime(t, m_dwLastAudioTimeStamp);

    // Tested when audio arrives and before CheckSegment, so the cut rule already sees video as
    // absent for this packet. Unsetting the clock makes NoAV run once per silence; the next video
    // packet sets it again.
    if (IsSet(m_llLastVideoClock) && NowSeconds() >= m_llLastVideoClock + kNoVideoSeconds) {
        NoAV(FALSE);
        m_llLastVideoClock = kUnsetTime;
        RV_LOG_INFO_THIS("no video");
    }
    CheckSegment(t, FALSE, 0, FALSE);
    // Set after the check, so the bit counts for the segment this packet goes into.
    m_bySegContent |= kContentAudio;
    if (!m_ts_writer) {
        return RV_OK;
    }

    // No key frame to wait for: the split happens at this audio packet.
    if (!IsLive() && m_bMediaStreamChange && !m_bWaitKeyFrame) {
        // The mirror of the split in RecordAVC: the audio packet opens the sub-playlist and video
        // counts as not seen yet.
        m_llFirstVideoTs = kUnsetTime;
        m_llFirstAudioTs = m_dwNewM3u8FirstAVTs = t;
        SplitRecording(t);
        // DetectAudioChange gives this notice for a first audio packet only. The first audio time
        // was just filled in here, so it has to be repeated by hand.
        m_ts_writer->NeedCheckAudioTimeStamp(t);
    }
    return WriteAudio(t, data, bRegenerate);
}

// Changes no state, so direct writing leaves the time line as it is. The offset is cut to 32 bits.
// With an offset of 180000, 270000 becomes 90000, while 90000 is returned unchanged rather than
// going negative.
LONGLONG CHttpLiveStreaming::DirectTime(LONGLONG ts) const
{
    const LONGLONG offset = static_cast<DWORD>(m_dwPauseTime + m_dwAVDiff);
    return ts > offset ? ts - offset : ts;
}

// Never calls CheckSegment, so no cut happens here. An audio-only object has no converter and gets
// a failure.
int CHttpLiveStreaming::RecordAVC2TS(LONGLONG ts, CDataPackage& data, AVCPackageType type)
{
    RV_ASSERT_RETURN(m_ts_writer && m_flv2TsH264, RV_ERROR_FAILURE);
    if (type == AVC_PACKAGE_CONFIG) {
        RV_LOG_INFO_THIS("get config,length=" << data.GetPackageLength() << ",dwTimeStamp=" << ts);
    }
    BYTE* out = nullptr;
    DWORD len = 0;
    m_flv2TsH264->TransferFlv(type, data, out, len);
    return WriteVideo(DirectTime(ts), out, len, type != AVC_PACKAGE_FRAME);
}

int CHttpLiveStreaming::RecordAudio2TS(LONGLONG ts, CDataPackage& data, BOOL bRegenerate)
{
    // WriteAudio uses the writer without a test of its own.
    RV_ASSERT_RETURN(m_ts_writer, RV_ERROR_FAILURE);
    return WriteAudio(DirectTime(ts), data, bRegenerate);
}
