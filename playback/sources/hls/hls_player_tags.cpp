// The HLS reader's segment reading: a whole segment demultiplexed into TS
// tags in delivery order (video put before the audio it precedes, every AAC
// PES split into its ADTS frames, spaced by their own length), and one tag
// turned into a playback unit.
#include <iterator>

#include "base/log_wrapper.h"
#include "base/tick.h"
#include "playback/sources/hls/hls_player.h"
#include "media/hls_segment_audio.h"

namespace {

constexpr int kNextAacLookAhead = 20;
// Tags of one kind follow each other closer than this many 90 kHz ticks.
constexpr LONGLONG kMaxStepTicks = static_cast<LONGLONG>(CTagTimeline::kMaxStepMs) * 90;
constexpr WORD kMainStream = 1;

bool IsAac(const CSmartPointer<CTsTag>& tag)
{
    return tag->GetType() == TS_TAG_AAC;
}

// A tag stamped before a PES at `pesTime`, though not so far back that the
// recorder's clock broke between them.
bool PrecedesInTime(const CSmartPointer<CTsTag>& tag, LONGLONG pesTime)
{
    const LONGLONG behind = pesTime - tag->GetTimeStamp();
    return behind > 0 && behind <= kMaxStepTicks;
}

}  // namespace

int CHlsPlayer::ReadSegment(const CM3u8SubInfo& info)
{
    if (m_heldSegment.Holds(info.m_strFileName)) {
        return GetAllTags(m_heldSegment.Take(), nullptr, TRUE, TRUE, TRUE);
    }
    return GetAllTags(info.m_strFileName, nullptr, FALSE, TRUE, TRUE);
}

int CHlsPlayer::GetAllTags(const std::string& strFile, CTSReader* ptsreader, BOOL bMemFile, BOOL bFinished,
                           BOOL bNeedInit)
{
    // From memory, strFile is the segment's bytes.
    RV_LOG_INFO_THIS("Will open ts file:" << (bMemFile ? std::to_string(strFile.size()) + " bytes" : strFile)
                                          << ",bMemFile=" << bMemFile);
    std::string path;
    if (bMemFile) {
        path = strFile;
    } else if (!CachePath(strFile, path)) {
        return RV_ERROR_FAILURE;
    }
    if (bNeedInit && RV_FAILED(m_tsReader.Init(path, bMemFile, bFinished, 0))) {
        return RV_ERROR_FAILURE;
    }
    const DWORD t0 = get_tick_count();
    TagList work;
    while (m_tsReader.mpegts_read_packet(work) == 0) {
    }
    m_tsReader.CloseFile();
    const size_t read = work.size();
    if (work.empty()) {
        return RV_ERROR_FAILURE;
    }
    const DWORD t1 = get_tick_count();

    // Pass 1: video that an AAC PES precedes in time goes before it; video
    // after a break of the recorder's clock stays after it.
    for (auto t = work.begin(); t != work.end(); ++t) {
        if (!IsAac(*t)) {
            continue;
        }
        const LONGLONG ts = (*t)->GetTimeStamp();
        auto s = std::next(t);
        while (s != work.end() && (IsAac(*s) || PrecedesInTime(*s, ts))) {
            if (IsAac(*s)) {
                ++s;
                continue;
            }
            work.splice(t, work, s++);
        }
        if (s == work.end()) {
            break;
        }
    }

    // Pass 2: every AAC PES becomes its frames, merged into the region of
    // tags since the previous PES, the last one's into the tags after it too.
    // The frames are spaced by their own length, so that nothing waits for
    // the next PES: where the recorder's clock broke before it (stamped
    // earlier, or far later), or the recording has no media for a while,
    // they keep their place and the timeline bridges the break.
    auto region = work.begin();
    for (auto cursor = work.begin(); cursor != work.end();) {
        if (!IsAac(*cursor)) {
            ++cursor;
            continue;
        }
        const auto pes = cursor;
        auto next = work.end();
        auto scan = std::next(pes);
        int looked = 0;
        for (; looked < kNextAacLookAhead && scan != work.end(); ++looked, ++scan) {
            if (IsAac(*scan)) {
                next = scan;
                break;
            }
        }
        const bool last = next == work.end() && scan == work.end();
        if (next == work.end() && !last) {
            next = std::next(pes);
        }
        const LONGLONG duration = last ? 0 : (*next)->GetTimeStamp() - (*pes)->GetTimeStamp();
        // A PES without a time stamp, or stamped as the next one, has no
        // place of its own.
        TagList frames;
        if ((*pes)->GetData() && (*pes)->GetTimeStamp() != CTsTag::kNoTimeStamp && (last || duration != 0)) {
            GetAudioPackage((*pes)->GetData()->FlattenPackage(), (*pes)->GetTimeStamp(), duration, frames);
        }
        const auto end = last ? work.end() : std::next(pes);
        auto at = region;
        while (!frames.empty() && at != end) {
            const LONGLONG frameTs = frames.front()->GetTimeStamp();
            if ((*at)->GetTimeStamp() < frameTs) {
                ++at;
                continue;
            }
            auto before = at;
            if (IsAac(*at) && (*at)->GetTimeStamp() == frameTs) {
                bool passedLower = false;
                auto walk = at;
                for (; walk != work.end(); ++walk) {
                    if (IsAac(*walk)) {
                        continue;
                    }
                    if ((*walk)->GetTimeStamp() < frameTs) {
                        passedLower = true;
                        continue;
                    }
                    break;
                }
                if (walk != work.end() && passedLower) {
                    before = walk;
                }
            }
            work.splice(before, frames, frames.begin());
        }
        work.splice(at, frames);
        work.erase(pes);
        region = cursor = end;
    }

    m_tags.splice(m_tags.end(), work);
    RV_LOG_INFO_THIS("m_tags size=" << m_tags.size() << ", tags size=" << read
                                    << ", total time=" << get_tick_count() - t0 << ", parse time=" << t1 - t0
                                    << ", File=" << (bMemFile ? std::string("[Memory Data]") : strFile)
                                    << ", ptsreader=" << static_cast<void*>(ptsreader) << ", bFinished=" << bFinished
                                    << ", bNeedInit=" << bNeedInit);
    return RV_OK;
}

