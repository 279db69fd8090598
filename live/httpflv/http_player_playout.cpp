// Real-time play-out of the downloaded segments: every play step releases
// the tags of the current file whose time has come on the play-out clock,
// decodes audio to PCM, sends video to the video path and hands the
// session XML of script tags to the message handler. Also the audio switch
// and speaker mode.
#include "live/httpflv/http_player.h"

#include <algorithm>
#include <vector>

#include "base/log_wrapper.h"
#include "base/tick.h"
#include "live/live_player_wrapper.h"
#include "media/codec/adts_util.h"
#include "media/codec/uni_audio_decoder.h"
#include "media/flash_stream.h"
#include "media/flv_header.h"
#include "media/flv_reader.h"
#include "media/flv_tag.h"
#include "rtmp/pdu/rtmp_notify.h"

namespace {

// The AAC configuration is always kept as 5 bytes.
constexpr size_t kAacCfgLen = 5;
// Time without an audio tag after which the stream counts as having no audio.
constexpr DWORD kAudioGoneMs = 1000;

}  // namespace

// Maps the wall clock onto tag times. If play began at tick 5000 with a first tag of 200, then at
// tick 5300 the position is 500: a tag of 500 is due, one of 501 is not. The unsigned subtraction
// also holds when the tick counter wraps. m_dwStartTagTime must be set before the call.
bool CHttpPlayer::IsDue(DWORD tagTime) const
{
    const DWORD position = (get_tick_count() - m_dwStartTime) + m_dwStartTagTime;
    return tagTime <= position;
}

bool CHttpPlayer::OpenNextFlv()
{
    if (m_flvPlayList.empty())
        return false;
    CFlvInfo& info = m_flvPlayList.front();
    if (!info.m_pData) {
        RV_LOG_ERROR_THIS("new flv data is null...");
        return false;
    }
    // The reader becomes the member only after the header was read, so a file that fails leaves no
    // half-opened reader behind.
    auto reader = std::make_unique<CFlvReader>();
    CKVFlvHeader header(1, 1);
    if (reader->Init(*info.m_pData) != RV_OK || reader->ReadHeader(header) != RV_OK) {
        // A file that cannot be read is dropped at once: retrying it would
        // stall the stream until the play list overflows.
        RV_LOG_ERROR_THIS("flv file data fail... name=" << info.m_strName);
        m_flvPlayList.pop_front();
        return false;
    }
    m_pFlvReader = std::move(reader);
    m_bPauseFlv = info.m_bPause;
    // Each file restarts the clock. The start tag time stays kNone until the first tag is read,
    // which makes that tag due at once whatever its timestamp.
    m_dwStartTime = get_tick_count();
    m_dwStartTagTime = kNone;
    m_curTag = nullptr;
    m_dwPlayBaseTime = m_dwStartTime;
    RV_LOG_INFO_THIS("start play flv name=" << info.m_strName << ",duration=" << info.m_dwDuration);
    // info refers to the front entry, so it must not be used after this.
    m_flvPlayList.pop_front();
    return true;
}

