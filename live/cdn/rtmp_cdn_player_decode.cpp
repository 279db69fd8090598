// Decoding and delivery: released units go as messages to the audio or
// video decoder thread; PCM and pictures come back as messages to the
// creating thread, which hands them to the sink. Undecoded H.264 goes to
// the sink at once.
#include <algorithm>
#include <cstdio>

#include "base/log_wrapper.h"
#include "base/msg.h"
#include "base/msg_queue.h"
#include "base/thread_wrapper.h"
#include "base/tick.h"
#include "live/cdn/cdn_player_holder.h"
#include "live/cdn/rtmp_cdn_player.h"
#include "media/codec/adts_util.h"
#include "media/codec/uni_audio_decoder.h"
#include "media/codec/uni_video_decoder.h"
#include "media/flv_tag.h"

namespace {

constexpr BYTE kAvcKeyFrameByte = 0x17;
constexpr DWORD kVideoHeader = 5;
// Frames kept from the last key frame while video is closed: ten seconds at
// 25 frames a second.
constexpr size_t kMaxCachedVideoFrames = 250;
constexpr DWORD kAdtsHeader = 7;
constexpr DWORD kAacPlainConfig = 2;
constexpr DWORD kAacSbrConfig = 5;
// A queued key frame this much newer makes an older frame obsolete.
constexpr DWORD kKeyFrameLeadMs = 100;
constexpr DWORD kSlowTempoMs = 10;
constexpr float kSpeedEpsilon = 0.001f;

// Turns raw bytes into log text: the two bytes 0x12 0x10 become "0X 12 10 ", with the trailing
// space left in.
std::string HexBytes(const std::string& bytes)
{
    std::string text = "0X ";
    // Two digits, a space and the terminating null fill this buffer exactly.
    char hex[4];
    // The loop variable is unsigned so that a byte such as 0x90 prints as 90 and is not
    // sign-extended to a wider number.
    for (unsigned char byte : bytes) {
        std::snprintf(hex, sizeof hex, "%02X ", byte);
        text += hex;
    }
    return text;
}

}  // namespace

// One audio unit for the audio decoder thread, with the speed in force when
// it was released.
class CRtmpCDNPlayer::CAudioDecodeMsg : public IMsg
{
public:
    CAudioDecodeMsg(CRtmpCDNPlayer* player, const CDataPackage& data, DWORD time, float speed)
        : m_pPlayer(player), m_pPackage(data.DuplicatePackage()), m_dwTimeStamp(time), m_ftSpeed(speed)
    {
    }
    // Runs on the audio decoder thread. The play state is read here and not when the message was
    // posted, so units still queued when playing ends are not decoded.
    int OnMsgHandled() override
    {
        if (!m_pPackage || m_pPlayer->m_playstatus_rtmp != kRtmpPlaying)
            return RV_ERROR_FAILURE;
        return m_pPlayer->DecodeAudio(*m_pPackage, m_dwTimeStamp, m_ftSpeed);
    }

private:
    // A bare pointer that this message does not own: the player has to outlive the messages queued
    // on its decoder threads. CAVCallBackMsg looks its player up by generation instead.
    CRtmpCDNPlayer* m_pPlayer;
    CDataPackagePtr m_pPackage;
    DWORD m_dwTimeStamp;
    float m_ftSpeed;
};

// One video unit (or key-frame marker) for the video decoder thread. A
// discarded one only brings the decoder's reference pictures up to date.
class CRtmpCDNPlayer::CVideoDecodeMsg : public IMsg
{
public:
    CVideoDecodeMsg(CRtmpCDNPlayer* player, const CDataPackage& data, DWORD time, DWORD type, BOOL bDiscard)
        : m_pPlayer(player),
          m_pPackage(data.DuplicatePackage()),
          m_dwTimeStamp(time),
          m_dwType(type),
          m_bDiscard(bDiscard)
    {
    }
    // Runs on the video decoder thread, with the same late check of the play state as the audio
    // message.
    int OnMsgHandled() override
    {
        if (!m_pPackage || m_pPlayer->m_playstatus_rtmp != kRtmpPlaying)
            return RV_ERROR_FAILURE;
        return m_pPlayer->DecodeVideo(*m_pPackage, m_dwTimeStamp, m_dwType, m_bDiscard);
    }

private:
    CRtmpCDNPlayer* m_pPlayer;
    CDataPackagePtr m_pPackage;
    DWORD m_dwTimeStamp;
    DWORD m_dwType;
    BOOL m_bDiscard;
};

