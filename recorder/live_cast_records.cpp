// What the relay client makes of the session's messages and of the fetched
// document pages: one playback record per message, time-stamped on the
// session clock, with a flood check that silences a runaway session.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/log_wrapper.h"
#include "base/util_api.h"
#include "base/xml.h"
#include "media/codec/adts_util.h"
#include "recorder/doc_request_mgr.h"
#include "recorder/live_cast.h"
#include "recorder/relay_xml.h"
#include "rtmp/amf/amf_number.h"
#include "rtmp/amf/amf_string.h"
#include "rtmp/pdu/rtmp_notify.h"

using MorvexLibrary::TiXmlDocument;
using MorvexLibrary::TiXmlElement;

namespace {

constexpr DWORD kNoTime = 0xFFFFFFFF;
constexpr DWORD kNoPage = 0xFFFFFFFF;
// An increment this large is worth a log line.
constexpr DWORD kLargeIncrement = 5000;
// How far a record may run ahead of the conference time.
constexpr DWORD kMaxAhead = 10000;
constexpr DWORD kPlayGrace = 30000;
constexpr DWORD kCountWindow = 10000;
// The limits apply to one counting window. 600 packets already reach theirs, while the other three
// must be exceeded.
constexpr DWORD kMaxPackets = 600;
constexpr DWORD kMaxAudio = 300;
constexpr DWORD kMaxAnnos = 500;
constexpr DWORD kMaxClicks = 100;
constexpr DWORD kVideoSizeFps = 15;
constexpr DWORD kVideoHeaderLen = 5;
constexpr size_t kAACConfigLen = 5;
constexpr BYTE kAACSequenceHeader = 0;
constexpr BYTE kAVCSequenceHeader = 0;

// Parameter index of a notify as a 32-bit number; false when it is missing,
// of another type or out of range.
bool NumberAt(const CRtmpNotify& notify, DWORD index, DWORD& value)
{
    const CAmfType* param = notify.GetValue(index);
    if (param == nullptr || param->GetType() != AMF_NUMBER)
        return false;
    const double number = static_cast<const CAmfNumber*>(param)->GetValue();
    // Converting a double outside the range of DWORD is undefined in C++, so NaN, infinity,
    // negative and larger numbers are refused first. A fraction is cut off: 3.7 becomes 3.
    if (!std::isfinite(number) || number < 0 || number > 4294967295.0)
        return false;
    value = static_cast<DWORD>(number);
    return true;
}

bool StringAt(const CRtmpNotify& notify, DWORD index, std::string& value)
{
    const CAmfString* param = dynamic_cast<const CAmfString*>(notify.GetValue(index));
    if (param == nullptr)
        return false;
    value = param->GetValue();
    return true;
}

// Ticks compared across the 32-bit wrap.
bool Reached(DWORD now, DWORD when)
{
    // The unsigned difference is read as signed: now 5 and when 0xFFFFFFFB differ by 10, so the
    // moment has passed. The two must lie less than 2^31 ticks apart.
    return static_cast<int32_t>(now - when) >= 0;
}

}  // namespace

// Uses m_pSink unchecked, so callers have to rule out null first, as Gated or their own test does.
void CLiveCast::Deliver(CFlvData&& data)
{
    std::list<CFlvData> records;
    records.push_back(std::move(data));
    m_pSink->OnPackage(records);
}

// Events are stamped with the newest audio or video time rather than one of their own, so they
// line up with the media.
void CLiveCast::DeliverEvent(const CDataInfo& info)
{
    Deliver(CFlvData(&info, m_dwLastAVTime));
}

void CLiveCast::ResetCounters()
{
    m_dwPacketNum = m_dwAudioNum = m_dwVideoNum = m_dwClickNum = m_dwAnnoNum = 0;
    m_dwCountStartTick = Now();
}

