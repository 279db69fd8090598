// Hands the service's commands and data messages to the owner's sink by
// their action name. Data messages, and commands without a handler of
// their own (read as a data message over the same values):
//   "onAnnoData" s            → OnAnnotation(s, t)
//   "onQaSubmit" s s s s n n  → OnQaResponse(s0, "", "", s1, s2, "", 0, n4, n5, 0)
//   "onQaPublish" 6s 4n       → OnQaResponse(s0..s5, n6, n7, n9, n8)
//   "onQaHistory" s, "onResInfoNotify" s, "onRosterInfolist" s, "onVoteData" s
//   "onDocumentSwitch" n n s  → OnDocSwitch; "onDocumentClear" → OnDocSwitch(0, 0, "")
//   "onShowVideo" b, "onBroadStatusNotify" n, "onAVSetting" n n w h → OnVideoSize(w, h)
//   "onOpenUrl" ecma-array    → OnOpenUrl for each member named "url"
//   "OnSendReport", "onStartInterval" → nothing
// Commands: "onEms" n bytes, "onEmsGroup" n n bytes → OnEms(n, bytes, id, group).
// A message no handler takes reaches OnMetaData, then OnRecvData with its
// bytes (data message) or OnRecvInvoke (command). A handled message whose
// values are missing or of another kind is logged and dropped.
// The sink is read before every call: the session clears it when it stops,
// which ends the calls for the message at hand. On the session's thread.
#pragma once

#include <string>

#include "rtmp/amf/amf_value_reader.h"
#include "rtmp/kv_rtmp_cli_session.h"

class CRtmpParams;

class CRtmpMessageDispatcher
{
public:
    // sink: the session's sink pointer, read at each call.
    explicit CRtmpMessageDispatcher(IKVRtmpCliSessionSink* const& sink) : m_sink(sink) {}

    // A command that is not one of the connection's own answers.
    void DispatchInvoke(CRtmpInvoke& invoke, DWORD timestamp);
    // body: the message's bytes as received.
    void DispatchNotify(CRtmpNotify& notify, CDataPackage& body, DWORD timestamp);

private:
    // A handler reads its values and calls the sink; false when the values
    // are not what the action carries.
    typedef bool (CRtmpMessageDispatcher::*Handler)(const CRtmpParams& values, DWORD timestamp);
    struct CAction
    {
        const char* m_name;
        Handler m_handler;
    };
    static const CAction kNotifyActions[];

    // False when the action has no handler here.
    bool HandleNotify(const std::string& action, const AmfValueList& values, DWORD timestamp);
    bool HandleEms(const CRtmpInvoke& invoke, BYTE isGroup);

    bool HandleAnnotation(const CRtmpParams& values, DWORD timestamp);
    bool HandleQaResponse(const CRtmpParams& values, DWORD timestamp);
    bool HandleQaPublish(const CRtmpParams& values, DWORD timestamp);
    bool HandleDocSwitch(const CRtmpParams& values, DWORD timestamp);
    bool HandleDocClear(const CRtmpParams& values, DWORD timestamp);
    bool HandleShowVideoNotify(const CRtmpParams& values, DWORD timestamp);
    bool HandleOpenUrlNotify(const CRtmpParams& values, DWORD timestamp);
    bool HandleOnAvSetting(const CRtmpParams& values, DWORD timestamp);
    bool HandleBroadcastStatus(const CRtmpParams& values, DWORD timestamp);
    // The actions whose one text goes to one sink operation.
    template <void (IKVRtmpCliSessionSink::*kCall)(const std::string&)>
    bool HandleText(const CRtmpParams& values, DWORD timestamp);
    bool HandleIgnored(const CRtmpParams& values, DWORD timestamp);

    IKVRtmpCliSessionSink* const& m_sink;
};
