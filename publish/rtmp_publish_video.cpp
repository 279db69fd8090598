// The speaker's video send path: raw pictures are queued on the camera
// thread, encoded on the "Video" thread and sent in RTP framing on the
// constructing thread; pre-encoded H.264 is split into NAL units on the
// camera thread and goes the same way to the constructing thread, so that
// only that thread touches the session and the send backlog.
#include "base/log_wrapper.h"
#include "base/msg.h"
#include "base/msg_queue.h"
#include "base/thread_wrapper.h"
#include "base/tick.h"
#include "media/codec/i420_packing.h"
#include "media/codec/uni_video_enecoder.h"
#include "publish/annexb_nalu.h"
#include "publish/rtmp_publish.h"
#include "publish/rtp_media_framing.h"

namespace {

// Checked only when a raw picture arrives. With the last forced key at tick 1000, a picture at
// 5900 is coded normally and one at 6000 forces a key.
constexpr DWORD kForceKeyIntervalMs = 5000;
// While m_dwLastForceKeyTime holds this value, the next raw picture forces a key whatever the
// clock says.
constexpr DWORD kNoForcedKey = 0xFFFFFFFF;
// The results of EncodeFrame that count as success. Both key kinds are handled alike, and any
// other value is treated as a failed encode.
constexpr int kFrameKeyFirst = 1;
constexpr int kFrameKeySecond = 2;
constexpr int kFrameInter = 3;

// Letters for the log line about a discarded backlog: a configuration, a key frame and two inter
// frames read CKPP.
char KindLetter(AVCPackageType type)
{
    return type == AVC_PACKAGE_CONFIG ? 'C' : type == AVC_PACKAGE_KEY_FRAME ? 'K' : 'P';
}

} // namespace

// Encodes the next queued picture, on the "Video" thread.
class CRtmpPublish::CVideoMsg : public IMsg
{
public:
    explicit CVideoMsg(Anchor anchor) : m_anchor(std::move(anchor)) {}

    int OnMsgHandled() override
    {
        // The pointer is loaded when the message runs, not when it was posted, so a null stored in
        // between, or a status that has left PLAY, ends the work here.
        CRtmpPublish* publish = m_anchor ? m_anchor->load() : nullptr;
        if (!publish || publish->m_publishstatus != PUBLISH_STATUS_PLAY) {
            return RV_ERROR_FAILURE;
        }
        // One message takes at most one picture, which is why SendVideo posts a message for each
        // picture it queues.
        return publish->EncodeAndPostVideo(m_anchor);
    }

private:
    Anchor m_anchor;
};

// Sends one unit, on the constructing thread.
class CRtmpPublish::CVideoSendMsg : public IMsg
{
public:
    CVideoSendMsg(Anchor anchor, std::string unit, DWORD time, DWORD width, DWORD height, AVCPackageType type)
        : m_anchor(std::move(anchor)), m_unit(std::move(unit)), m_time(time), m_width(width), m_height(height),
          m_type(type)
    {
    }

    int OnMsgHandled() override
    {
        CRtmpPublish* publish = m_anchor ? m_anchor->load() : nullptr;
        if (!publish || publish->m_publishstatus != PUBLISH_STATUS_PLAY) {
            return RV_ERROR_FAILURE;
        }
        // ParseNal posts whatever the converter hands it without testing for emptiness, so an
        // empty unit is skipped here and is not an error.
        if (!m_unit.empty()) {
            publish->SendVideoPackage(m_unit, m_time, m_width, m_height, m_type);
        }
        return RV_OK;
    }

private:
    Anchor m_anchor;
    std::string m_unit;
    // The tick at which the unit was posted, so time spent waiting in the owner's queue does not
    // shift its media time.
    DWORD m_time;
    DWORD m_width;
    DWORD m_height;
    AVCPackageType m_type;
};

// Tells the sink that the encoder refused the pictures' size, on the
// constructing thread.
class CRtmpPublish::CVideoRefusedMsg : public IMsg
{
public:
    explicit CVideoRefusedMsg(Anchor anchor) : m_anchor(std::move(anchor)) {}

