/*
 * Routes a decoded command or data message to the owner's sink, choosing the handler by comparing
 * the action name with a static table of member function pointers. Both entry points use the
 * table, and an action without a row falls back to the generic sink calls; the two ems actions are
 * matched ahead of it, for commands only. A handler checks the values it needs through CRtmpParams
 * before it touches the sink, so a message refused as malformed has made no sink call. Nothing is
 * kept between messages: the one member is a reference to the session's sink pointer, tested anew
 * at each call.
 */
#include "rtmp/session/rtmp_message_dispatcher.h"

#include "base/data_package.h"
#include "base/log_wrapper.h"
#include "rtmp/amf/amf3_byte_array.h"
#include "rtmp/amf/amf_ecma_array.h"
#include "rtmp/pdu/rtmp_invoke.h"
#include "rtmp/pdu/rtmp_notify.h"
#include "rtmp/session/rtmp_params.h"

namespace {

// Goes through the 64-bit conversion first, because casting a negative or too large double
// straight to DWORD is undefined. The second cast wraps: -1 gives 4294967295 and 4294967297 gives
// 1.
DWORD ToDword(double value)
{
    return static_cast<DWORD>(CRtmpParams::ToInteger(value));
}

// Reads strings at first, first + 1, ...; false at the first that is not one.
bool GetStrings(const CRtmpParams& values, DWORD first, std::string* out, DWORD count)
{
    for (DWORD i = 0; i < count; ++i) {
        if (!values.GetString(first + i, out[i])) {
            return false;
        }
    }
    return true;
}

// On false the entries before the failing one are already written, so callers must drop the whole
// array. GetNumbers(values, 4, number, 2) reads indexes 4 and 5 into number[0] and number[1].
bool GetNumbers(const CRtmpParams& values, DWORD first, double* out, DWORD count)
{
    for (DWORD i = 0; i < count; ++i) {
        if (!values.GetNumber(first + i, out[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The sink operation is a template argument, so each instance has the table's handler signature
// and needs no code of its own.
template <void (IKVRtmpCliSessionSink::*kCall)(const std::string&)>
bool CRtmpMessageDispatcher::HandleText(const CRtmpParams& values, DWORD)
{
    std::string text;
    if (!values.GetString(0, text)) {
        return false;
    }
    if (m_sink) {
        (m_sink->*kCall)(text);
    }
    return true;
}

// Names match exactly, case included. A new action needs a row here and a handler that returns
// false, before any sink call, when its values do not fit.
const CRtmpMessageDispatcher::CAction CRtmpMessageDispatcher::kNotifyActions[] = {
    {"onAnnoData", &CRtmpMessageDispatcher::HandleAnnotation},
    {"onQaSubmit", &CRtmpMessageDispatcher::HandleQaResponse},
    {"onQaPublish", &CRtmpMessageDispatcher::HandleQaPublish},
    {"onQaHistory", &CRtmpMessageDispatcher::HandleText<&IKVRtmpCliSessionSink::OnQaHistory>},
    {"onDocumentSwitch", &CRtmpMessageDispatcher::HandleDocSwitch},
    {"onDocumentClear", &CRtmpMessageDispatcher::HandleDocClear},
    {"onShowVideo", &CRtmpMessageDispatcher::HandleShowVideoNotify},
    {"onVoteData", &CRtmpMessageDispatcher::HandleText<&IKVRtmpCliSessionSink::OnVote>},
    {"onOpenUrl", &CRtmpMessageDispatcher::HandleOpenUrlNotify},
    {"onAVSetting", &CRtmpMessageDispatcher::HandleOnAvSetting},
    {"onBroadStatusNotify", &CRtmpMessageDispatcher::HandleBroadcastStatus},
    {"onResInfoNotify", &CRtmpMessageDispatcher::HandleText<&IKVRtmpCliSessionSink::OnResource>},
    {"onRosterInfolist", &CRtmpMessageDispatcher::HandleText<&IKVRtmpCliSessionSink::OnRoster>},
    {"OnSendReport", &CRtmpMessageDispatcher::HandleIgnored},
    {"onStartInterval", &CRtmpMessageDispatcher::HandleIgnored},
};

void CRtmpMessageDispatcher::DispatchInvoke(CRtmpInvoke& invoke, DWORD timestamp)
{
    const std::string& action = invoke.GetAction();
    // Taken before the table because OnEms needs the command's invoke id, which the table's
    // handlers do not receive. A malformed one returns here too, so it does not reach the generic
    // calls.
    if (action == "onEms" || action == "onEmsGroup") {
        if (!HandleEms(invoke, action == "onEmsGroup")) {
            RV_LOG_WARN_THIS("malformed " << action << ", dropped");
        }
        return;
    }
    if (HandleNotify(action, invoke.GetParams(), timestamp)) {
        return;
    }
    // The data-message form over the command's values, which it keeps.
    CRtmpNotify notify(action, 0);
    // An unhandled command reaches the sink twice, first in this data message form and then as the
    // command itself, so an owner must not count the two calls as two messages.
    for (CAmfType* value : invoke.GetParams()) {
        notify.SetParams(value);
    }
    if (m_sink) {
        m_sink->OnMetaData(&notify, timestamp);
    }
    // Tested again because the owner may stop the session inside OnMetaData, which clears the
    // pointer behind this reference.
    if (m_sink) {
        m_sink->OnRecvInvoke(invoke);
    }
}

void CRtmpMessageDispatcher::DispatchNotify(CRtmpNotify& notify, CDataPackage& body, DWORD timestamp)
{
    if (HandleNotify(notify.GetAction(), notify.GetParams(), timestamp)) {
        return;
    }
    if (m_sink) {
        m_sink->OnMetaData(&notify, timestamp);
    }
    if (m_sink) {
        m_sink->OnRecvData(body, timestamp);
    }
}

bool CRtmpMessageDispatcher::HandleNotify(const std::string& action, const AmfValueList& values, DWORD timestamp)
{
    for (const CAction& entry : kNotifyActions) {
        if (action != entry.m_name) {
            continue;
        }
        if (!(this->*entry.m_handler)(CRtmpParams(values), timestamp)) {
            RV_LOG_WARN_THIS("malformed " << action << ", dropped");
        }
        // True even for a malformed message: the action is known, so the caller must not offer it
        // to the generic sink calls.
        return true;
    }
    return false;
}

bool CRtmpMessageDispatcher::HandleEms(const CRtmpInvoke& invoke, BYTE isGroup)
{
    const CRtmpParams values(invoke.GetParams());
    double type = 0;
    double ignored = 0;
    // onEmsGroup has one more number between the type and the bytes, which moves the bytes from
    // index 1 to 2. That number must be present but is not passed on.
    const CAmf3ByteArray* bytes = values.GetByteArray(isGroup ? 2 : 1);
    if (!values.GetNumber(0, type) || (isGroup && !values.GetNumber(1, ignored)) || !bytes) {
        return false;
    }
    // With no bytes the buffer is not read at all and the sink gets an empty text.
    const std::string body = bytes->GetLength() > 0
                                 ? std::string(reinterpret_cast<const char*>(bytes->GetBuf()), bytes->GetLength())
                                 : std::string();
    if (m_sink) {
        m_sink->OnEms(ToDword(type), body, ToDword(invoke.GetInvokeID()), isGroup);
    }
    return true;
}

bool CRtmpMessageDispatcher::HandleAnnotation(const CRtmpParams& values, DWORD timestamp)
{
    std::string data;
    if (!values.GetString(0, data)) {
        return false;
    }
    if (m_sink) {
        m_sink->OnAnnotation(data, timestamp);
    }
    return true;
}

bool CRtmpMessageDispatcher::HandleQaResponse(const CRtmpParams& values, DWORD)
{
    // The fourth text is carried but not passed on.
    std::string text[4];
    double number[2];
    // Texts sit at 0 to 3, numbers at 4 and 5. The sink operation is shared with onQaPublish, so
    // the places this shorter message cannot fill get empty texts and zeros.
    if (!GetStrings(values, 0, text, 4) || !GetNumbers(values, 4, number, 2)) {
        return false;
    }
    if (m_sink) {
        m_sink->OnQaResponse(text[0], "", "", text[1], text[2], "", 0, ToDword(number[0]),
                             CRtmpParams::ToInteger(number[1]), 0);
    }
    return true;
}

bool CRtmpMessageDispatcher::HandleQaPublish(const CRtmpParams& values, DWORD)
{
    std::string text[6];
    double number[4];
    if (!GetStrings(values, 0, text, 6) || !GetNumbers(values, 6, number, 4)) {
        return false;
    }
    // The last two numbers change places: index 9 goes out before index 8, which becomes the BOOL.
    // Numbers 1, 2, 0, 50 reach the sink as 1, 2, 50, 0.
    if (m_sink) {
        m_sink->OnQaResponse(text[0], text[1], text[2], text[3], text[4], text[5], ToDword(number[0]),
                             ToDword(number[1]), CRtmpParams::ToInteger(number[3]),
                             static_cast<BOOL>(CRtmpParams::ToInteger(number[2])));
    }
    return true;
}

bool CRtmpMessageDispatcher::HandleDocSwitch(const CRtmpParams& values, DWORD)
{
    double number[2];
    std::string text;
    if (!GetNumbers(values, 0, number, 2) || !values.GetString(2, text)) {
        return false;
    }
    if (m_sink) {
        m_sink->OnDocSwitch(ToDword(number[0]), ToDword(number[1]), text);
    }
    return true;
}

bool CRtmpMessageDispatcher::HandleDocClear(const CRtmpParams&, DWORD)
{
    // Owners see a clear as a document switch with zeros and an empty text; values sent with it
    // are not looked at.
    if (m_sink) {
        m_sink->OnDocSwitch(0, 0, "");
    }
    return true;
}

bool CRtmpMessageDispatcher::HandleShowVideoNotify(const CRtmpParams& values, DWORD)
{
    BYTE show = 0;
    if (!values.GetBoolean(0, show)) {
        return false;
    }
    if (m_sink) {
        m_sink->OnShowVideo(show);
    }
    return true;
}

bool CRtmpMessageDispatcher::HandleOpenUrlNotify(const CRtmpParams& values, DWORD)
{
    const CAmfECMAArray* array = values.GetEcmaArray(0);
    if (!array) {
        return false;
    }
    // Several members may be named url, and each gives its own call. A url of another kind costs
    // only itself, so the message counts as handled even when no call was made.
    for (const CAmfSimpleKeyValue* member : array->GetArray()) {
        std::string url;
        if (!member || member->GetName() != "url") {
            continue;
        }
        if (!CRtmpParams::AsString(member->GetValue(), url)) {
            RV_LOG_WARN_THIS("onOpenUrl, a url that is not a string, skipped");
            continue;
        }
        if (m_sink) {
            m_sink->OnOpenUrl(url);
        }
    }
    return true;
}

bool CRtmpMessageDispatcher::HandleOnAvSetting(const CRtmpParams& values, DWORD)
{
    double number[4];
    if (!GetNumbers(values, 0, number, 4)) {
        return false;
    }
    // The first two numbers must be there for the message to be accepted, but only the third and
    // fourth are used.
    const DWORD width = ToDword(number[2]);
    const DWORD height = ToDword(number[3]);
    RV_LOG_INFO_THIS("width=" << width << ",height=" << height);
    if (m_sink) {
        m_sink->OnVideoSize(width, height);
    }
    return true;
}

bool CRtmpMessageDispatcher::HandleBroadcastStatus(const CRtmpParams& values, DWORD)
{
    double status = 0;
    if (!values.GetNumber(0, status)) {
        return false;
    }
    if (m_sink) {
        m_sink->OnBroadcastStatus(ToDword(status));
    }
    return true;
}

// Returning true without work keeps these actions from both the generic sink calls and the
// malformed warning.
bool CRtmpMessageDispatcher::HandleIgnored(const CRtmpParams&, DWORD)
{
    return true;
}