// One play step: releases the tags that are due and returns at the first that is not. It works on
// one file per call; when a file ends, the next is opened by the following call.
void CHttpPlayer::HandleFlv()
{
    if (!m_pFlvReader && !OpenNextFlv())
        return;
    // Tells the sink once that the stream has begun. Clearing the pause flag here keeps the next
    // block from telling it a second time.
    if (m_bFirstPublish) {
        m_bFirstPublish = 0;
        m_bPublishPaused = 0;
        if (m_pSink)
            m_pSink->OnPublish(1);
    }
    if (!m_bPauseFlv && m_bPublishPaused) {
        m_bPublishPaused = 0;
        if (m_pSink)
            m_pSink->OnPublish(1);
    }
    const DWORD now = get_tick_count();
    if (m_dwStartTime == kNone)
        m_dwStartTime = now;
    // This tag was read in an earlier step, before its time. It has to go out before more are read
    // to keep the order, and while it is not due nothing behind it is looked at.
    if (m_curTag.Get()) {
        if (m_dwStartTagTime != kNone && !IsDue(m_curTag->GetTimeStampAll()))
            return;
        CSmartPointer<CKVFlvTag> tag = m_curTag;
        m_curTag = nullptr;
        HandleFlvData(tag->GetTagType(), *tag->GetData(), tag->GetTimeStampAll());
    }
    DWORD lastTagTime = kNone;
    for (;;) {
        CSmartPointer<CKVFlvTag> tag;
        CKVFlvTag* raw = nullptr;
        if (m_pFlvReader->GetNextTag(raw) != RV_OK || !raw)
            break;
        tag = raw;
        // The smart pointer holds its own reference by now, so the one that came with the raw
        // pointer is given back. Doing this before the assignment could destroy the tag.
        raw->ReleaseReference();
        const DWORD time = tag->GetTimeStampAll();
        lastTagTime = time;
        if (m_dwStartTagTime == kNone)
            m_dwStartTagTime = time;
        // A tag older than the first one is only logged. It lies behind the clock, so it is played
        // at once.
        if (time < m_dwStartTagTime)
            RV_LOG_WARN_THIS("bad timestamp tag timestmap=" << time << ",dwStartTagTimeStamp=" << m_dwStartTagTime);
        // The tag is kept for the next step and the reader stays open at its place in the file.
        if (!IsDue(time)) {
            m_curTag = tag;
            return;
        }
        if (tag->GetData())
            HandleFlvData(tag->GetTagType(), *tag->GetData(), time);
        // A tag's handler may have ended the session.
        if (!m_pFlvReader)
            return;
    }
    m_pFlvReader.reset();
    RV_LOG_INFO_THIS("end play flv dwStartTime=" << m_dwStartTime << ", dwCurTime=" << now << ", dwStartTagTime="
                                                 << m_dwStartTagTime << ", dwCurTagTime=" << lastTagTime
                                                 << ", real_play_time=" << get_tick_count() - m_dwPlayBaseTime);
    // The pause takes effect when the file that announces it has been played to its end, so the
    // sink does not lose its last tags. It is reported once, until a file without the mark resumes
    // the stream.
    if (m_bPauseFlv && !m_bPublishPaused) {
        m_bPublishPaused = 1;
        if (m_pSink)
            m_pSink->OnPublish(0);
        if (!m_flvPlayList.empty())
            RV_LOG_WARN_THIS("status pause but flv_play_list not empty!!!");
    }
}

void CHttpPlayer::HandleFlvData(DWORD tagType, CDataPackage& body, DWORD time)
{
    const DWORD now = get_tick_count();
    if (m_dwLastAudioTick == kNone)
        m_dwLastAudioTick = now;
    if (tagType == TAG_TYPE_AUDIO) {
        m_bHasAudio = 1;
        // The silence is measured from here. It is checked when another kind of tag arrives: 1000
        // ms after the last audio tag audio still counts as present, at 1001 ms it does not.
        m_dwLastAudioTick = now;
    } else if (m_bHasAudio && now - m_dwLastAudioTick > kAudioGoneMs) {
        m_bHasAudio = 0;
    }
    if (tagType == TAG_TYPE_AUDIO)
        HandleAudioData(body, time);
    else if (tagType == TAG_TYPE_VIDEO)
        HandleVideoData(body, time);
    else if (tagType == TAG_TYPE_DATA)
        HandleMetaData(body, time);
    else
        RV_LOG_ERROR_THIS("unknow tagType=" << tagType);
}

// Replaces the decoder. The flag is cleared even if none could be created, so frames do not retry
// it one by one; HandleAudioData checks m_audio before decoding.
void CHttpPlayer::MakeAudioDecoder(int kind)
{
    DestroyAudioDecoder();
    m_audio = CreateUniAudioDecode(kind, static_cast<int>(m_nSampleRate), static_cast<int>(m_nChannels));
    m_bNeedAudioDecoder = 0;
}