// Decoded PCM or one picture, copied out of the decoder's buffer, on its
// way to the creating thread. It names the player by generation: a player
// that is gone or was replaced gets nothing.
class CRtmpCDNPlayer::CAVCallBackMsg : public IMsg
{
public:
    CAVCallBackMsg(DWORD generation, const BYTE* data, DWORD len, DWORD time, BOOL bAudio, WORD level,
                   DWORD width, DWORD height)
        : m_dwGeneration(generation),
          m_data(reinterpret_cast<const char*>(data), len),
          m_dwTimeStamp(time),
          m_bAudio(bAudio),
          m_wLevel(level),
          m_dwWidth(width),
          m_dwHeight(height)
    {
    }
    int OnMsgHandled() override
    {
        // The lookup happens on delivery, so output queued for an earlier player finds no match.
        // That is ordinary at shutdown, hence RV_OK and not a failure.
        CRtmpCDNPlayer* player = CFakeProxyCDNPlayer::Instance()->Find(m_dwGeneration);
        if (!player || player->m_playstatus_rtmp != kRtmpPlaying)
            return RV_OK;
        // The package only borrows m_data, which lives as long as this message and so outlasts the
        // synchronous CallBackAV.
        CDataPackage data(static_cast<DWORD>(m_data.size()), m_data.data(), CDataPackage::DONT_DELETE,
                          static_cast<DWORD>(m_data.size()));
        return player->CallBackAV(data, m_dwTimeStamp, m_bAudio, m_wLevel, m_dwWidth, m_dwHeight);
    }

private:
    DWORD m_dwGeneration;
    std::string m_data;
    DWORD m_dwTimeStamp;
    BOOL m_bAudio;
    WORD m_wLevel;
    DWORD m_dwWidth;
    DWORD m_dwHeight;
};

// Entry point for one released unit. StartSpeakerAudio also comes through here to flush the video
// it finds buffered.
void CRtmpCDNPlayer::HandleAVData_i(CDataPackage& data, BOOL bAudio, DWORD dwTimeStamp)
{
    if (bAudio)
        HandleAudio(data, dwTimeStamp);
    else
        HandleVideo(data, dwTimeStamp);
}