void CLiveCast::OnConnect(int nResult)
{
    RV_LOG_INFO_THIS("CLiveCast::OnConnectnResult=" << nResult);
    if (nResult != RV_OK) {
        PingAlb();
        return;
    }
    m_pSession->Play("1.flv");
}

void CLiveCast::OnPlay(int nResult)
{
    RV_LOG_INFO_THIS("CLiveCast::OnPlay,nResult=" << nResult);
    if (nResult != RV_OK) {
        PingAlb();
        return;
    }
    // Until this tick CheckOK lets a session pass that is over its limits.
    m_dwPlayGraceTime = Now() + kPlayGrace;
}

void CLiveCast::OnPublish(int, const std::string&)
{
    RV_ASSERT_FAILED("FALSE");
}

// Sets the status without SetStatus, so the sink hears OnStop but not OnStatus. From then on Gated
// drops audio, video, annotations and notifies until the status changes.
void CLiveCast::OnStop(int)
{
    if (m_pSink != nullptr)
        m_pSink->OnStop(0);
    m_nStatus = kStatusStopped;
}

void CLiveCast::OnBroadcastStatus(DWORD dwStatus)
{
    RV_LOG_INFO_THIS("CLiveCast::OnBroadcastStatus,dwStatus=" << dwStatus);
    if (dwStatus == kStatusBroadcastStopped)
        SetStatus(kStatusBroadcastStopped);
    else if (m_nStatus != kStatusLive)
        SetStatus(kStatusLive);
}

void CLiveCast::OnVideoSize(DWORD dwWidth, DWORD dwHeight)
{
    RV_LOG_INFO_THIS("CLiveCast::OnVideoSize,dwWidth=" << dwWidth << ",dwHeight=" << dwHeight);
    if (m_pSink == nullptr)
        return;
    CASStartData size;
    size.m_dwType = DATA_VIDEO_PARAM;
    size.m_dwWidth = dwWidth;
    size.m_dwHeight = dwHeight;
    size.m_dwFps = kVideoSizeFps;
    DeliverEvent(size);
}

// dwTimeStamp is the step since the stream's previous packet, so the steps are summed per stream.
// The sum plus m_dwInitTime is the record time, which is held back if it runs too far ahead of
// real time.
void CLiveCast::OnRecvAVData(CDataPackage& data, BOOL bAudio, DWORD dwTimeStamp)
{
    if (Gated())
        return;
    ++m_dwPacketNum;
    if (!CheckOK())
        return;
    const DWORD dwOld = dwTimeStamp;
    bool bLog = dwTimeStamp >= kLargeIncrement;
    DWORD& streamTime = bAudio ? m_dwAudioTimeStamp : m_dwVideoTimeStamp;
    const DWORD otherTime = bAudio ? m_dwVideoTimeStamp : m_dwAudioTimeStamp;
    ++(bAudio ? m_dwAudioNum : m_dwVideoNum);
    // Starts a stream's clock. If audio opens the session it starts at 0, and a step of 20 takes
    // it to 20; a first video packet of 40 then starts at 40, as its time is taken as it stands.
    if (streamTime == kNoTime)
        streamTime = otherTime == kNoTime ? 0 : dwTimeStamp;
    else
        streamTime += dwTimeStamp;

    DWORD recordTime = streamTime + m_dwInitTime;
    const DWORD conferenceTime = m_dwInitTime + (Now() - m_dwStartTick);
    // Compared as signed, so that a record behind the conference time is not taken for one far
    // ahead. At a conference time of 5000, a record at 16000 is moved to 5000, while one at 15000
    // stays. The stream clock itself is not corrected here.
    if (static_cast<int32_t>(recordTime - conferenceTime) > static_cast<int32_t>(kMaxAhead)) {
        RV_LOG_WARN_THIS("CLiveCast::OnRecvAVData,too diff with conference timestmap, bAudio="
                         << bAudio << ",dwTimeStamp=" << recordTime << ",conference time=" << conferenceTime);
        recordTime = conferenceTime;
    }
    // m_dwLastAVTime does not go back here: a late packet keeps its own time and is logged, but
    // events go on from the newest one.
    if (static_cast<int32_t>(recordTime - m_dwLastAVTime) >= 0)
        m_dwLastAVTime = recordTime;
    else
        bLog = true;
    if (bLog) {
        RV_LOG_WARN_THIS("CLiveCast::OnRecvAVData,bAudio=" << bAudio << ",m_dwAudioTimeStamp=" << m_dwAudioTimeStamp
                         << ",m_dwVideoTimeStamp=" << m_dwVideoTimeStamp << ",dwTimeStamp=" << recordTime
                         << ",m_dwLastAVTime=" << m_dwLastAVTime << ",dwOld=" << dwOld);
    }
    CFlvData record;
    if (Assign(record, recordTime, bAudio ? TAG_TYPE_AUDIO : TAG_TYPE_VIDEO, 1, data) == RV_OK)
        Deliver(std::move(record));
}

