// Seeking in a local recording: the main reader goes to the key frame from
// which the requested time plays, the sub reader and the index's data cursor
// follow, and the one-shot units a seek leaves (the AVC configuration, the
// screen-share events) come first.
#include <algorithm>
#include <utility>

#include "base/log_wrapper.h"
#include "playback/sources/local/local_playback.h"

namespace {

// A seek starts in Skip, which lets SeekAV place the main reader, moves the index cursor to match
// and leaves flags and a configuration for the next delivery. SeekAV works from the key list when
// the recording has video and a key index; otherwise ScanForKey reads the file tag by tag. When
// the caller passes a list, the frames on the way to the requested time become units in it, and
// the main reader ends up behind them. SeekSub then brings the sub file to the same moment. Key
// times are FLV times, and m_dwMainStartTime is added to reach the index timeline.
constexpr WORD kMainStream = 1;

struct VideoHead
{
    FlvVideoFrame frame;
    FlvVideoCodec codec;
    BYTE packetType;
};

// In an FLV video body the first byte holds the frame kind in its high half and the codec in its
// low half, and for AVC the second byte is the packet type. The bytes 0x17 0x00 are thus a key
// frame, AVC, carrying a configuration. The buffer starts as zeros, so its content is defined even
// for a very short body.
VideoHead PeekVideoHead(const CKVFlvTag& tag)
{
    BYTE head[2] = {};
    tag.GetData()->Peek(head, sizeof(head));
    VideoHead video;
    CKVFlvTag::AnalyzeVideoType(head[0], video.frame, video.codec);
    video.packetType = head[1];
    return video;
}

// FLV marks a configuration as a key frame too, so the frame kind alone does not tell it from a
// picture.
bool IsAVCConfigure(const VideoHead& video)
{
    return video.codec == FLV_VIDEO_CODEC_AVC && video.packetType == AVC_PACKAGE_CONFIG;
}

}  // namespace

int CLocalPlayback::Skip(DWORD dwTimeStamp, DWORD& dwKeyTime, CFlvData& /*data*/, std::list<CFlvData>* pList,
                         bool needavg)
{
    if (!m_reader) {
        RV_ASSERT_FAILED("m_reader");
        return RV_ERROR_FAILURE;
    }
    // The time before the seek, kept because SeekAV overwrites it; it tells below whether a screen
    // share is being left.
    const DWORD t0 = m_dwCurrentMainTime;
    // Preset for the case where SeekAV finds the time already current and returns without writing
    // a key time.
    DWORD keyTime = t0;
    const int rv = SeekAV(dwTimeStamp, keyTime, pList, needavg);
    if (RV_SUCCEEDED(rv)) {
        // Sought into a stretch without media, play goes on from the time
        // sought: its events and the media after it come at their time.
        const DWORD position = CTagTimeline::ResumesAfterStretch(keyTime, dwTimeStamp) ? dwTimeStamp : keyTime;
        // In data mode the index cursor and the reported time follow the requested time itself,
        // and neither the key frame wait nor the share events are set up.
        if (m_bOnlyGetData) {
            SeekData(dwTimeStamp);
            dwKeyTime = dwTimeStamp;
        } else {
            SeekData(position);
            dwKeyTime = position;
            const bool keyInShare = m_xml_reader.IsInAS(position, 0, nullptr);
            // Set after SeekAV, because units made during the seek go through Assign, which can
            // clear this flag.
            if (m_bHaveVideo || keyInShare) {
                m_bWaitVideoKey = 1;
            }
            if (keyInShare) {
                m_bASStartPending = 1;
            }
            // A stop is due only when play was inside a share and lands outside one. Going from
            // one share into another gives a start alone.
            if (m_xml_reader.IsInAS(t0, 0, nullptr) && !keyInShare) {
                m_bASStopPending = 1;
            }
        }
        // Looked up by the key time, not the requested time, because decoding begins at the key
        // frame.
        CKVFlvTag* configure = GetAVCConfigure(keyTime);
        if (configure && pList) {
            CFlvData unit;
            if (RV_SUCCEEDED(Assign(unit, configure->GetTimeStamp(), configure->GetTagType(), kMainStream,
                                    *configure->GetData()))) {
                // Goes in front of everything the seek collected, as the decoder needs it before
                // the first frame.
                pList->push_front(std::move(unit));
            }
        } else if (configure) {
            // DeliverMainTag sends this ahead of the next main tag. SeekAV has already dropped the
            // one an earlier seek may have left.
            m_pendingAVCConfigure = configure;
        }
    }
    RV_LOG_INFO_THIS("CLocalPlayback::Skip, dwTimeStamp=" << dwTimeStamp << ", dwKeyTime=" << keyTime
                     << ", rv=" << rv);
    return RV_OK;
}