// Strips the FLV audio header by reading it off the package, so what remains is the codec's own
// data. AAC frames get an ADTS header built from the stored configuration, while Speex data is
// posted as it is. Other formats are logged and dropped.
void CRtmpCDNPlayer::HandleAudio(CDataPackage& data, DWORD dwTimeStamp)
{
    BYTE soundByte = 0;
    if (data.Read(&soundByte, 1) != RV_OK)
        return;
    FlvSoundType format = FLV_SOUND_MP3;
    FlvSoundRate rate = FlvSoundRate(1);
    BOOL b8Bit = FALSE;
    BOOL bMono = TRUE;
    CKVFlvTag::AnalyzeAudioType(soundByte, format, rate, b8Bit, bMono);
    // Recorded before any early return below, so GetAudioType can answer even while audio is
    // closed.
    m_soundType = format;

    if (format == FLV_SOUND_AAC) {
        BYTE packetType = 0;
        if (data.Read(&packetType, 1) != RV_OK)
            return;
        // Packet type 0 carries the AAC configuration and not sound. It is stored before the
        // m_bNoAudio test, so a stream joined with audio closed can still be decoded once audio is
        // opened.
        if (packetType == 0) {
            m_strAacCfg = data.FlattenPackage();
            RV_LOG_INFO_THIS("AACConfig m_strAacCfg len=" << m_strAacCfg.size()
                                                          << ", m_strAacCfg=" << HexBytes(m_strAacCfg));
            if (m_strAacCfg.size() < kAacPlainConfig) {
                // Clearing the short value makes later frames stop at the empty test below instead
                // of getting a header built from a broken configuration.
                m_strAacCfg.clear();
                RV_LOG_ERROR_THIS("AACConfig length is error !!!");
                return;
            }
            // In an AudioSpecificConfig with the SBR extension, the top bit of the fifth byte says
            // that SBR is present. The size test comes first so that byte 4 is read only if it
            // exists.
            const bool heAac = m_strAacCfg.size() >= kAacSbrConfig && (BYTE(m_strAacCfg[4]) & 0x80);
            // Surplus bytes are cut off: a seven-byte configuration with the SBR bit set keeps 5
            // bytes, and a four-byte one keeps 2.
            m_strAacCfg.resize(heAac ? kAacSbrConfig : kAacPlainConfig);
            RV_LOG_INFO_THIS("AACConfig audio type = " << (heAac ? "HEAAC" : "AAC"));
            return;
        }
        if (m_bNoAudio)
            return;
        if (m_strAacCfg.empty()) {
            RV_LOG_ERROR_THIS("AACconfigre is empty");
            return;
        }
        const std::string frame = data.FlattenPackage();
        unsigned char adts[kAdtsHeader];
        // Passed by address, so the helper can report the length it wrote; the lines below use
        // adtsLen and not the constant.
        int adtsLen = kAdtsHeader;
        if (!GetAdtsFromDecInfo(adts, &adtsLen, reinterpret_cast<const unsigned char*>(m_strAacCfg.data()),
                                static_cast<int>(m_strAacCfg.size()), static_cast<int>(frame.size()))) {
            RV_LOG_WARN_THIS("GetAdtsFromDecInfo error");
            return;
        }
        // Header and frame must be contiguous for the decoder. With a 7-byte header, a 300-byte
        // frame makes a unit of 307 bytes.
        std::string adtsFrame(reinterpret_cast<const char*>(adts), adtsLen);
        adtsFrame += frame;
        // Made on the first frame that needs it and before the message is posted, because
        // DecodeAudio quietly returns when there is no decoder.
        if (!m_pAudioDecoder)
            m_pAudioDecoder = CreateUniAudioDecode(IUniAudioDecoder::kAac, m_nAudioSampleRate, m_nAudioChannels);
        if (!m_pAudioDecoder) {
            RV_LOG_ERROR_THIS("CreateUniAudioDecode AAC fail");
            return;
        }
        // Borrows the buffer of adtsFrame, which is gone when this block ends; the message
        // therefore takes a duplicate of the package and not a reference to it.
        CDataPackage unit(static_cast<DWORD>(adtsFrame.size()), adtsFrame.data(), CDataPackage::DONT_DELETE,
                          static_cast<DWORD>(adtsFrame.size()));
        m_audio_decoder_thread->GetMsgQueue()->Post(new CAudioDecodeMsg(this, unit, dwTimeStamp, m_ftSpeedValue),
                                                    IMsgQueue::MP_NORMAL);
        return;
    }
    if (format != FLV_SOUND_SPEEX) {
        RV_LOG_WARN_THIS("Unsupport SoundType=" << format);
        return;
    }
    if (m_bNoAudio)
        return;
    if (!m_pAudioDecoder)
        m_pAudioDecoder = CreateUniAudioDecode(IUniAudioDecoder::kSpeex, m_nAudioSampleRate, m_nAudioChannels);
    if (!m_pAudioDecoder) {
        RV_LOG_ERROR_THIS("CreateUniAudioDecode Speex fail");
        return;
    }
    // The sound byte has already been read off, so the decoder gets the bare Speex data.
    m_audio_decoder_thread->GetMsgQueue()->Post(new CAudioDecodeMsg(this, data, dwTimeStamp, m_ftSpeedValue),
                                                IMsgQueue::MP_NORMAL);
}