// Fills the record from a duplicate of the package, so the tag headers are read off the duplicate
// and not off the caller's package. Audio and video payloads are left without their FLV header;
// other types pass unchanged.
int CLiveCast::Assign(CFlvData& data, DWORD dwTimeStamp, TagType type, WORD wStreamID, CDataPackage& pkg)
{
    data.m_pPackage = pkg.DuplicatePackage();
    data.m_dwTimeStamp = dwTimeStamp;
    data.m_wStreamID = wStreamID;
    data.m_TagType = type;
    if (type == TAG_TYPE_AUDIO)
        return AssignAudio(data);
    if (type == TAG_TYPE_VIDEO) {
        // Too short for its tag header: nothing to deliver.
        if (data.m_pPackage->GetPackageLength() < kVideoHeaderLen)
            return RV_ERROR_FAILURE;
        AssignVideo(data);
    }
    return RV_OK;
}

// Drops the FLV audio header and puts an ADTS header before each raw AAC frame, built from the
// configuration packet kept in m_strAACConfigure. RV_ERROR_FAILURE stands for "deliver nothing"
// and is the normal result for the configuration packet itself.
int CLiveCast::AssignAudio(CFlvData& data)
{
    CDataPackage& payload = *data.m_pPackage;
    BYTE header[2] = {};
    if (payload.Peek(header, 1) != RV_OK)
        return RV_ERROR_FAILURE;
    // The first packet settles the format for all later ones; they are not tested again.
    if (m_bFirstAudio) {
        m_bFirstAudio = false;
        FlvSoundType format;
        FlvSoundRate rate;
        BOOL b8Bit;
        BOOL bMono;
        CKVFlvTag::AnalyzeAudioType(header[0], format, rate, b8Bit, bMono);
        m_bAAC = format == FLV_SOUND_AAC;
    }
    if (!m_bAAC) {
        payload.AdvancePackageReadPtr(1);
        return RV_OK;
    }
    if (payload.Read(header, 2) != RV_OK)
        return RV_ERROR_FAILURE;
    if (header[1] == kAACSequenceHeader) {
        m_strAACConfigure = payload.FlattenPackage();
        if (m_strAACConfigure.length() != kAACConfigLen)
            RV_ASSERT_FAILED("m_strAACConfigure.length() == 5");
        return RV_ERROR_FAILURE;
    }
    // Seven bytes is an ADTS header without checksum. It states the length of its frame, which is
    // why the payload's size is passed in.
    BYTE adts[7];
    int adtsLen = sizeof(adts);
    if (!GetAdtsFromDecInfo(adts, &adtsLen, reinterpret_cast<const unsigned char*>(m_strAACConfigure.data()),
                            static_cast<int>(m_strAACConfigure.size()),
                            static_cast<int>(payload.GetPackageLength()))) {
        RV_ASSERT_FAILED("FALSE");
        return RV_ERROR_FAILURE;
    }
    CDataPackage adtsHeader(static_cast<DWORD>(adtsLen));
    adtsHeader.Write(adts, static_cast<DWORD>(adtsLen));
    CDataPackage* framed = adtsHeader.DuplicatePackage();
    framed->Append(data.m_pPackage);
    data.m_pPackage = framed;
    return RV_OK;
}