int CHlsPlayer::Assign(CFlvData& data, DWORD dwTimeStamp, const CTsTag& tag)
{
    CDataPackage* payload = tag.GetData();
    if (!payload) {
        return RV_ERROR_FAILURE;
    }
    switch (tag.GetType()) {
    case TS_TAG_NALU_SLICE:
    case TS_TAG_NALU_IDR:
    case TS_TAG_NALU_SPS:
    case TS_TAG_NALU_PPS: {
        AVCPackageType packetType = AVC_PACKAGE_CONFIG;
        CDataPackage* out = nullptr;
        m_ts2flv.Transfer(tag.GetType(), *payload, tag.GetUnitSizes(), packetType, out);
        if (!out) {
            return RV_ERROR_FAILURE;
        }
        TagType type;
        switch (packetType) {
        case AVC_PACKAGE_CONFIG:
            type = TAG_TYPE_AVC_CONFIG;
            break;
        case AVC_PACKAGE_KEY_FRAME:
            type = TAG_TYPE_AVC_KEY_FRAME;
            break;
        case AVC_PACKAGE_FRAME:
            type = TAG_TYPE_AVC_FRAME;
            break;
        default:
            out->DestroyPackage();
            return RV_ERROR_FAILURE;
        }
        data = CFlvData(dwTimeStamp, type, kMainStream, *out, FALSE);
        return RV_OK;
    }
    case TS_TAG_MPEG_AUDIO:
        if (!m_bMp3Warned) {
            RV_LOG_WARN_THIS("Strovik not support MP3 audio type , and you will couldn't hear the sound !!!");
            m_bMp3Warned = 1;
        }
        return RV_ERROR_FAILURE;
    case TS_TAG_AAC:
        data = CFlvData(dwTimeStamp, TAG_TYPE_AUDIO, kMainStream, *payload, TRUE);
        return RV_OK;
    default:
        return RV_ERROR_FAILURE;
    }
}

DWORD CHlsPlayer::AdjustedTime(const CTsTag& tag) const
{
    const DWORD tagTime = static_cast<DWORD>(tag.GetTimeStamp() / 90);
    return m_dwStartTsTime + tagTime - m_dwStartTagTime;
}