// Classifies a unit, strips its header and routes it. Configurations go through at once, while
// frames pass the key-frame wait, the cache for closed video and the closed test in that order,
// before they go to the sink or the video thread.
void CRtmpCDNPlayer::HandleVideo(CDataPackage& data, DWORD dwTimeStamp)
{
    BYTE head[2] = {0, 0};
    // Peek leaves the read position alone, so the length test and the header skip below still
    // count from the start of the unit.
    data.Peek(head, 2);
    VideoKind kind = kVideoInter;
    // In FLV, 0x17 is a key frame (1) in AVC (7), and the next byte is the packet type. So 17 01
    // is a key frame, 17 00 a configuration, and 27 01 falls to inter.
    if (head[0] == kAvcKeyFrameByte)
        kind = head[1] == 1 ? kVideoKey : kVideoConfig;
    // A unit shorter than its header counts as empty.
    if (data.GetPackageLength() <= kVideoHeader) {
        RV_LOG_INFO_THIS("zero length frame drop it");
        return;
    }
    // From here on the cache, PassH264 and the decoder see only the payload. Cached frames are
    // replayed without coming back through this method, so the header is not skipped twice.
    data.AdvancePackageReadPtr(kVideoHeader);
    // The decoder must exist before the first video message is posted, since DecodeVideo uses the
    // pointer without testing it.
    if (!m_bPassH264 && !m_pVideoDecoder) {
        m_pVideoDecoder = CreateUniH264Decode(m_nVideoRawType);
        if (!m_pVideoDecoder) {
            RV_LOG_ERROR_THIS("CreateUniH264Decode fail");
            return;
        }
    }
    // Handled ahead of the waiting and closed tests: the decoder or the sink needs the
    // configuration even if video is closed when it arrives, as it is not put in the cache.
    if (kind == kVideoConfig) {
        if (m_bPassH264)
            PassH264(kind, data, dwTimeStamp);
        else
            PostVideo(data, dwTimeStamp, kVideoConfig, FALSE);
        return;
    }
    if (kind == kVideoKey)
        m_bWaitKeyFrame = 0;
    else if (m_bWaitKeyFrame)
        // What it refers to went with the overflowing cache.
        return;
    // Has to come before the m_bNoVideo return, because the cache is filled while video is closed.
    if (m_bCacheVideo)
        CacheVideo(kind, data, dwTimeStamp);
    if (m_bNoVideo)
        return;
    if (m_bPassH264) {
        PassH264(kind, data, dwTimeStamp);
        return;
    }
    if (kind == kVideoKey) {
        {
            // The key-frame count and time are shared with DecodeVideo on the video thread, so
            // both change under one lock.
            CLockObjT<CMutexWrapper> lock(m_keyLock);
            ++m_dwHaveKey;
            m_dwHaveKeyTime = dwTimeStamp;
        }
        // The marker goes in just ahead of its key frame. Until the video thread reaches it,
        // m_dwHaveKey tells DecodeVideo that a newer key frame waits behind the frames in hand; by
        // the time the key frame itself is decoded, its own count has been taken back.
        PostVideo(data, dwTimeStamp, kVideoKeyMarker, FALSE);
    }
    PostVideo(data, dwTimeStamp, kind, FALSE);
}

// Keeps the frames since the last key frame, so that CloseVideo(FALSE) can bring the decoder up to
// date without waiting for the next key frame.
void CRtmpCDNPlayer::CacheVideo(VideoKind kind, const CDataPackage& data, DWORD dwTimeStamp)
{
    // A key frame refers to nothing before it, so the older frames are no longer needed. It also
    // means a key frame cannot run into the limit below.
    if (kind == kVideoKey)
        m_lstVideoCache.clear();
    // A key frame and 249 inter frames fill the cache; the next inter frame empties it and starts
    // the wait, which HandleVideo ends at the next key frame.
    if (m_lstVideoCache.size() >= kMaxCachedVideoFrames) {
        // A frame dropped leaves the later ones nothing to refer to.
        RV_LOG_WARN_THIS("closed-video cache full without a key frame, waiting for the next one");
        m_lstVideoCache.clear();
        m_bWaitKeyFrame = 1;
        return;
    }
    // One time serves the whole list, that of the newest cached frame, and the replay gives it to
    // each unit.
    m_dwVideoCacheTime = dwTimeStamp;
    m_lstVideoCache.emplace_back(kind, data.FlattenPackage());
}