// Assign has checked the length, so the five bytes are there. They are removed from the payload,
// and the tag type now carries what they said about the frame.
void CLiveCast::AssignVideo(CFlvData& data)
{
    CDataPackage& payload = *data.m_pPackage;
    BYTE header[kVideoHeaderLen];
    payload.Read(header, kVideoHeaderLen);
    FlvVideoFrame frame;
    FlvVideoCodec codec;
    CKVFlvTag::AnalyzeVideoType(header[0], frame, codec);
    // In FLV, 0x17 is an AVC key frame and 0x27 an inter frame. 0x17 followed by 0 is the
    // configuration, 0x17 followed by 1 a key frame, and 0x27 a plain frame whatever follows.
    if (frame != FLV_VIDEO_FRAME_KEY)
        data.m_TagType = TAG_TYPE_AVC_FRAME;
    else if (codec == FLV_VIDEO_CODEC_AVC && header[1] == kAVCSequenceHeader)
        data.m_TagType = TAG_TYPE_AVC_CONFIG;
    else
        data.m_TagType = TAG_TYPE_AVC_KEY_FRAME;
}

// Passes at once while the counters are within their limits. Beyond them the window decides: 600
// packets in 12 seconds only reset the counters, 600 in 4 seconds stop the session unless the
// grace after OnPlay still runs.
BOOL CLiveCast::CheckOK()
{
    if (m_dwPacketNum < kMaxPackets && m_dwAudioNum <= kMaxAudio && m_dwAnnoNum <= kMaxAnnos &&
        m_dwClickNum <= kMaxClicks) {
        return TRUE;
    }
    const DWORD now = Now();
    if (Reached(now, m_dwCountStartTick + kCountWindow)) {
        ResetCounters();
    } else if (!Reached(m_dwPlayGraceTime, now)) {
        RV_LOG_WARN_THIS("CLiveCast::OnRecvAVData,something wrong, stop it,m_dwPacketNum="
                         << m_dwPacketNum << ",spend time=" << now - m_dwCountStartTick << ",m_dwAudioNum="
                         << m_dwAudioNum << ",m_dwAnnoNum=" << m_dwAnnoNum << ",clicknum=" << m_dwClickNum);
        if (m_pSink != nullptr)
            m_pSink->OnStop(0);
        m_nStatus = kStatusStopped;
        return FALSE;
    }
    const DWORD dwDiff = now - m_dwStartTick;
    const DWORD dwDiffTime = m_dwLastAVTime - m_dwInitTime;
    if (dwDiffTime > dwDiff + kMaxAhead) {
        m_dwAudioTimeStamp = m_dwVideoTimeStamp = 0;
        m_dwInitTime = m_dwLastAVTime = m_dwStartInitTime + dwDiff;
        m_dwStartTick = now;
        RV_LOG_WARN_THIS("CLiveCast::OnRecvAVData,too diff timestamp,dwDiff=" << dwDiff << ",dwDiffTime="
                         << dwDiffTime << ",m_dwInitTime=" << m_dwInitTime);
    }
    return TRUE;
}

void CLiveCast::OnAnnotation(const std::string& strAnno, DWORD)
{
    if (Gated())
        return;
    RV_LOG_INFO_THIS("CLiveCast::OnAnnotation,m_bCallPage=" << m_bCallPage << ",strAnno=" << strAnno);
    ++m_dwAnnoNum;
    if (!CheckOK())
        return;
    // The page these annotations belong to has not been delivered yet; CallAllAnnos sends them
    // once it has.
    if (!m_bCallPage) {
        m_listAnno.push_back(strAnno);
        return;
    }
    CDataInfo anno;
    anno.m_dwType = DATA_ANNOTATION;
    anno.m_strInfo = strAnno.find("<module") != std::string::npos
                         ? strAnno
                         : "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><module name=\"annotation\">" + strAnno +
                               "</module>";
    DeliverEvent(anno);
}