int CLocalPlayback::SeekAV(DWORD dwTimeStamp, DWORD& dwKeyTime, std::list<CFlvData>* pList, bool needavg)
{
    m_mainTag = nullptr;
    m_pendingAVCConfigure = nullptr;
    if (dwTimeStamp == m_dwCurrentMainTime) {
        return RV_OK;
    }
    const DWORD t0 = m_dwCurrentMainTime;
    // Also ends the kNone state after the end of the data; with kNone left in place,
    // GetNextDataPackage would not read the main file again.
    m_dwCurrentMainTime = 0;
    if (dwTimeStamp == 0) {
        SeekMain(m_dwMainDataPos);
        SeekSub(0);
        dwKeyTime = 0;
        return RV_OK;
    }
    RV_LOG_INFO_THIS("CLocalPlayback::SeekAV, dwTimeStamp=" << dwTimeStamp << ", m_bHaveAVIndex=" << m_bHaveAVIndex
                     << ", m_dwLastKeyTimeStamp=" << m_dwLastKeyTimeStamp << ", dwCurrentMainTime=" << t0
                     << " needavg=" << needavg);
    // Has to come before the reader is placed, because the search moves it. Once found, the
    // configuration is kept and later seeks skip this step.
    if (m_nAudioTagHeaderLen == 2 && m_strAACConfigure.empty()) {
        FindAACConfigure();
    }
    if (!m_bHaveVideo || !m_bHaveAVIndex) {
        return ScanForKey(dwTimeStamp, t0, false, dwKeyTime, pList);
    }

    // The last key strictly before the requested time.
    DWORD lastKey = kNone;
    DWORD lastPos = 0;
    auto key = m_listVideoKeys.begin();
    // With keys at 0, 4000 and 8000, a request for 5000 takes the key at 4000, and a request for
    // exactly 4000 takes the one at 0. The iterator stops at the first key at or after the
    // request, which the test for the end below depends on.
    for (; key != m_listVideoKeys.end() && key->m_dwTimeStamp < dwTimeStamp; ++key) {
        lastKey = key->m_dwTimeStamp;
        lastPos = key->m_dwFilePos;
    }
    // The request is at or before the first key, so there is no picture to start from and the scan
    // looks for audio instead.
    if (lastKey == kNone) {
        return ScanForKey(dwTimeStamp, t0, true, dwKeyTime, pList);
    }
    dwKeyTime = lastKey;
    // The key's time goes along so that the timeline continues from it and not from the tag's own
    // stamp.
    SeekMain(lastPos, lastKey);
    if (key == m_listVideoKeys.end()) {
        // Past the last key: playback goes on from there.
        RV_LOG_WARN_THIS("CLocalPlayback::SeekAV, can't seek the time, dwTimeStamp=" << dwTimeStamp
                         << ", duration=" << m_xml_reader.GetTotalTimeStamp());
    } else if (pList) {
        bool bGotConfigure = false;
        if (m_xml_reader.SubHaveVideo(dwTimeStamp)) {
            CollectGroup(dwTimeStamp, dwKeyTime, *pList, bGotConfigure);
        }
        if (needavg && !bGotConfigure) {
            PrependFirstConfigure(dwTimeStamp, *pList);
        }
    }
    RV_LOG_INFO_THIS("CLocalPlayback::SeekAV, seek to dwLastPos=" << lastPos << ",dwKeyTimeStamp=" << dwKeyTime
                     << ", real pos=" << m_reader->GetPos());
    // CollectGroup may have moved dwKeyTime past the key frame, so both lines use the final value.
    // A key time of 4000 with a main start of 1500 gives 5500 here.
    m_dwCurrentMainTime = dwKeyTime + m_dwMainStartTime;
    SeekSub(dwKeyTime);
    return RV_OK;
}

