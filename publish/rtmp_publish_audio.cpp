// The speaker's audio send path: microphone PCM is cut into encoder frames
// on the capture thread, encoded on the "Audio" thread and sent in RTP
// framing on the constructing thread.
#include "base/log_wrapper.h"
#include "base/msg.h"
#include "base/msg_queue.h"
#include "base/thread_wrapper.h"
#include "base/tick.h"
#include "media/codec/audio_encoder.h"
#include "media/codec/audio_resample.h"
#include "publish/adts_frame.h"
#include "publish/rtmp_publish.h"
#include "publish/rtp_media_framing.h"

namespace {

// AAC goes out at 44100 Hz stereo; Speex at the microphone's 16000 Hz mono
// in blocks of three 20-ms frames.
constexpr unsigned int kAacSampleRate = 44100;
constexpr int kAacChannels = 2;
constexpr unsigned int kMicSampleRate = 16000;
// In bytes: 16000 samples of 2 bytes over 60 ms make 1920.
constexpr DWORD kSpeexFrameLen = 1920;
constexpr int kSampleFormatS16 = 1;

} // namespace

// Kind 0 runs on the "Audio" thread, kind 1 on the constructing thread.
class CRtmpPublish::CAudioMsg : public IMsg
{
public:
    enum Kind { kEncode = 0, kSend = 1 };

    CAudioMsg(Anchor anchor, int kind, std::string data, DWORD level = 0)
        : m_anchor(std::move(anchor)), m_kind(kind), m_data(std::move(data)), m_level(level)
    {
    }

    int OnMsgHandled() override
    {
        // Null once Stop has run. A non-null pointer stays usable for the whole call: Stop joins
        // the "Audio" thread before it frees what kEncode uses, and kSend runs on the same thread
        // as Stop. Outside PLAY, for example while reconnecting, messages are dropped.
        CRtmpPublish* publish = m_anchor ? m_anchor->load() : nullptr;
        if (!publish || publish->m_publishstatus != PUBLISH_STATUS_PLAY) {
            return RV_ERROR_FAILURE;
        }
        if (m_kind == kEncode) {
            publish->EncodeAndPostAudio(m_data, m_anchor);
        } else if (m_kind == kSend) {
            publish->SendAudioPackage(reinterpret_cast<const BYTE*>(m_data.data()),
                                      static_cast<DWORD>(m_data.size()), static_cast<WORD>(m_level));
        } else {
            RV_LOG_WARN("unknow type" << m_kind);
        }
        return RV_OK;
    }

private:
    // Shared with the publisher, so the cell can still be read when the publisher itself is gone.
    Anchor m_anchor;
    int m_kind;
    std::string m_data;
    DWORD m_level;
};

// Runs within SendAudio under m_captureMutex, before the first frame is posted, so the "Audio"
// thread finds the encoder ready. Only AAC gets a resampler, and its presence is what tells
// SendAudio to convert.
int CRtmpPublish::CreateAudioEncoder()
{
    if (m_bIsAac) {
        m_pAudioEncoder = CreateAudioEncode(true, kAacSampleRate, 16, kAacChannels);
        m_pAudioResample = CreateAudioResample();
        if (m_pAudioResample &&
            m_pAudioResample->Init(kAacChannels, kSampleFormatS16, kAacSampleRate, 1, kSampleFormatS16,
                                   kMicSampleRate) != RV_OK) {
            DestoryAudioResample(m_pAudioResample);
            m_pAudioResample = nullptr;
        }
        m_dwAudioFrameLen = m_pAudioEncoder ? m_pAudioEncoder->GetFrameSize() : 0;
        // A frame length of 0 must not get through: the loop in SendAudio would then cut empty
        // frames without end.
        if (!m_pAudioResample || m_dwAudioFrameLen == 0) {
            DestroyAudioEncode(m_pAudioEncoder);
            m_pAudioEncoder = nullptr;
        }
    } else {
        m_pAudioEncoder = CreateAudioEncode(false, kMicSampleRate, 16, 1);
        m_dwAudioFrameLen = kSpeexFrameLen;
    }
    if (!m_pAudioEncoder) {
        RV_LOG_ERROR_THIS("CreateAudioEncode error ");
        return RV_ERROR_FAILURE;
    }
    return RV_OK;
}