    int OnMsgHandled() override
    {
        CRtmpPublish* publish = m_anchor ? m_anchor->load() : nullptr;
        if (!publish || publish->m_publishstatus != PUBLISH_STATUS_PLAY) {
            return RV_ERROR_FAILURE;
        }
        publish->ReportVideoRefused();
        return RV_OK;
    }

private:
    Anchor m_anchor;
};

// Takes one of two paths. H.264 input is split by ParseNal within the call; a raw picture is
// copied into m_videoEncodeList and a message is posted to the video thread. For a raw picture
// RV_OK therefore means queued, not encoded or sent.
int CRtmpPublish::SendVideo(const BYTE* data, DWORD dwLen, DWORD dwWidth, DWORD dwHigh)
{
    // Held for the whole call, so two callers cannot interleave inside the H.264 converter or both
    // decide to force a key for the same interval.
    std::lock_guard<std::mutex> lock(m_captureMutex);
    if (m_publishstatus != PUBLISH_STATUS_PLAY) {
        RV_LOG_ERROR_THIS("Status is error :not PUBLISH_STATUS_PLAY,m_publishstatus=" << m_publishstatus);
        return RV_ERROR_FAILURE;
    }
    if (!m_bIsPublishVideo) {
        RV_LOG_ERROR_THIS("can't publish video m_bIsPublishVideo=" << int(m_bIsPublishVideo)
                          << ", m_bIsPublishAudio=" << int(m_bIsPublishAudio));
        return RV_ERROR_FAILURE;
    }
    // A raw picture without area goes on to the encoder, which refuses its
    // size like any other it cannot code: the sink hears of it.
    const bool raw = m_VideoTypeSend != kVideoRawTypeH264;
    const bool noArea = raw && (dwWidth == 0 || dwHigh == 0);
    if (!noArea && (!data || dwLen == 0)) {
        RV_LOG_ERROR_THIS("error parament1 dwLen=" << dwLen << ", dwWidth=" << dwWidth << ", dwHigh=" << dwHigh);
        return RV_ERROR_FAILURE;
    }
    if (!raw) {
        ParseNal(data, dwLen, dwWidth, dwHigh);
        return RV_OK;
    }
    // This is the colour format OpenVideoEncoder passes to Init. With -1 there is none to give it,
    // so the picture is turned away before it takes up room in the queue.
    if (m_nEncodeColorFormat == -1) {
        RV_LOG_ERROR_THIS("error parament2 dwLen=" << dwLen << ", dwWidth=" << dwWidth << ", dwHigh=" << dwHigh
                          << ", m_VideoTypeSend=" << m_VideoTypeSend);
        return RV_ERROR_FAILURE;
    }
    const DWORD now = get_tick_count();
    const DWORD last = m_dwLastForceKeyTime;
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF00 to 0x1300
    // it gives 0x1400, which is 5120 ms, so a key is due.
    const bool forceKey = last == kNoForcedKey || now - last >= kForceKeyIntervalMs;
    if (forceKey) {
        RV_LOG_INFO_THIS("force key dwCurrentTime=" << now << ", m_dwLastForceKeyTime=" << last);
        m_dwLastForceKeyTime = now;
    }
    // Filled under the lock but logged after it is released, so that logging does not hold up the
    // video thread.
    std::string dropped;
    {
        CLockObjT<CMutexWrapper> guard(m_videoEncodeMutex);
        // A key frame does not depend on earlier pictures, so those still waiting can go. This
        // also bounds the queue when encoding is slower than capture, since it is emptied at each
        // forced key.
        if (forceKey) {
            for (const CVideoData_Endoce& queued : m_videoEncodeList) {
                dropped += queued.bForceKey ? 'K' : 'P';
            }
            m_videoEncodeList.clear();
        }
        // The bytes are copied because the encoding happens later on another thread. A picture
        // without area is queued with no bytes, as only its size matters for the refusal.
        m_videoEncodeList.push_back(CVideoData_Endoce{
            forceKey, dwWidth, dwHigh, noArea ? std::string() : std::string(reinterpret_cast<const char*>(data), dwLen)});
    }
    if (!dropped.empty()) {
        RV_LOG_WARN_THIS("delete frame list=[" << dropped << "], len=" << dropped.size());
    }
    // Posted after the picture is in the list; the other way round, the video thread could find
    // the list empty and leave the picture behind.
    m_pVideoThread->GetMsgQueue()->Post(new CVideoMsg(m_anchor), IMsgQueue::MP_NORMAL);
    ++m_dwGetVideoNum;
    return RV_OK;
}