// Leaves the main reader behind the tag it found, or at the end of the data; the caller has to
// place it again. Without a match the string stays empty, and the next seek that needs it searches
// again.
void CLocalPlayback::FindAACConfigure()
{
    SeekMain(m_dwMainDataPos);
    for (CSmartPointer<CKVFlvTag> tag = ReadMainTag(); tag.Get(); tag = ReadMainTag()) {
        if (tag->GetTagType() != TAG_TYPE_AUDIO) {
            continue;
        }
        // Sound format byte, packet type 0, then the decoder configuration.
        const std::string body = tag->GetData()->FlattenPackage();
        // Packet type 1 is plain AAC audio, and a body under two bytes has no packet type to test.
        if (body.size() < 2 || body[1] != 0) {
            continue;
        }
        m_strAACConfigure = body.substr(2);
        // Another length is only reported; the bytes are kept all the same.
        if (m_strAACConfigure.size() != 5) {
            RV_ASSERT_FAILED("m_strAACConfigure.length() == 5");
        }
        return;
    }
}

// From the key frame on: the video frames up to the first tag at or after
// the requested time, whose time becomes the key time. A tag after a
// stretch without media is not shown with them: it waits for its time.
void CLocalPlayback::CollectGroup(DWORD dwTimeStamp, DWORD& dwKeyTime, std::list<CFlvData>& list,
                                  bool& bGotConfigure)
{
    for (CSmartPointer<CKVFlvTag> tag = PlayMainTag(); tag.Get(); tag = PlayMainTag()) {
        if (CTagTimeline::ResumesAfterStretch(tag->GetTimeStampAll(), dwTimeStamp)) {
            // The tag has already been read, so it is kept as the pending main tag; otherwise
            // delivery would go on behind it.
            m_mainTag = tag;
            dwKeyTime = tag->GetTimeStampAll();
            return;
        }
        if (tag->GetTagType() == TAG_TYPE_VIDEO) {
            CFlvData unit;
            if (RV_SUCCEEDED(Assign(unit, tag->GetTimeStampAll(), TAG_TYPE_VIDEO, kMainStream, *tag->GetData()))) {
                bGotConfigure = bGotConfigure || unit.m_TagType == TAG_TYPE_AVC_CONFIG;
                list.push_back(std::move(unit));
            }
        }
        if (tag->GetTimeStampAll() >= dwTimeStamp) {
            dwKeyTime = tag->GetTimeStampAll();
            return;
        }
    }
}

// The file's first AVC configuration in front of the list, for a decoder
// that has none yet; the reader comes back to where it was.
void CLocalPlayback::PrependFirstConfigure(DWORD dwTimeStamp, std::list<CFlvData>& list)
{
    RV_LOG_INFO_THIS("CLocalPlayback::SeekAV, needavg:" << 0);
    const DWORD pos = m_reader->GetPos();
    m_reader->Seek(m_dwMainDataPos, SEEK_SET);
    for (CSmartPointer<CKVFlvTag> tag = ReadMainTag(); tag.Get(); tag = ReadMainTag()) {
        if (tag->GetTagType() == TAG_TYPE_VIDEO) {
            CFlvData unit;
            if (RV_SUCCEEDED(Assign(unit, tag->GetTimeStampAll(), TAG_TYPE_VIDEO, kMainStream, *tag->GetData())) &&
                unit.m_TagType == TAG_TYPE_AVC_CONFIG) {
                list.push_front(std::move(unit));
                break;
            }
        }
        // A configuration that comes after the requested time is of no use for the frames
        // collected. The test follows the video check, so one standing exactly at that time is
        // still taken.
        if (tag->GetTimeStampAll() >= dwTimeStamp) {
            RV_LOG_INFO_THIS("CLocalPlayback::SeekAV, GetTimeStampAll:" << tag->GetTimeStampAll()
                             << "dwTimeStamp" << dwTimeStamp);
            break;
        }
    }
    m_reader->Seek(pos, SEEK_SET);
    RV_LOG_INFO_THIS("CLocalPlayback::SeekAV, needavg:" << 0);
}