int CRtmpPublish::SendAudio(const BYTE* data, DWORD dwLen)
{
    std::lock_guard<std::mutex> lock(m_captureMutex);
    if (m_publishstatus != PUBLISH_STATUS_PLAY) {
        RV_LOG_ERROR_THIS("Status is error :not PUBLISH_STATUS_PLAY,m_publishstatus=" << m_publishstatus);
        return RV_ERROR_FAILURE;
    }
    if (!m_bIsPublishAudio) {
        RV_LOG_ERROR_THIS("can't publish audio m_bIsPublishAudio=" << int(m_bIsPublishAudio)
                          << ", m_bIsPublishVideo=" << int(m_bIsPublishVideo));
        return RV_ERROR_FAILURE;
    }
    if (!data || dwLen == 0) {
        RV_LOG_ERROR_THIS("parameter error data=" << static_cast<const void*>(data) << ", dwLen=" << dwLen);
        return RV_ERROR_FAILURE;
    }
    if (!m_pAudioEncoder && CreateAudioEncoder() != RV_OK) {
        return RV_ERROR_FAILURE;
    }
    if (m_pAudioResample) {
        unsigned char* out = nullptr;
        int outLen = 0;
        const int rv = m_pAudioResample->ReSample(const_cast<BYTE*>(data), static_cast<int>(dwLen), out, outLen);
        if (rv != RV_OK) {
            RV_LOG_ERROR_THIS("resample error: " << rv);
            return rv;
        }
        if (out && outLen > 0) {
            m_strPcmBuffer.append(reinterpret_cast<const char*>(out), static_cast<size_t>(outLen));
        }
    } else {
        m_strPcmBuffer.append(reinterpret_cast<const char*>(data), dwLen);
    }
    // Only whole frames are posted and the rest waits for the next call. With Speex and 700 bytes
    // per call, the third call reaches 2100, posts 1920 and keeps 180.
    while (m_strPcmBuffer.size() >= m_dwAudioFrameLen) {
        auto* msg = new CAudioMsg(m_anchor, CAudioMsg::kEncode, m_strPcmBuffer.substr(0, m_dwAudioFrameLen));
        m_strPcmBuffer.erase(0, m_dwAudioFrameLen);
        m_pAudioThread->GetMsgQueue()->Post(msg, IMsgQueue::MP_NORMAL);
        ++m_dwGetAudioNum;
    }
    return RV_OK;
}

// Each frame is copied into its own message, because that message is handled later on another
// thread while the encoder goes on to the next block.
int CRtmpPublish::EncodeAndPostAudio(const std::string& pcm, const Anchor& anchor)
{
    if (!m_pAudioEncoder) {
        return RV_ERROR_FAILURE;
    }
    unsigned char* out = nullptr;
    unsigned int outLen = 0;
    const int rv = m_pAudioEncoder->EncodeFrame(reinterpret_cast<unsigned char*>(const_cast<char*>(pcm.data())),
                                                static_cast<unsigned int>(pcm.size()), out, outLen);
    if (rv != RV_OK || !out || outLen == 0) {
        RV_LOG_ERROR_THIS("EncodeFrame fail,ret=" << rv << " in len=" << pcm.size() << " out len=" << outLen);
        return RV_ERROR_FAILURE;
    }
    // Measured on the PCM as encoded, after any resampling. It travels with each packet and is
    // also what GetCurrentAudioLevel returns.
    const int level = CodecUtil::GetLevelBySample(pcm.data(), static_cast<int>(pcm.size()));
    m_wAudioLevel = static_cast<WORD>(level);
    // The AAC encoder may hand out several ADTS frames at once: one message each.
    for (DWORD pos = 0; pos < outLen;) {
        DWORD frame = outLen - pos;
        if (m_bIsAac) {
            frame = AdtsFrameLength(out + pos, outLen - pos);
            // Without a frame length the position could not advance, so the rest of the output is
            // dropped; frames before it are already posted. Output of 700 bytes with frames of 300
            // and 400 gives two messages, at 0 and 300.
            if (frame == 0) {
                break;
            }
        }
        m_pOwnerQueue->Post(new CAudioMsg(anchor, CAudioMsg::kSend,
                                          std::string(reinterpret_cast<const char*>(out + pos), frame),
                                          static_cast<DWORD>(level)),
                            IMsgQueue::MP_NORMAL);
        pos += frame;
    }
    return RV_OK;
}

void CRtmpPublish::SendAudioPackage(const BYTE* data, DWORD dwLen, WORD level)
{
    if (!m_pSession) {
        return;
    }
    RtpAudioFields fields;
    fields.bIsAac = m_bIsAac != 0;
    // The number is used up even if the packet is later thrown away, which leaves a gap in the
    // sequence.
    fields.dwSequence = m_dwAudioSeq++;
    fields.dwMediaTime = MediaTime(get_tick_count());
    // Keeps the low 32 bits of the user id: 4294967297 becomes 1.
    fields.dwSsrc = static_cast<DWORD>(m_llUserID);
    fields.wLevel = level;
    std::string body = BuildAudioMessage(fields, data, dwLen);
    // Direct sending is for an empty backlog only; otherwise this packet would overtake older
    // ones.
    if (m_audioSendBuffer.empty()) {
        if (SendToSession(body, fields.dwMediaTime, TRUE) == RV_OK) {
            ++m_dwSendAudioNum;
        } else {
            m_audioSendBuffer.push_back(std::move(body));
        }
        return;
    }
    // The backlog drains oldest first and stops at the first refusal, to be tried again with the
    // next packet. The bodies were framed when they were queued, while the session gets the
    // current media time for all of them.
    m_audioSendBuffer.push_back(std::move(body));
    while (!m_audioSendBuffer.empty()) {
        if (SendToSession(m_audioSendBuffer.front(), fields.dwMediaTime, TRUE) != RV_OK) {
            // Trimmed only after a refusal, from the oldest end: a backlog of 10 plus this packet
            // makes 11, so one is dropped.
            while (m_audioSendBuffer.size() > m_dwMaxAudioSendBuffer) {
                m_audioSendBuffer.pop_front();
            }
            return;
        }
        m_audioSendBuffer.pop_front();
        ++m_dwSendAudioNum;
    }
}