void CHttpPlayer::HandleAudioData(CDataPackage& body, DWORD time)
{
    // While the user speaks, the session's audio is not even parsed, so the codec and
    // configuration stay as last seen.
    if (m_bIsSpeaker)
        return;
    BYTE head[2] = {0, 0};
    if (body.Peek(head, 1) != RV_OK)
        return;
    FlvSoundType format;
    FlvSoundRate rate;
    BOOL b8Bit = FALSE;
    BOOL bMono = FALSE;
    CKVFlvTag::AnalyzeAudioType(head[0], format, rate, b8Bit, bMono);
    if (format == FLV_SOUND_AAC) {
        // The codec the session speaks, for the speaker's publisher.
        m_audioType = 1;
        if (m_bNeedAudioDecoder)
            MakeAudioDecoder(IUniAudioDecoder::kAac);
        body.Peek(head, 2);
        // In FLV a second byte of 0 marks an AAC configuration and not sound. It is stored for the
        // headers of later frames, and the decoder is made anew to match.
        if (head[1] == 0) {
            RV_LOG_INFO_THIS("GET AUDIO CONFIG");
            std::string config = body.FlattenPackage().substr(2, kAacCfgLen);
            // Shorter configurations are filled with zeros: one of 2 bytes gets three more.
            // GetAdtsFromDecInfo is later told to read kAacCfgLen bytes, so the string must have
            // that length.
            config.resize(kAacCfgLen, '\0');
            m_strAacCfg = config;
            MakeAudioDecoder(IUniAudioDecoder::kAac);
            return;
        }
        // Bytes to cut off before the codec data: AAC has the format byte and the packet type,
        // Speex just the format byte.
        m_nAudioHeadLen = 2;
    } else if (format == FLV_SOUND_SPEEX) {
        m_audioType = 0;
        if (m_bNeedAudioDecoder)
            MakeAudioDecoder(IUniAudioDecoder::kSpeex);
        m_nAudioHeadLen = 1;
    } else {
        RV_LOG_ERROR_THIS("not aac or speex");
        return;
    }
    const std::string whole = body.FlattenPackage();
    if (whole.size() < m_nAudioHeadLen)
        return;
    std::vector<unsigned char> frame;
    const size_t frameLen = whole.size() - m_nAudioHeadLen;
    // AAC frames in FLV come without an ADTS header, so one is built from the stored
    // configuration. It states the frame's length, which is why frameLen leaves out the FLV bytes:
    // a body of 202 gives 200.
    if (!m_strAacCfg.empty()) {
        unsigned char adts[kAdtsHeaderLen];
        int adtsLen = kAdtsHeaderLen;
        if (!GetAdtsFromDecInfo(adts, &adtsLen, reinterpret_cast<const unsigned char*>(m_strAacCfg.data()),
                                static_cast<int>(kAacCfgLen), static_cast<int>(frameLen)))
            return;
        frame.assign(adts, adts + adtsLen);
    }
    frame.insert(frame.end(), whole.begin() + m_nAudioHeadLen, whole.end());
    // Muting is checked this late so that a muted stream still keeps its codec, configuration and
    // decoder up to date and can be heard again at the next frame.
    if (m_bNoAudio || !m_audio || frame.empty())
        return;
    unsigned char* pcm = nullptr;
    unsigned int pcmLen = 0;
    unsigned short level = 0;
    if (m_audio->Decode(frame.data(), static_cast<int>(frame.size()), pcm, pcmLen, level) == RV_OK && pcm &&
        pcmLen > 0 && m_pSink)
        m_pSink->OnAudio(time, pcm, pcmLen, level);
}

void CHttpPlayer::HandleMetaData(CDataPackage& body, DWORD time)
{
    const DWORD length = body.GetPackageLength();
    if (length <= 3)
        return;
    // Without the script data's end marker.
    const std::string bytes = body.FlattenPackage();
    // The marker takes 3 bytes, so a body of 103 leaves 100 to decode. The window borrows them
    // from the string without owning them, so bytes must outlive the window and the stream.
    const DWORD used = length - 3;
    CDataPackage window(used, bytes.data(), CDataPackage::DONT_DELETE, used);
    CFlashStream stream(window, FALSE);
    CRtmpNotify notify;
    if (notify.Decode(stream) != RV_OK) {
        RV_LOG_ERROR_THIS("parse metadata fail...");
        return;
    }
    const AmfValueList& params = notify.GetParams();
    if (params.size() > 1)
        RV_LOG_WARN_THIS("metadata param number:" << params.size() << " more than 1 ...");
    std::string text;
    // The session XML is the value of the first member of the first parameter; further ones are
    // logged and ignored. With any other shape the text stays empty and is still handed on.
    if (!params.empty() && params[0] && params[0]->GetType() == AMF_ECMA_ARRAY) {
        const auto* array = static_cast<const CAmfECMAArray*>(params[0]);
        const AmfKeyValueList& members = array->GetValue();
        if (members.size() > 1)
            RV_LOG_WARN_THIS("metadata array number=" << members.size() << " more than 1 ...");
        const CAmfType* value = members.empty() ? nullptr : members[0]->GetValue();
        if (value && (value->GetType() == AMF_STRING || value->GetType() == AMF_LONG_STRING))
            text = static_cast<const CAmfString*>(value)->GetValue();
    }
    HandleXmlText(text, time, true);
}