// The converter calls the lambda for each unit it finds. Frames are dropped until a configuration
// is known, because a receiver could not decode them, and a configuration is sent on only when it
// differs from the last one.
int CRtmpPublish::ParseNal(const BYTE* data, DWORD dwLen, DWORD dwWidth, DWORD dwHigh)
{
    return TransferAnnexB(m_h264Converter, data, dwLen, [&](AVCPackageType type, std::string bytes) {
        // Guards m_strAvcConfig, which EncodeAndPostVideo also reads and replaces under this lock.
        CLockObjT<CMutexWrapper> guard(m_videoEncodeMutex);
        if (type != AVC_PACKAGE_CONFIG) {
            ++m_dwGetVideoNum;
            if (m_strAvcConfig.empty()) {
                RV_LOG_WARN_THIS("frame type=" << type << " but avcconfig is null and wait...");
                return;
            }
            PostVideoUnit(m_anchor, std::move(bytes), dwWidth, dwHigh, type);
        } else if (bytes != m_strAvcConfig) {
            // The copy must be taken before the move two lines down, which gives the bytes away.
            m_strAvcConfig = bytes;
            RV_LOG_INFO_THIS("Send Video AVCConfig len=" << bytes.size());
            PostVideoUnit(m_anchor, std::move(bytes), dwWidth, dwHigh, type);
        }
    });
}

// Keeps the encoder while the picture size stays the same and replaces it when the size changes.
// After a failure m_pVideoEncoder is null, so the next picture tries to open one again even if its
// size matches the recorded one.
bool CRtmpPublish::OpenVideoEncoder(DWORD dwWidth, DWORD dwHeight)
{
    if (m_pVideoEncoder && dwWidth == m_dwEncodeWidth && dwHeight == m_dwEncodeHeight) {
        return true;
    }
    DestroyUniH264Enecode(m_pVideoEncoder);
    m_pVideoEncoder = CreateUniH264Enecode();
    if (!m_pVideoEncoder) {
        RV_LOG_ERROR_THIS("CreateUniH264Enecode fail");
        return false;
    }
    if (m_pVideoEncoder->Init(static_cast<int>(dwWidth), static_cast<int>(dwHeight), static_cast<int>(m_dwRealFps),
                              m_nEncodeColorFormat, 0) != RV_OK) {
        RV_LOG_ERROR_THIS("VideoEncoder Init fail");
        DestroyUniH264Enecode(m_pVideoEncoder);
        // Without this the next call would work with an encoder that has been destroyed.
        m_pVideoEncoder = nullptr;
        return false;
    }
    m_dwEncodeWidth = dwWidth;
    m_dwEncodeHeight = dwHeight;
    // Once some size has been accepted, an earlier refused size is reported again if it comes
    // back.
    m_refusedSize.reset();
    // A new encoder has no earlier picture to refer to, so its stream starts with a key frame.
    // EncodeAndPostVideo relies on this and does not force a second one.
    m_pVideoEncoder->ForceKey();
    return true;
}

void CRtmpPublish::PostVideoRefused(const Anchor& anchor, DWORD dwWidth, DWORD dwHeight)
{
    // Every picture of the size tries again: the sink hears of the size once.
    const std::pair<DWORD, DWORD> size(dwWidth, dwHeight);
    // An empty m_refusedSize equals no size, so the first refusal is posted. For pictures of 0x0,
    // 0x0, 1x1 and 0x0, all refused, the sink is told three times.
    if (m_refusedSize == size) {
        return;
    }
    m_refusedSize = size;
    m_pOwnerQueue->Post(new CVideoRefusedMsg(anchor), IMsgQueue::MP_NORMAL);
}

