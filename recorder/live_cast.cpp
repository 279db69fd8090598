/*
 * Finds the server that carries a live session and joins it. Init asks an XML service for the load
 * balancer's address, while InitByAlb is given it; both then ping the balancer, whose answers
 * drive the status reported to the sink. Until Start the ping is only repeated; after it, an
 * answer naming a server leads through JoinConference to an RTMP session. Answers are told apart
 * by comparing the request with the stored ones. An Init call must come before Start, and Stop
 * drops requests, session and document fetchers but keeps ids and address for another Start.
 */
#include "recorder/live_cast.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "base/config_reader.h"
#include "base/log_wrapper.h"
#include "base/util_api.h"
#include "base/xml.h"
#include "recorder/doc_request_mgr.h"
#include "recorder/relay_xml.h"

using MorvexLibrary::GetTextSafe;
using MorvexLibrary::TiXmlDocument;
using MorvexLibrary::TiXmlElement;

namespace {

constexpr WORD kDefaultHttpPort = 80;
constexpr DWORD kXmlApiTries = 1000;
constexpr DWORD kPingTries = 10;
constexpr size_t kMaxUserIDDigits = 14;

bool AllDigits(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// A value placed into the ping's query.
std::string QueryValue(const std::string& value)
{
    std::string out;
    if (!value.empty())
        CUtilAPI::URLEncode(reinterpret_cast<const BYTE*>(value.data()), static_cast<unsigned int>(value.size()), out);
    return out;
}

std::string XmlAttribute(const std::string& value)
{
    std::string out;
    CUtilAPI::XMLSCEncode(value, out);
    return out;
}

// A new request in place of the old one, which ends silently.
void Renew(CSmartPointer<IHttpRequest>& request, IHttpRequest* replacement)
{
    if (request.Get() != nullptr)
        request->SetSink(nullptr);
    request = replacement;
}

// What follows the first "://", or the whole text without one.
std::string AfterScheme(const std::string& text)
{
    const size_t scheme = text.find("://");
    return scheme == std::string::npos ? text : text.substr(scheme + 3);
}

}  // namespace

WORD CLiveCast::s_http_port = 0;

STROVIK_EXTERN_C IOnLiveCast* CreateLiveCast(IDFlvReaderSink* pSink)
{
    CLiveCast* pCast = new CLiveCast(pSink);
    RV_ASSERT(pCast);
    return pCast;
}

STROVIK_EXTERN_C int DestroyLiveCast(IOnLiveCast* p)
{
    delete p;
    return RV_OK;
}

CLiveCast::CLiveCast(IDFlvReaderSink* pSink) : m_pSink(pSink)
{
    // Before any play the flood check allows no grace.
    m_dwPlayGraceTime = Now();
    // 0 means not read yet. The first object reads the setting for the whole process; storing 80
    // for a missing or zero value keeps later objects from reading again.
    if (s_http_port == 0) {
        s_http_port = CConfigReader::GetWordParam("broadSvr", "broadsvrrtmptport", 0);
        if (s_http_port == 0)
            s_http_port = kDefaultHttpPort;
    }
}

CLiveCast::~CLiveCast()
{
    // Cancels the timer and detaches the requests, which could otherwise call back into a
    // destroyed object.
    Stop();
}

// "12" gives "4950", since the characters '1' and '2' are 49 and 50. The digits '0' to '9' take
// two places each, so only the first seven digits of a numeric id count.
std::string CLiveCast::MakeUserID(const std::string& strSelfConfID)
{
    std::string id;
    for (const char c : strSelfConfID) {
        const unsigned value = static_cast<unsigned char>(c);
        const size_t width = value < 100 ? 2 : 3;
        // Stops ahead of a byte that does not fit whole: after 12 places, a three-digit value ends
        // the id at 12.
        if (id.size() + width > kMaxUserIDDigits)
            break;
        char digits[8];
        snprintf(digits, sizeof(digits), value < 100 ? "%02u" : "%03u", value);
        id += digits;
    }
    return id;
}

// Runs before anything is stored, so a refused call leaves the object as it was. A filled
// m_strConfID marks an object already set up; Stop does not clear it.
int CLiveCast::CheckIDs(LONGLONG llSiteID, const std::string& strConfID, LONGLONG llSelfSiteID,
                        const std::string& strSelfConfID) const
{
    if (strConfID.empty() || strSelfConfID.empty() || !llSiteID || !llSelfSiteID) {
        RV_ASSERT_FAILED("!strConfID.empty() && !strSelfConfID.empty() && llSiteID && llSelfSiteID");
        return RV_ERROR_INVALID_ARG;
    }
    if (!m_strConfID.empty()) {
        RV_ASSERT_FAILED("m_strConfID.empty()");
        return RV_ERROR_INVALID_STATE;
    }
    if (strConfID == strSelfConfID) {
        RV_ASSERT_FAILED("strConfID != strSelfConfID");
        return RV_ERROR_INVALID_ARG;
    }
    // It names the cache folder that InitByAlb empties.
    if (!AllDigits(strSelfConfID)) {
        RV_LOG_WARN_THIS("CLiveCast::Init, the self conference id is not a number: " << strSelfConfID);
        return RV_ERROR_INVALID_ARG;
    }
    return RV_OK;
}

void CLiveCast::StoreIDs(LONGLONG llSiteID, ServiceType nType, const std::string& strConfID, LONGLONG llSelfSiteID,
                         ServiceType nSelfType, const std::string& strSelfConfID, const std::string& strIDCID)
{
    m_llSiteID = llSiteID;
    m_nType = nType;
    m_strConfID = strConfID;
    m_llSelfSiteID = llSelfSiteID;
    m_nSelfType = nSelfType;
    m_strSelfConfID = strSelfConfID;
    m_strIDCID = strIDCID;
    m_nStatus = kStatusIdle;
    m_bStarted = false;
    m_dwVideoTimeStamp = 0xFFFFFFFF;
    m_dwAudioTimeStamp = 0xFFFFFFFF;
    m_strUserID = MakeUserID(m_strSelfConfID);
}

// RV_OK means that the ids were accepted, not that a balancer was found: the answer comes later
// through OnConfInfo, which calls OnInit. If the query could not start, Start sends it again
// because m_strAlb is still empty.
int CLiveCast::Init(LONGLONG llSiteID, ServiceType nType, const std::string& strConfID, LONGLONG llSelfSiteID,
                    ServiceType nSelfType, const std::string& strSelfConfID, const std::string& strXMLAPIAddress,
                    const std::string& strIDCID)
{
    const int rv = CheckIDs(llSiteID, strConfID, llSelfSiteID, strSelfConfID);
    if (RV_FAILED(rv))
        return rv;
    StoreIDs(llSiteID, nType, strConfID, llSelfSiteID, nSelfType, strSelfConfID, strIDCID);
    m_strXMLAPIAddress = strXMLAPIAddress;
    m_strSavePathBAse = std::string(CUtilAPI::GetCacheTmpPath()) + "/pddata/" + m_strSelfConfID + "/";
    m_bCallbackCache = false;
    CheckConfInfo();
    RV_LOG_INFO_THIS("CLiveCast::Init,llSiteID=" << m_llSiteID << ", confid=" << m_strConfID << ",selfconfID="
                     << m_strSelfConfID << ",strXMLAPIAddress=" << m_strXMLAPIAddress << ", userid=" << m_strUserID
                     << ",nType=" << m_nType << ",m_nSelfType=" << m_nSelfType);
    return RV_OK;
}

// Skips the XML query because the balancer's address is given, so OnInit is not called on this
// path.
int CLiveCast::InitByAlb(LONGLONG llSiteID, ServiceType nType, const std::string& strConfID, LONGLONG llSelfSiteID,
                         ServiceType nSelfType, const std::string& strSelfConfID,
                         const std::string& strSrcAlbAddress, const std::string& strIDCID,
                         const std::string& strMainIDC, BOOL bCallbackCache)
{
    const int rv = CheckIDs(llSiteID, strConfID, llSelfSiteID, strSelfConfID);
    if (RV_FAILED(rv))
        return rv;
    if (strIDCID.empty() || strMainIDC.empty()) {
        RV_ASSERT_FAILED("!strIDCID.empty() && !strMainIDC.empty()");
        return RV_ERROR_FAILURE;
    }
    StoreIDs(llSiteID, nType, strConfID, llSelfSiteID, nSelfType, strSelfConfID, strIDCID);

    const std::string pages = std::string(CUtilAPI::GetCacheTmpPath()) + "/pddata/";
    // mkdir makes one level at a time, hence two calls. Their results are ignored, as a folder
    // that already exists makes them fail without harm.
    mkdir(pages.c_str(), 0755);
    mkdir((pages + m_strSelfConfID).c_str(), 0755);
    m_strSavePathBAse = pages + m_strSelfConfID + "/";
    CUtilAPI::RemoveAllFiles(m_strSavePathBAse, FALSE);

    m_bCallbackCache = bCallbackCache != FALSE;
    // Holds the complete ping address, query included, so PingAlb can send it again unchanged.
    m_strAlb = strSrcAlbAddress + PingQuery(strMainIDC);
    RV_LOG_INFO_THIS("CLiveCast::InitByAlb,strAlb=" << m_strAlb);
    PingAlb();
    RV_LOG_INFO_THIS("CLiveCast::InitByAlb,llSiteID=" << m_llSiteID << ", confid=" << m_strConfID << ",selfconfID="
                     << m_strSelfConfID << ",strSrcAlbAddress=" << strSrcAlbAddress << ", userid=" << m_strUserID
                     << ",nType=" << m_nType << ",m_nSelfType=" << m_nSelfType);
    return RV_OK;
}

std::string CLiveCast::PingQuery(const std::string& strMainIDC) const
{
    return "/albcmd/svrping?siteid=" + std::to_string(static_cast<unsigned long long>(m_llSiteID)) +
           "&confid=" + QueryValue(m_strConfID) + "&servicetype=" + std::to_string(static_cast<int>(m_nType)) +
           "&userid=" + QueryValue(m_strUserID) + "&idc=" + QueryValue(m_strIDCID) +
           "&mainidc=" + QueryValue(strMainIDC) + "&public=true";
}

void CLiveCast::CheckConfInfo()
{
    const std::string query =
        "<getEventAlbInfo confid=\"" + XmlAttribute(m_strConfID) + "\" servicetype=\"" +
        std::to_string(static_cast<int>(m_nType)) + "\" siteid=\"" +
        std::to_string(static_cast<DWORD>(m_llSiteID)) + "\"><play confid=\"" + XmlAttribute(m_strSelfConfID) +
        "\" servicetype=\"" + std::to_string(m_nSelfType) + "\" siteid=\"" +
        std::to_string(static_cast<DWORD>(m_llSelfSiteID)) + "\"/></getEventAlbInfo>";
    Renew(m_httprequest_xmlapi, CreateHttpRequest());
    CDataPackage body(static_cast<DWORD>(query.size()), query.data(), 0, static_cast<DWORD>(query.size()));
    const int rv = m_httprequest_xmlapi->Post(m_strXMLAPIAddress, body, this, kXmlApiTries, false);
    if (RV_FAILED(rv))
        RV_LOG_WARN_THIS("CLiveCast::CheckConfInfo, the query cannot start,rv=" << rv);
}

void CLiveCast::PingAlb()
{
    Renew(m_httprequest_alb, CreateHttpRequest());
    const int rv = m_httprequest_alb->Get(m_strAlb, this, kPingTries, 0, FALSE);
    if (RV_FAILED(rv)) {
        // No completion follows: retry as after a failed ping.
        RV_LOG_WARN_THIS("CLiveCast::PingAlb, the ping cannot start,rv=" << rv);
        SchedulePing(m_timings.pingFailed);
    }
}

// All waits use m_timer, so one Cancel in Start or Stop ends whichever is pending.
void CLiveCast::SchedulePing(const CTimeValueWrapper& interval)
{
    m_timer.Schedule(this, interval, 1);
}

// Reports even an unchanged status; callers that want changes only compare m_nStatus first.
void CLiveCast::SetStatus(int nStatus)
{
    m_nStatus = nStatus;
    if (m_pSink != nullptr)
        m_pSink->OnStatus(m_nStatus);
}

void CLiveCast::OnRequestEnd(int nResult, IHttpRequest* pRequest, CDataPackage& data)
{
    if (pRequest == m_httprequest_xmlapi.Get()) {
        if (nResult != RV_OK) {
            CheckConfInfo();
            return;
        }
        OnConfInfo(data.FlattenPackage());
        return;
    }
    if (pRequest != m_httprequest_alb.Get())
        RV_ASSERT_FAILED("pRequest == m_httprequest_alb.Get()");
    if (nResult != RV_OK) {
        SchedulePing(m_timings.pingFailed);
        return;
    }
    OnPingResult(data.FlattenPackage());
}

// Accepts an answer only with the result "ok", in upper or lower case, and a server name.
// Otherwise m_strAlb stays as it was and no ping follows; a later Start asks again if it is empty.
void CLiveCast::OnConfInfo(const std::string& strXml)
{
    TiXmlDocument doc;
    const TiXmlElement* root = ParseRelayXml(doc, strXml) ? doc.FirstChildElement("getEventAlbInfoResponse") : nullptr;
    const std::string server = root ? GetTextSafe(root->FirstChildElement("server")) : "";
    if (root == nullptr || strcasecmp(GetTextSafe(root->FirstChildElement("result")), "ok") != 0 || server.empty()) {
        RV_LOG_WARN_THIS("CLiveCast::OnRequestEnd,wrong response,xml=" << strXml);
        return;
    }
    const char* portText = GetTextSafe(root->FirstChildElement("port"));
    const int port = *portText != '\0' ? atoi(portText) : kDefaultHttpPort;
    m_strAlb = "http://" + AfterScheme(server);
    // Port 80 is HTTP's default and is left out. Server "alb" with port 8080 gives "alb:8080"
    // before the query; without a port element it stays "alb".
    if (port != kDefaultHttpPort)
        m_strAlb += ":" + std::to_string(port);
    m_strAlb += PingQuery(m_strIDCID);
    RV_LOG_INFO_THIS("CLiveCast::OnRequestEnd,strAlb=" << m_strAlb);
    PingAlb();
    m_httprequest_xmlapi = nullptr;
    // These figures are constants, not values from the answer; real picture sizes follow as
    // records once the session runs.
    if (m_pSink != nullptr)
        m_pSink->OnInit(RV_OK, 1, 1, 320, 240, 0, nullptr, FLV_SOUND_AAC, FLV_VIDEO_CODEC_AVC);
}

// connectsvr means the session is live, reason 100 that it has not started, and another reason
// falls back to idle. When connectsvr is present the reason is not looked at.
void CLiveCast::OnPingResult(const std::string& strXml)
{
    if (m_bStarted)
        RV_LOG_INFO_THIS("CLiveCast::OnRequestEnd,m_nStatus=" << m_nStatus << ",strXML=" << strXml);
    TiXmlDocument doc;
    const TiXmlElement* pRoot = ParseRelayXml(doc, strXml) ? doc.FirstChildElement("PingResult") : nullptr;
    if (pRoot == nullptr) {
        RV_ASSERT_FAILED("pRoot");
        return;
    }
    const char* connectsvr = pRoot->Attribute("connectsvr");
    const char* reason = pRoot->Attribute("reason");
    if (connectsvr != nullptr) {
        if (m_nStatus != kStatusLive)
            SetStatus(kStatusLive);
        if (m_bStarted) {
            std::string host = AfterScheme(connectsvr);
            // The media server's port is cut off, as pages come from s_http_port: "host:1935" with
            // a page port of 8080 gives "host:8080" for the pages and plain "host" for the join.
            host = host.substr(0, host.find(':'));
            m_strPageBaseURL = "http://" + host;
            if (s_http_port != kDefaultHttpPort)
                m_strPageBaseURL += ":" + std::to_string(s_http_port);
            m_strPageBaseURL += "/pddata/" + m_strConfID + "/";
            JoinConference("rtmp://" + host);
        } else {
            // Pinging goes on before Start to keep the status current; the join waits for Start.
            SchedulePing(m_timings.pingBeforeStart);
        }
    } else if (reason == nullptr) {
        RV_ASSERT_FAILED("FALSE");
        return;
    } else {
        if (atoi(reason) == 100) {
            if (m_nStatus != kStatusNotStarted)
                SetStatus(kStatusNotStarted);
        } else if (m_nStatus != kStatusIdle || m_bStarted) {
            // After Start an idle status is reported for each such refusal, before it only on a
            // change.
            SetStatus(kStatusIdle);
        }
        SchedulePing(m_timings.pingRefused);
    }
    m_httprequest_alb = nullptr;
}

void CLiveCast::OnTimer(CTimerWrapper*)
{
    PingAlb();
}

int CLiveCast::Start(DWORD dwInitTime)
{
    if (m_strConfID.empty()) {
        RV_ASSERT_FAILED("!m_strConfID.empty()");
        return RV_ERROR_INVALID_STATE;
    }
    // Set before the ping, whose answer joins the session only when this is true.
    m_bStarted = true;
    m_timer.Cancel();
    // Record times count from dwInitTime. With a value of 60000, a first packet that finds neither
    // stream begun is stamped 60000.
    m_dwStartInitTime = m_dwInitTime = m_dwLastAVTime = dwInitTime;
    m_dwCurrentDocID = 0;
    m_dwCurrentPageID = 0xFFFFFFFF;
    m_dwStartTick = Now();
    m_dwAudioTimeStamp = m_dwVideoTimeStamp = 0xFFFFFFFF;
    ResetCounters();
    m_listAnno.clear();
    m_bCallPage = false;
    RV_LOG_INFO_THIS("CLiveCast::Start,dwInitTime=" << dwInitTime << ",m_strAlb=" << m_strAlb
                     << ", m_status=" << m_nStatus);
    // Gated drops the session's records while the status is kStatusStopped, so a restart has to
    // leave it. The sink is not told.
    if (m_nStatus == kStatusStopped)
        m_nStatus = kStatusIdle;
    if (m_strAlb.empty())
        CheckConfInfo();
    else
        PingAlb();
    return RV_OK;
}

// Nothing here needs a preceding Start, and the destructor relies on that. The ids and m_strAlb
// survive, so Start may follow again.
int CLiveCast::Stop()
{
    RV_LOG_INFO_THIS("CLiveCast::Stop,m_dwLastAVTime=" << m_dwLastAVTime
                     << ",diff=" << m_dwLastAVTime - m_dwStartInitTime);
    m_timer.Cancel();
    Renew(m_httprequest_alb, nullptr);
    Renew(m_httprequest_xmlapi, nullptr);
    if (m_pSession.Get() != nullptr) {
        m_pSession->Stop();
        m_pSession = nullptr;
    }
    // The map holds plain pointers, so clearing it alone would leak the fetchers.
    for (auto& entry : m_mapDocRequest)
        delete entry.second;
    m_mapDocRequest.clear();
    m_listAnno.clear();
    m_bCallPage = false;
    m_bStarted = false;
    return RV_OK;
}

// An earlier session is stopped before a new one takes its place; the result of the join arrives
// in OnConnect.
void CLiveCast::JoinConference(const std::string& strUrl)
{
    const std::string url = strUrl + "/" + m_strConfID + "?servicetype=" + std::to_string(m_nType) +
                            "&siteid=" + std::to_string(static_cast<unsigned long long>(m_llSiteID)) +
                            "&userid=" + m_strUserID + "&username=fakeclient&jointype=236&userappdata=";
    if (m_pSession.Get() != nullptr)
        m_pSession->Stop();
    m_pSession = CreateCliSession();
    m_pSession->Connect(url, std::string(), this);
    RV_LOG_INFO_THIS("CLiveCast::JoinConference,buf=" << url << ",m_strPageBaseURL=" << m_strPageBaseURL
                     << ",m_strSavePathBAse=" << m_strSavePathBAse);
}