// Delivers H.264 without decoding, directly on the calling thread and not through the creating
// thread's queue.
void CRtmpCDNPlayer::PassH264(VideoKind kind, CDataPackage& data, DWORD dwTimeStamp)
{
    BYTE* out = nullptr;
    DWORD len = 0;
    // The kind is cast straight to the converter's packet type, so the values of the two enums
    // must stay in step. The call precedes the sink test, so the converter sees each unit even
    // when no sink is set.
    m_flv2Ts.TransferFlv(static_cast<AVCPackageType>(kind), data, out, len);
    if (!m_pSink || !out || !len)
        return;
    // Nothing was decoded, so width and height are passed as 0.
    m_pSink->OnVideo(dwTimeStamp, out, len, 0, 0, 0);
    m_dwLastCallbackTick = GetMyTick();
}

void CRtmpCDNPlayer::PostVideo(const CDataPackage& data, DWORD dwTimeStamp, VideoKind kind, BOOL bDiscard)
{
    // Markers, configurations and frames share one priority. The key-frame count works only if
    // they are handled in the order they were posted.
    m_video_decoder_thread->GetMsgQueue()->Post(new CVideoDecodeMsg(this, data, dwTimeStamp, kind, bDiscard),
                                                IMsgQueue::MP_NORMAL);
}

// Runs on the audio decoder thread: decodes one packet, then posts the PCM directly at normal
// speed or through SoundTouch when playing faster. The m_bTempoOn and m_ftTempoSpeed values carry
// the tempo state from one packet to the next.
int CRtmpCDNPlayer::DecodeAudio(CDataPackage& data, DWORD dwTimeStamp, float ftSpeed)
{
    std::string packet = data.FlattenPackage();
    unsigned char* pcm = nullptr;
    unsigned int len = 0;
    unsigned short level = 0;
    if (!m_pAudioDecoder || packet.empty())
        return RV_OK;
    m_pAudioDecoder->Decode(reinterpret_cast<unsigned char*>(&packet[0]), static_cast<int>(packet.size()), pcm,
                            len, level);
    if (!pcm || !len)
        return RV_OK;
    // Only speeding up is supported. The test follows the decoding, so the decoder has still taken
    // in the packet.
    if (ftSpeed < 1.0f) {
        RV_LOG_ERROR_THIS("error speed ftSpeed=" << ftSpeed);
        return RV_ERROR_FAILURE;
    }
    const float change = std::abs(ftSpeed - m_ftTempoSpeed);
    // A speed within 0.001 of normal counts as normal: 1.0005 bypasses SoundTouch.
    if (ftSpeed - 1.0f < kSpeedEpsilon) {
        if (m_bTempoOn) {
            m_bTempoOn = 0;
            RV_LOG_INFO_THIS("stop speed LastSpeed=" << m_ftTempoSpeed << ",NowSpeed=" << ftSpeed);
            // Drops samples still held inside, so they do not come out when the tempo is next
            // turned on.
            m_soundTouch.clear();
        }
    } else if (!m_bTempoOn || change > kSpeedEpsilon) {
        // Reached when the tempo starts or moves by more than 0.001. Going from 1.25 to 1.5 sets
        // the processor up again, while a steady 1.5 leaves its buffered samples undisturbed.
        m_bTempoOn = 1;
        RV_LOG_INFO_THIS("start speed and change speed LastSpeed=" << m_ftTempoSpeed << ",NowSpeed=" << ftSpeed);
        m_soundTouch.clear();
        m_soundTouch.setSampleRate(m_nAudioSampleRate);
        m_soundTouch.setChannels(m_nAudioChannels);
        // SoundTouch takes the change in percent: a speed of 1.25 gives 25 and 1.5 gives 50. Pitch
        // and rate stay at 0, so speech gets faster without getting higher.
        m_soundTouch.setTempoChange(100.0 * (ftSpeed - 1.0));
        m_soundTouch.setPitchSemiTones(0);
        m_soundTouch.setRateChange(0);
        m_soundTouch.setSetting(SETTING_USE_AA_FILTER, 1);
    }
    m_ftTempoSpeed = ftSpeed;

    if (!m_bTempoOn) {
        m_pCreatorQueue->Post(new CAVCallBackMsg(m_dwGeneration, pcm, len, dwTimeStamp, TRUE, level, 0, 0),
                              IMsgQueue::MP_NORMAL);
        return RV_OK;
    }
    PostTempoPcm(pcm, len, dwTimeStamp, level);
    return RV_OK;
}