// Without a usable key index: reads forward for the key frame (video) or the
// first audio tag at or after the time (audio).
int CLocalPlayback::ScanForKey(DWORD dwTimeStamp, DWORD t0, bool bAudioMode, DWORD& dwKeyTime,
                               std::list<CFlvData>* pList)
{
    // Reading only goes forward, so a request behind the current time, or one after the data has
    // ended, starts again at the first tag. With t0 at 9000, a request for 3000 starts over and
    // one for 12000 reads on.
    if (t0 == kNone || t0 == 0 || dwTimeStamp < t0) {
        SeekMain(m_dwMainDataPos);
        SeekSub(0);
    }
    RV_LOG_INFO_THIS("CLocalPlayback::SeekAV, move in file");
    // A segmented recording starts reading at the segment that holds the time.
    if (m_xml_reader.IsNewVersion()) {
        m_reader->Seek(static_cast<long>(dwTimeStamp), -1);
        // The reader has jumped, so the tags read before must not influence how the next ones are
        // placed.
        m_mainTimeline.Restart();
    }
    // A key frame is read again from its position, its timeline as it was there.
    DWORD curPos = m_reader->GetPos();
    CTagTimeline timelineAtCurPos = m_mainTimeline;
    DWORD lastKey = kNone;
    DWORD lastPos = 0;
    CTagTimeline timelineAtLastPos;
    // Position and timeline go back together: with the later timeline the key frame could be
    // placed at a different time when it is read again.
    const auto backToLastKey = [&] {
        dwKeyTime = lastKey;
        m_reader->Seek(lastPos, SEEK_SET);
        m_mainTimeline = timelineAtLastPos;
        m_dwLastPos = lastPos;
    };
    CSmartPointer<CKVFlvTag> configure;
    const bool videoMode = !bAudioMode && m_xml_reader.SubHaveVideo(dwTimeStamp);
    for (;;) {
        const CSmartPointer<CKVFlvTag> tag = PlayMainTag();
        if (!tag.Get()) {
            // Audio mode never sets lastKey, so there the end of the data is always a failure.
            if (lastKey == kNone) {
                RV_LOG_WARN_THIS("CLocalPlayback::SeekAV1, can't seek the time, dwTimeStamp=" << dwTimeStamp);
                return RV_ERROR_FAILURE;
            }
            backToLastKey();
            break;
        }
        const DWORD t = tag->GetTimeStampAll();
        if (!videoMode) {
            if (tag->GetTagType() == TAG_TYPE_AUDIO && t >= dwTimeStamp) {
                dwKeyTime = t;
                m_mainTag = tag;
                break;
            }
        } else if (tag->GetTagType() == TAG_TYPE_VIDEO) {
            if (pList) {
                if (CTagTimeline::ResumesAfterStretch(t, dwTimeStamp)) {
                    dwKeyTime = t;
                    m_mainTag = tag;
                    m_dwLastPos = curPos;
                    break;
                }
                CFlvData unit;
                if (RV_SUCCEEDED(Assign(unit, t, TAG_TYPE_VIDEO, kMainStream, *tag->GetData()))) {
                    pList->push_back(std::move(unit));
                }
                // With a list, any video frame at or after the time ends the scan, key frame or
                // not. The reader stands behind it, so play continues after the frames listed.
                if (t >= dwTimeStamp) {
                    dwKeyTime = t;
                    m_dwLastPos = m_reader->GetPos();
                    break;
                }
            }
            const VideoHead video = PeekVideoHead(*tag.Get());
            if (video.frame == FLV_VIDEO_FRAME_KEY) {
                if (IsAVCConfigure(video)) {
                    configure = tag;
                } else if (pList) {
                    // A group restarts at every key frame, behind its configuration.
                    pList->clear();
                    for (const CSmartPointer<CKVFlvTag>& part : {configure, tag}) {
                        CFlvData unit;
                        if (part.Get() && RV_SUCCEEDED(Assign(unit, part->GetTimeStampAll(), TAG_TYPE_VIDEO,
                                                              kMainStream, *part->GetData()))) {
                            pList->push_back(std::move(unit));
                        }
                    }
                }
                // Reached only without a list. With keys at 4000 and 8000 and a request for 6000,
                // the scan notices at 8000 that it has gone too far and returns to 4000. If it
                // passed no earlier key, the key just read is used.
                if (t >= dwTimeStamp) {
                    if (lastKey == kNone) {
                        dwKeyTime = t;
                        m_dwLastPos = curPos;
                        m_mainTag = tag;
                        RV_LOG_INFO_THIS("CLocalPlayback::SeekAV1, key time=" << t << ",m_dwLastPos=" << curPos);
                    } else {
                        backToLastKey();
                        RV_LOG_INFO_THIS("CLocalPlayback::SeekAV, key time=" << lastKey);
                    }
                    break;
                }
                // A configuration and its key frame often share one time. Keeping the first
                // position means that going back reads the configuration before the picture.
                if (t != lastKey) {
                    lastKey = t;
                    lastPos = curPos;
                    timelineAtLastPos = timelineAtCurPos;
                }
            }
        }
        // Each pass that goes on has to reach these two lines, so that a key is stored with the
        // position and timeline from before its tag was read.
        curPos = m_reader->GetPos();
        timelineAtCurPos = m_mainTimeline;
    }
    m_dwCurrentMainTime = dwKeyTime + m_dwMainStartTime;
    SeekSub(dwKeyTime);
    return RV_OK;
}