// Straight to the sink, past a registered facade: the facade would take the
// result for a failed start and start the speaker again, which refuses the
// same pictures again, and the application would never learn why.
void CRtmpPublish::ReportVideoRefused()
{
    RV_LOG_ERROR_THIS("no video encoder for the pictures' size");
    if (m_pSink) {
        m_pSink->OnPublishInit(RET_PLAY_FAILED, m_bIsAac);
    }
}

// Takes one picture from the queue, opens an encoder for its size, encodes, and posts the results
// to the owner's queue. The configuration is posted ahead of the key frame that needs it.
int CRtmpPublish::EncodeAndPostVideo(const Anchor& anchor)
{
    CVideoData_Endoce picture;
    {
        // Held only while the picture is taken out, so SendVideo can go on queueing during the
        // slow encoding.
        CLockObjT<CMutexWrapper> guard(m_videoEncodeMutex);
        // Normal after a forced key, which clears pictures but not their messages. Three pictures
        // replaced by one leave four messages for a single picture.
        if (m_videoEncodeList.empty()) {
            return RV_OK;
        }
        picture = std::move(m_videoEncodeList.front());
        m_videoEncodeList.pop_front();
    }
    // Must be worked out before OpenVideoEncoder, which overwrites the recorded size.
    const bool fresh = !m_pVideoEncoder || picture.dwWidth != m_dwEncodeWidth || picture.dwHeight != m_dwEncodeHeight;
    if (!OpenVideoEncoder(picture.dwWidth, picture.dwHeight)) {
        PostVideoRefused(anchor, picture.dwWidth, picture.dwHeight);
        return RV_ERROR_FAILURE;
    }
    if (picture.bForceKey && !fresh) {
        m_pVideoEncoder->ForceKey();
    }
    LPBYTE out = nullptr;
    DWORD outLen = 0;
    // Used only in the log line below; the time that travels with the unit is taken in
    // PostVideoUnit.
    DWORD outTime = get_tick_count();
    const int kind = m_pVideoEncoder->EncodeFrame(reinterpret_cast<LPBYTE>(&picture.picture[0]),
                                                  static_cast<DWORD>(picture.picture.size()),
                                                  static_cast<int>(picture.dwWidth),
                                                  static_cast<int>(picture.dwHeight), out, outLen, outTime);
    picture.picture.clear();
    if (kind == kFrameKeyFirst || kind == kFrameKeySecond) {
        LPBYTE record = nullptr;
        DWORD recordLen = 0;
        if (m_pVideoEncoder->GetAvgData(record, recordLen) != RV_OK) {
            RV_LOG_WARN_THIS("GetAvgData fail");
        }
        // An empty record is remembered but not sent. The next good record then counts as a change
        // and goes out again, even if it equals the one sent before.
        const std::string config = record ? std::string(reinterpret_cast<const char*>(record), recordLen) : "";
        // The lock covers both comparing and replacing m_strAvcConfig, so that ParseNal cannot
        // change it in between.
        CLockObjT<CMutexWrapper> guard(m_videoEncodeMutex);
        if (config != m_strAvcConfig) {
            m_strAvcConfig = config;
            RV_LOG_INFO_THIS("Send Video AVCConfig len=" << config.size());
            // Announced at the size the stream is coded at.
            if (!config.empty()) {
                PostVideoUnit(anchor, config, static_cast<DWORD>(CodedSpan(static_cast<int>(picture.dwWidth))),
                              static_cast<DWORD>(CodedSpan(static_cast<int>(picture.dwHeight))), AVC_PACKAGE_CONFIG);
            }
        }
    } else if (kind != kFrameInter) {
        RV_LOG_WARN_THIS("EncodeFrame ret=" << kind << ", dwOutLen=" << outLen << ", dwTimeStamp=" << outTime);
        return RV_ERROR_FAILURE;
    }
    // The encoder can report success without output, and then nothing is posted. The output is
    // copied because the send runs later, on another thread.
    if (out && outLen > 0) {
        PostVideoUnit(anchor, std::string(reinterpret_cast<const char*>(out), outLen), picture.dwWidth,
                      picture.dwHeight, kind == kFrameInter ? AVC_PACKAGE_FRAME : AVC_PACKAGE_KEY_FRAME);
    }
    return RV_OK;
}