// Converts 16-bit PCM to float, runs it through SoundTouch and posts whatever comes out. One input
// packet can yield no message or several, as the processor buffers samples between calls.
void CRtmpCDNPlayer::PostTempoPcm(const BYTE* pcm, DWORD len, DWORD dwTimeStamp, WORD wLevel)
{
    const DWORD start = get_tick_count();
    const DWORD channels = m_nAudioChannels;
    // A frame here is one sample for each channel: 4096 bytes of stereo are 1024 frames. The
    // channel count must not be 0.
    const DWORD frames = len / channels / 2;
    const short* samples = reinterpret_cast<const short*>(pcm);
    // The processor works on float samples.
    m_tempoIn.resize(frames * channels);
    // Scales to the range from -1 up to just below 1, so 16384 becomes 0.5.
    for (DWORD i = 0; i < frames * channels; ++i)
        m_tempoIn[i] = samples[i] / 32768.0f;
    m_soundTouch.putSamples(m_tempoIn.data(), frames);
    m_tempoOut.resize(frames * channels);
    m_tempoPcm.resize(frames * channels);
    for (;;) {
        // Asks for no more frames than the output buffers hold; the loop fetches the rest until
        // nothing is ready.
        const DWORD got = m_soundTouch.receiveSamples(m_tempoOut.data(), frames);
        if (got == 0)
            break;
        // Without the clamp a processed value of 1.0 would become 32768, one more than a short can
        // hold.
        for (DWORD i = 0; i < got * channels; ++i)
            m_tempoPcm[i] = static_cast<short>(std::clamp(m_tempoOut[i] * 32768.0f, -32768.0f, 32767.0f));
        // The message copies the bytes, so m_tempoPcm can be refilled on the next pass. Each batch
        // carries the time stamp of the input packet.
        m_pCreatorQueue->Post(new CAVCallBackMsg(m_dwGeneration, reinterpret_cast<const BYTE*>(m_tempoPcm.data()),
                                                 got * channels * 2, dwTimeStamp, TRUE, wLevel, 0, 0),
                              IMsgQueue::MP_NORMAL);
    }
    // The unsigned difference stays right when the tick count wraps to 0 between the two readings.
    const DWORD spent = get_tick_count() - start;
    if (spent > kSlowTempoMs)
        RV_LOG_WARN_THIS("SoundTouch handle too slow,diff time =" << spent);
}