int CLocalPlayback::SeekSub(DWORD dwKeyTime)
{
    if (m_dwSubStartTime == kNone) {
        return RV_OK;
    }
    m_subTag = nullptr;
    // A real time lets delivery read the sub file again after it had ended.
    m_dwCurrentSubTime = 0;
    m_subReader.Seek(m_dwSubDataPos, SEEK_SET);
    m_subTimeline.Restart();
    const DWORD t = dwKeyTime + m_dwMainStartTime;
    // The sub file starts no earlier than the key, so it plays from its first tag. This also keeps
    // the subtraction below from wrapping around.
    if (dwKeyTime == 0 || m_dwSubStartTime >= t) {
        return RV_OK;
    }
    for (CSmartPointer<CKVFlvTag> tag = PlaySubTag(); tag.Get(); tag = PlaySubTag()) {
        // With a key time of 10000, a main start of 500 and a sub start of 4000, t is 10500 and
        // the first sub tag at 6500 or later is kept.
        if (tag->GetTimeStampAll() >= t - m_dwSubStartTime) {
            m_subTag = tag;
            m_dwCurrentSubTime = m_dwSubStartTime + tag->GetTimeStampAll();
            return RV_OK;
        }
    }
    // The sub data ended before the key. The next delivery finds no tag and marks the sub file as
    // ended.
    return RV_OK;
}

// Relies on the list being in time order. With entries at 0 and 30000, a time of 20000 gives the
// first and 30000 the second. The tag still belongs to the list.
CKVFlvTag* CLocalPlayback::GetAVCConfigure(DWORD dwTime)
{
    CKVFlvTag* configure = nullptr;
    for (const CAVCConfigureTime& entry : m_listAVCConfigures) {
        if (entry.m_dwTime > dwTime) {
            break;
        }
        RV_LOG_INFO_THIS("CLocalPlayback::GetAVCConfigure, acvtime.m_dwTime=" << entry.m_dwTime
                         << ", dwTimeStamp=" << dwTime);
        configure = entry.m_tag.Get();
    }
    return configure;
}

int CLocalPlayback::QueryKeyFrameTimeStamp(DWORD dwTime, DWORD& dwPrev, DWORD& dwNext)
{
    DWORD lastKey = kNone;
    // A key list grown while playing can answer only up to the last key passed; beyond that the
    // file is read.
    if (m_bHaveAVIndex || m_dwLastKeyTimeStamp >= dwTime) {
        for (const CVideoKeyTimeStampPos& key : m_listVideoKeys) {
            if (key.m_dwTimeStamp < dwTime) {
                lastKey = key.m_dwTimeStamp;
                continue;
            }
            // With keys at 0, 4000 and 8000, a time of 5000 gives 4000 and 8000, and 4000 gives 0
            // and 4000. Before the first key both values are that key.
            dwPrev = lastKey == kNone ? key.m_dwTimeStamp : lastKey;
            dwNext = key.m_dwTimeStamp;
            return RV_OK;
        }
        dwPrev = dwNext = lastKey;
        if (m_bHaveAVIndex) {
            return RV_OK;
        }
    }
    if (!m_reader) {
        return RV_ERROR_FAILURE;
    }
    // The scan starts where play stands and reads with ReadMainTag, so after the position is
    // restored delivery goes on undisturbed.
    const DWORD pos = m_reader->GetPos();
    bool bSawVideo = false;
    for (CSmartPointer<CKVFlvTag> tag = ReadMainTag(); tag.Get(); tag = ReadMainTag()) {
        if (tag->GetTagType() != TAG_TYPE_VIDEO) {
            continue;
        }
        bSawVideo = true;
        if (PeekVideoHead(*tag.Get()).frame != FLV_VIDEO_FRAME_KEY) {
            continue;
        }
        const DWORD t = tag->GetTimeStampAll();
        if (t >= dwTime) {
            dwPrev = lastKey == kNone ? t : lastKey;
            dwNext = t;
            m_reader->Seek(pos, SEEK_SET);
            return RV_OK;
        }
        if (t != lastKey) {
            lastKey = t;
        }
    }
    if (lastKey != kNone) {
        dwPrev = dwNext = lastKey;
    } else if (!bSawVideo) {
        // Without video any time can be played from, so the time itself is given, limited to the
        // recording's length.
        dwPrev = dwNext = std::min(m_xml_reader.GetTotalTimeStamp(), dwTime);
    }
    m_reader->Seek(pos, SEEK_SET);
    return RV_ERROR_FAILURE;
}