void CLiveCast::CallAllAnnos()
{
    std::list<std::string> held;
    // The list is emptied first because OnAnnotation may append to m_listAnno, which must not
    // change under the loop.
    held.swap(m_listAnno);
    for (const std::string& anno : held) {
        OnAnnotation(anno, 0);
        // Each held annotation was counted on arrival and is counted again in OnAnnotation, so one
        // is taken back. CheckOK may just have reset the counter to 0, and a decrement would then
        // wrap to 0xFFFFFFFF.
        if (m_dwAnnoNum > 0)
            --m_dwAnnoNum;
    }
}

void CLiveCast::OnDocSwitch(DWORD dwDocID, DWORD dwType, const std::string& strText)
{
    if (Gated() || dwDocID == 0 || dwDocID == m_dwCurrentDocID)
        return;
    // The reference points into the map, so a fetcher made here is stored by the assignment and
    // found again when the document returns. It lives until Stop.
    CDocRequestMgr*& pDoc = m_mapDocRequest[dwDocID];
    if (pDoc == nullptr) {
        pDoc = new CDocRequestMgr(dwDocID, static_cast<int>(dwType), m_strPageBaseURL, m_strSavePathBAse, this);
        RV_LOG_INFO_THIS("CLiveCast::OnDocSwitch,dwDocID=" << dwDocID << ",pDoc=" << static_cast<void*>(pDoc));
    }
    m_dwCurrentDocID = dwDocID;
    // With no current page, the next page notice counts as a change even if its number is the same
    // as in the last document.
    m_dwCurrentPageID = kNoPage;
    // If the fetcher has no information yet, OnDocInfo announces the document when it arrives.
    if (pDoc->HaveGetDocInfo()) {
        CDocumentDataInfo doc;
        doc.m_dwType = DATA_DOCUMENT;
        doc.m_dwID = dwDocID;
        doc.m_wDocType = static_cast<WORD>(dwType);
        doc.m_strInfo = strText;
        DeliverEvent(doc);
    }
}

void CLiveCast::OnDocInfo(CDocumentInfo* pDoc)
{
    RV_LOG_INFO_THIS("CLiveCast::OnDocInfo,fileid=" << pDoc->m_dwFileID << ",m_pSink=" << static_cast<void*>(m_pSink)
                     << ",m_dwCurrentDocID=" << m_dwCurrentDocID);
    if (m_pSink == nullptr)
        return;
    m_pSink->OnNewDoc(pDoc);
    // The sink learns of any document, but the record marks a switch, so it is sent for the
    // current one only.
    if (pDoc->m_dwFileID != m_dwCurrentDocID)
        return;
    CDocumentDataInfo doc;
    doc.m_dwType = DATA_DOCUMENT;
    doc.m_dwID = m_dwCurrentDocID;
    doc.m_wDocType = static_cast<WORD>(pDoc->m_nType);
    doc.m_strInfo = pDoc->m_strName;
    DeliverEvent(doc);
}