// Records the listener's wish in m_LastAudio. While the user speaks the sound stays off, and the
// wish takes effect when StartSpeakerAudio ends speaker mode.
int CHttpPlayer::CloseAudio(BOOL bClose)
{
    RV_LOG_INFO_THIS("CloseAudio " << bClose << " m_bNoAudio=" << static_cast<int>(m_bNoAudio)
                                   << " m_bIsSpeaker=" << static_cast<int>(m_bIsSpeaker));
    m_LastAudio = bClose ? 1 : 0;
    if (!m_bIsSpeaker)
        m_bNoAudio = m_LastAudio;
    return RV_OK;
}

int CHttpPlayer::StartSpeakerAudio(BOOL isSpeaker)
{
    RV_LOG_INFO_THIS("StartSpeakerAudio " << isSpeaker << " m_bIsSpeaker=" << static_cast<int>(m_bIsSpeaker)
                                          << " m_bNoAudio=" << static_cast<int>(m_bNoAudio)
                                          << " m_LastAudio=" << static_cast<int>(m_LastAudio));
    // Acts on a change of mode alone. A second start would otherwise save the forced mute as the
    // listener's wish, and the sound would stay off afterwards. If the listener mutes while
    // speaking, m_LastAudio becomes 1 and the sound stays off when speaking ends.
    if (!m_bIsSpeaker && isSpeaker) {
        m_LastAudio = m_bNoAudio;
        m_bIsSpeaker = 1;
        m_bNoAudio = 1;
    } else if (m_bIsSpeaker && !isSpeaker) {
        m_bIsSpeaker = 0;
        m_bNoAudio = m_LastAudio;
    }
    return RV_OK;
}

// Starts or stops publishing audio, video or both. Each medium updates the user status and sends
// it before the sink is told, so a change of both sends the status twice.
int CHttpPlayer::StartSpeaker(BOOL isSpeaker, DWORD dwPublishAVType)
{
    RV_LOG_INFO_THIS("StartSpeaker " << isSpeaker << " type=" << dwPublishAVType);
    const BOOL on = isSpeaker ? TRUE : FALSE;
    const bool audio = PublishesAudio(dwPublishAVType);
    const bool video = PublishesVideo(dwPublishAVType);
    if (audio) {
        m_userStatus.Set_IsAudioInviting(on);
        m_userStatus.Set_IsAudioChatting(on);
        SendUserStatus();
        m_bIsPublishAudio = on;
        if (m_pWrapperSink)
            m_pWrapperSink->OnChangePublishStatus(TRUE, !on);
    }
    if (video) {
        m_userStatus.Set_IsVideoInviting(on);
        m_userStatus.Set_IsVideoChatting(on);
        SendUserStatus();
        m_bIsPublishVideo = on;
        if (m_pWrapperSink)
            m_pWrapperSink->OnChangePublishStatus(FALSE, !on);
    }
    // Only audio affects what the user hears; publishing video alone leaves the session's sound
    // on.
    if (audio)
        StartSpeakerAudio(isSpeaker);
    return RV_OK;
}

int CHttpPlayer::GetAudioType(BYTE& type)
{
    // Outside playback the caller's value is left untouched. Otherwise it is 1 once AAC was met
    // and 0 once Speex was.
    if (m_playstatus != kPlaying)
        return RV_ERROR_FAILURE;
    type = m_audioType;
    return RV_OK;
}