// Runs on the video decoder thread and acts on the kind: a configuration sets up the decoder, a
// marker lowers the key-frame count, and a frame is decoded unless a newer key frame has made it
// obsolete.
int CRtmpCDNPlayer::DecodeVideo(CDataPackage& data, DWORD dwTimeStamp, DWORD dwType, BOOL bDiscard)
{
    // Relies on the marker having the highest value of the kinds; one added after it would be
    // refused here.
    if (dwType > kVideoKeyMarker) {
        RV_LOG_WARN_THIS("unknow type:" << dwType);
        return RV_ERROR_FAILURE;
    }
    std::string avc = data.FlattenPackage();
    LPBYTE in = reinterpret_cast<LPBYTE>(&avc[0]);
    if (dwType == kVideoConfig) {
        int width = 0;
        int height = 0;
        m_pVideoDecoder->SetAVG(in, static_cast<DWORD>(avc.size()), width, height);
        return RV_OK;
    }
    if (dwType == kVideoKeyMarker) {
        CLockObjT<CMutexWrapper> lock(m_keyLock);
        // Undoes the increment HandleVideo made when it posted this marker. The test keeps the
        // unsigned count from wrapping below 0.
        if (m_dwHaveKey)
            --m_dwHaveKey;
        else
            RV_LOG_WARN_THIS("unexpected here");
        return RV_OK;
    }
    // Replayed frames skip the lag test, since each is needed as a reference for what follows. The
    // lock ends with this block, so HandleVideo does not wait while a picture is decoded.
    if (!bDiscard) {
        CLockObjT<CMutexWrapper> lock(m_keyLock);
        // With a key frame of time 5000 waiting, a frame of 4800 is dropped because 5000 exceeds
        // 4900, but one of 4950 is decoded. With two or more waiting, the frame is dropped
        // whatever its time.
        const bool obsolete = m_dwHaveKey > 1 || (m_dwHaveKey == 1 && m_dwHaveKeyTime != 0xFFFFFFFF &&
                                                  m_dwHaveKeyTime > dwTimeStamp + kKeyFrameLeadMs);
        if (obsolete) {
            RV_LOG_WARN_THIS("start drop " << (dwType == kVideoKey ? "K" : "P") << " frame"
                                           << " ,m_dwHaveKey=" << m_dwHaveKey << " ,dwTimeStamp=" << dwTimeStamp
                                           << " ,m_dwHaveKeyTime=" << m_dwHaveKeyTime);
            return RV_OK;
        }
    }
    LPBYTE picture = nullptr;
    DWORD pictureLen = 0;
    int width = 0;
    int height = 0;
    m_pVideoDecoder->DecodeFrame(in, static_cast<DWORD>(avc.size()), dwType == kVideoKey, picture, pictureLen, width,
                                 height);
    // A replayed frame has done its work once decoded, so its picture is not shown.
    if (bDiscard || !picture || !pictureLen)
        return RV_OK;
    m_pCreatorQueue->Post(new CAVCallBackMsg(m_dwGeneration, picture, pictureLen, dwTimeStamp, FALSE, 0,
                                             static_cast<DWORD>(width), static_cast<DWORD>(height)),
                          IMsgQueue::MP_NORMAL);
    return RV_OK;
}

// Last step of the decoded path, on the creating thread: hands the data to the sink and updates
// the delivery counts and tick.
int CRtmpCDNPlayer::CallBackAV(CDataPackage& data, DWORD dwTimeStamp, BOOL bAudio, WORD wLevel, DWORD dwWidth,
                               DWORD dwHeight)
{
    if (!m_pSink)
        return RV_ERROR_FAILURE;
    // The sink gets a pointer into this local copy, valid only during the call.
    const std::string bytes = data.FlattenPackage();
    const BYTE* p = reinterpret_cast<const BYTE*>(bytes.data());
    const DWORD len = static_cast<DWORD>(bytes.size());
    if (bAudio) {
        m_pSink->OnAudio(dwTimeStamp, p, len, wLevel);
        ++m_dwCallAudioNum;
    } else {
        m_pSink->OnVideo(dwTimeStamp, p, len, dwWidth, dwHeight, 0);
        ++m_dwCallVideoNum;
    }
    m_dwLastCallbackTick = GetMyTick();
    return RV_OK;
}

int CRtmpCDNPlayer::CloseAudio(BOOL bClose)
{
    RV_LOG_INFO_THIS("bClose=" << bClose << ", m_bNoAudio=" << int(m_bNoAudio)
                               << ", m_bIsSpeaker=" << int(m_bIsSpeaker));
    // While the user speaks, the request is ignored though RV_OK is returned;
    // StartSpeakerAudio(FALSE) later restores the state saved when speaking began.
    if (!m_bIsSpeaker)
        m_bNoAudio = bClose ? 1 : 0;
    return RV_OK;
}