void CLiveCast::OnMetaData(CRtmpNotify* pNotify, DWORD dwTimeStamp)
{
    if (Gated() || pNotify == nullptr)
        return;
    const std::string& action = pNotify->GetAction();
    if (action == "onImageData") {
        DWORD width, height, pageId, docId, frameIdx;
        std::string text;
        // A notify too short or of other types is not read.
        if (!NumberAt(*pNotify, 0, width) || !NumberAt(*pNotify, 1, height) || !NumberAt(*pNotify, 4, pageId) ||
            !NumberAt(*pNotify, 5, docId) || !StringAt(*pNotify, 6, text) || !NumberAt(*pNotify, 8, frameIdx)) {
            RV_LOG_WARN_THIS("CLiveCast::OnMetaData, onImageData of another form ignored");
            return;
        }
        OnImageData(width, height, docId, pageId, dwTimeStamp, text);
        OnAnimation(frameIdx, dwTimeStamp);
    } else if (action == "onXmlNotify" || action == "onAVIndex") {
        std::string xml;
        if (!StringAt(*pNotify, 0, xml)) {
            RV_LOG_WARN_THIS("CLiveCast::OnMetaData, " << action << " without its text ignored");
            return;
        }
        if (action == "onXmlNotify")
            OnXmlNotify(xml);
        else
            OnAVIndex(xml);
    }
}

// Only a "document action" module with a command carrying frameIdx matters; it ends in the same
// click record as the frame index of onImageData.
void CLiveCast::OnXmlNotify(const std::string& strXml)
{
    TiXmlDocument doc;
    const TiXmlElement* module = ParseRelayXml(doc, strXml) ? doc.FirstChildElement("module") : nullptr;
    const char* name = module != nullptr ? module->Attribute("name") : nullptr;
    if (name == nullptr || std::string(name) != "document action")
        return;
    const TiXmlElement* command = module->FirstChildElement("command");
    const char* frameIdx = command != nullptr ? command->Attribute("frameIdx") : nullptr;
    if (frameIdx != nullptr && *frameIdx != '\0')
        OnAnimation(static_cast<DWORD>(strtoul(frameIdx, nullptr, 10)), 0);
}

void CLiveCast::OnAVIndex(const std::string& strXml)
{
    unsigned int pos = 0;
    std::string screen;
    if (CUtilAPI::XMLGetElement(strXml, pos, "screen", screen, TRUE) != RV_OK)
        return;
    RV_LOG_INFO_THIS("CLiveCast::OnMetaData,xml=" << strXml);
    std::string value;
    // Tested before streamid, so a stop that also names a stream still sends DATA_AS_STOP.
    if (CUtilAPI::XMLGetAttribute(screen, "stop", value) == RV_OK && !value.empty()) {
        CDataInfo stop;
        stop.m_dwType = DATA_AS_STOP;
        DeliverEvent(stop);
        RV_LOG_INFO_THIS("CLiveCast::OnMetaData, as stop");
        return;
    }
    value.clear();
    if (CUtilAPI::XMLGetAttribute(screen, "streamid", value) == RV_OK && !value.empty()) {
        RV_LOG_INFO_THIS("CLiveCast::OnMetaData,second as,xml=" << strXml);
        return;
    }
    std::string width, height, fps;
    if (CUtilAPI::XMLGetAttribute(screen, "width", width) != RV_OK ||
        CUtilAPI::XMLGetAttribute(screen, "height", height) != RV_OK ||
        CUtilAPI::XMLGetAttribute(screen, "fps", fps) != RV_OK) {
        RV_ASSERT_FAILED("RV_SUCCEEDED(rv)");
        return;
    }
    CASStartData start;
    start.m_dwType = DATA_AS_START;
    start.m_dwWidth = static_cast<DWORD>(strtoul(width.c_str(), nullptr, 10));
    start.m_dwHeight = static_cast<DWORD>(strtoul(height.c_str(), nullptr, 10));
    start.m_dwFps = static_cast<DWORD>(strtoul(fps.c_str(), nullptr, 10));
    DeliverEvent(start);
    RV_LOG_INFO_THIS("CLiveCast::OnMetaData, as start,w=" << start.m_dwWidth << ",height=" << start.m_dwHeight);
}