// Called on the video thread and on the camera thread. Configurations and frames share one queue
// and one priority, since a configuration has to reach the session before the frames that depend
// on it.
void CRtmpPublish::PostVideoUnit(const Anchor& anchor, std::string unit, DWORD dwWidth, DWORD dwHigh,
                                 AVCPackageType type)
{
    m_pOwnerQueue->Post(new CVideoSendMsg(anchor, std::move(unit), get_tick_count(), dwWidth, dwHigh, type),
                        IMsgQueue::MP_NORMAL);
}

// Builds the message body and sends it at once if nothing is waiting. Otherwise the body joins the
// end of m_videoSendList, which is then sent from the front, so units keep their order. A backlog
// is tried again only when the next unit comes.
void CRtmpPublish::SendVideoPackage(const std::string& unit, DWORD dwTime, DWORD dwWidth, DWORD dwHigh,
                                    AVCPackageType type)
{
    // Left before the sequence number advances, so units without a session leave no gap in the
    // numbering.
    if (!m_pSession) {
        return;
    }
    const DWORD mediaTime = MediaTime(dwTime);
    const DWORD ssrc = static_cast<DWORD>(m_llUserID);
    // Only frames use up a sequence number. A frame later discarded from the backlog has already
    // used its own, so the receiver sees a gap there.
    std::string body =
        type == AVC_PACKAGE_CONFIG
            ? BuildVideoConfigMessage(dwWidth, dwHigh, m_dwRealFps, unit)
            : BuildVideoFrameMessage(type == AVC_PACKAGE_KEY_FRAME, m_dwVideoSeq++, mediaTime, ssrc,
                                     reinterpret_cast<const BYTE*>(unit.data()), static_cast<DWORD>(unit.size()));
    if (m_videoSendList.empty()) {
        const int rv = SendToSession(body, mediaTime, FALSE);
        if (rv == RV_OK) {
            ++m_dwSendVideoNum;
            return;
        }
        m_videoSendList.push_back(CVideoData_Send{type, std::move(body)});
        RV_LOG_WARN_THIS("send fail and append to list 1 size=" << m_videoSendList.size() << ",rv=" << rv);
        return;
    }
    // A key frame makes the waiting frames needless, but it may still need the newest
    // configuration. A backlog of C1 P P C2 P shrinks to C2, and the key frame is then added
    // behind it.
    if (type == AVC_PACKAGE_KEY_FRAME) {
        std::string dropped;
        std::list<CVideoData_Send> kept;
        for (CVideoData_Send& queued : m_videoSendList) {
            dropped += KindLetter(queued.type);
            if (queued.type == AVC_PACKAGE_CONFIG) {
                // A later configuration replaces an earlier one, so at most one is kept.
                kept.clear();
                kept.push_back(std::move(queued));
            }
        }
        if (!dropped.empty()) {
            RV_LOG_WARN_THIS("delete frame list=[" << dropped << "], len=" << dropped.size());
        }
        m_videoSendList.swap(kept);
    }
    m_videoSendList.push_back(CVideoData_Send{type, std::move(body)});
    while (!m_videoSendList.empty()) {
        // Bodies that waited are sent under the current unit's time; a frame's own media time was
        // written into its body when it was built.
        const int rv = SendToSession(m_videoSendList.front().body, mediaTime, FALSE);
        // The refused body stays at the front, so nothing behind it can overtake it.
        if (rv != RV_OK) {
            RV_LOG_WARN_THIS("send fail and append to list 2 size=" << m_videoSendList.size() << ",rv=" << rv);
            return;
        }
        m_videoSendList.pop_front();
        ++m_dwSendVideoNum;
    }
}