// Closing starts the cache and opening replays it. Only a real change does either, so a second
// close does not throw away the frames collected since the first.
int CRtmpCDNPlayer::CloseVideo(BOOL bClose)
{
    RV_LOG_INFO_THIS("bClose=" << bClose << ", m_bNoVideo=" << int(m_bNoVideo));
    if (!m_bNoVideo && bClose) {
        m_bCacheVideo = 1;
        m_lstVideoCache.clear();
    } else if (m_bNoVideo && !bClose) {
        m_bCacheVideo = 0;
        RV_LOG_INFO_THIS("Decode cache list start,len=" << m_lstVideoCache.size());
        // The frames go out in the order they arrived, key frame first, so each finds its
        // references. In decoding mode they are posted as discarded: the decoder catches up, but
        // no old picture reaches the sink.
        for (const CachedVideo& cached : m_lstVideoCache) {
            const std::string& frame = cached.second;
            CDataPackage unit(static_cast<DWORD>(frame.size()), frame.data(), CDataPackage::DONT_DELETE,
                              static_cast<DWORD>(frame.size()));
            if (m_bPassH264)
                PassH264(cached.first, unit, m_dwVideoCacheTime);
            else if (m_pVideoDecoder)
                // The replay goes through the video thread too, so the
                // decoder is only ever driven from there.
                PostVideo(unit, m_dwVideoCacheTime, cached.first, TRUE);
        }
        m_lstVideoCache.clear();
        RV_LOG_INFO_THIS("Decode cache list end");
    }
    m_bNoVideo = bClose ? 1 : 0;
    return RV_OK;
}

// Starting to speak closes the incoming audio and flushes the buffer; stopping puts the earlier
// audio state back. Repeated calls with the same value change nothing.
int CRtmpCDNPlayer::StartSpeakerAudio(BOOL bIsSpeaker)
{
    RV_LOG_INFO_THIS("isSpeaker=" << bIsSpeaker << ", m_bIsSpeaker=" << int(m_bIsSpeaker)
                                  << ", m_bNoAudio=" << int(m_bNoAudio) << ", m_LastAudio=" << int(m_LastAudio));
    if (!m_bIsSpeaker && bIsSpeaker) {
        // Must be saved before m_bNoAudio is forced to 1, or the earlier choice would be lost.
        m_LastAudio = m_bNoAudio;
        m_bIsSpeaker = 1;
        m_bNoAudio = 1;
        std::list<CBufferData> buffered;
        // The swap empties the member list before any unit is handled, so the loop works on a list
        // of its own.
        buffered.swap(m_lstBuffer);
        for (CBufferData& unit : buffered) {
            // Buffered video is released at once, whereas buffered audio is dropped, as audio is
            // now closed.
            if (!unit.m_bAudio && unit.m_pPackage)
                HandleAVData_i(*unit.m_pPackage, FALSE, unit.m_dwTime);
        }
        if (m_bBufferingNotified)
            SetBuffering(FALSE);
    } else if (m_bIsSpeaker && !bIsSpeaker) {
        m_bIsSpeaker = 0;
        m_bNoAudio = m_LastAudio;
        m_dwLastCallbackTick = GetMyTick();
    }
    return RV_OK;
}

int CRtmpCDNPlayer::GetAudioType(BYTE& bAac)
{
    RV_LOG_INFO_THIS("m_playstatus_rtmp=" << m_playstatus_rtmp << ", m_soundType=" << m_soundType);
    if (m_playstatus_rtmp != kRtmpPlaying)
        return RV_ERROR_FAILURE;
    // These are the FLV sound format numbers, 11 for Speex and 10 for AAC. Any other format, MP3
    // included, is reported as a failure and leaves bAac unset.
    if (m_soundType == 11) {
        bAac = 0;
        return RV_OK;
    }
    if (m_soundType == 10) {
        bAac = 1;
        return RV_OK;
    }
    return RV_ERROR_FAILURE;
}