void CLiveCast::OnImageData(DWORD dwWidth, DWORD dwHeight, DWORD docId, DWORD pageId, DWORD, const std::string&)
{
    RV_LOG_INFO_THIS("CLiveCast::OnImageData,docId=" << docId << ",pageid=" << pageId << ",m_dwCurrentDocID="
                     << m_dwCurrentDocID << ",m_dwCurrentPageID=" << m_dwCurrentPageID);
    if (docId != m_dwCurrentDocID)
        RV_ASSERT_FAILED("m_dwCurrentDocID == docId");
    // A repeated notice for the same page gives no new page record; OnMetaData still sends its
    // click.
    if (pageId == m_dwCurrentPageID)
        return;
    const auto found = m_mapDocRequest.find(docId);
    if (found == m_mapDocRequest.end()) {
        RV_LOG_WARN_THIS("CLiveCast::OnImageData,can't find the docID=" << docId);
        return;
    }
    // Set before the page is at hand, because OnGetPage compares a finished download with it.
    m_dwCurrentPageID = pageId;
    CDataPackage* pPage = nullptr;
    found->second->GetBlockata(pageId, pPage);
    if (pPage == nullptr) {
        m_bCallPage = false;
        found->second->SetCurrentPageInfo(dwWidth, dwHeight);
        return;
    }
    DeliverPage(pageId, dwWidth, dwHeight, pPage);
    RV_LOG_INFO_THIS("CLiveCast::OnImageData,call to up docId=" << docId << ",pageid=" << pageId);
}

// pPage goes into the record and is not used again by the callers; OnGetPage therefore passes a
// duplicate of its data.
void CLiveCast::DeliverPage(DWORD dwPageID, DWORD dwWidth, DWORD dwHeight, CDataPackage* pPage)
{
    CPageDataInfo page;
    page.m_dwType = DATA_PAGE;
    page.m_dwID = dwPageID;
    page.m_dwWidth = dwWidth;
    page.m_dwHeight = dwHeight;
    CFlvData record(&page, m_dwLastAVTime);
    record.m_pPackage = pPage;
    Deliver(std::move(record));
    if (!m_bCallPage) {
        // Set before CallAllAnnos, or OnAnnotation would put the annotations straight back into
        // m_listAnno.
        m_bCallPage = true;
        CallAllAnnos();
    }
}

void CLiveCast::OnGetPage(DWORD dwFileHandle, DWORD dwBlockID, CDataPackage& data, DWORD dwWidth, DWORD dwHeight)
{
    RV_LOG_INFO_THIS("CLiveCast::OnGetPage,dwFileHandle=" << dwFileHandle << ",dwBlockID=" << dwBlockID);
    if (m_pSink == nullptr)
        return;
    if (m_bCallbackCache) {
        CCacheData cache;
        cache.m_dwType = DATA_CACHE;
        cache.m_dwID = dwBlockID;
        cache.m_dwFileHandle = dwFileHandle;
        cache.m_strInfo = data.FlattenPackage();
        CFlvData record;
        record.m_TagType = TAG_TYPE_DATA;
        record.m_pDataInfo = CFlvData::CopyDataInfo(&cache);
        Deliver(std::move(record));
    }
    // Both the page and its document must be the current ones; a page the session has left in the
    // meantime is not shown.
    if (dwBlockID == m_dwCurrentPageID && dwFileHandle == m_dwCurrentDocID)
        DeliverPage(dwBlockID, dwWidth, dwHeight, data.DuplicatePackage());
}

// Each frame index counts as a click toward CheckOK's limit, whether it came from onImageData or
// onXmlNotify. The text with a ten-digit index stays well under 256 bytes.
void CLiveCast::OnAnimation(DWORD dwFrameIdx, DWORD)
{
    if (Gated())
        return;
    ++m_dwClickNum;
    if (!CheckOK())
        return;
    char text[256];
    snprintf(text, sizeof(text),
             "<?xml version=\"1.0\" encoding=\"utf-8\" ?><module name=\"document action\"><command type=\"click\" "
             "frameIdx=\"%u\" /></module>",
             dwFrameIdx);
    CDataInfo click;
    click.m_dwType = DATA_ACTION;
    click.m_strInfo = text;
    DeliverEvent(click);
}
