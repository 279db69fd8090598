// The sink's session events: each becomes a queued call of the JS method of
// the same name with copies of its values; records become JS objects.
#include <vector>

#include "napi/js_call_args.h"
#include "napi/js_trace.h"
#include "napi/rtmp_player_sink.h"

namespace {

// The keys are the names JS reads, so renaming one changes what applications see. It needs a live
// env and so runs inside a queued builder, as do the other two record functions below.
napi_value ChatObject(napi_env env, const CChat& chat)
{
    StObject object(env);
    object.AddNumber("sender_id", static_cast<long>(chat.sender_id));
    object.AddNumber("chat_id", static_cast<long>(chat.chat_id));
    object.AddNumber("sender_role", static_cast<long>(chat.sender_role));
    object.AddString("sender_name", chat.sender_name);
    object.AddString("text", chat.text);
    object.AddString("rich_text", chat.rich_text);
    object.AddBoolean("isGroup", chat.isGroup);
    return object.value();
}

napi_value QaObject(napi_env env, const CQa& qa)
{
    StObject object(env);
    object.AddString("strQid", qa.strQid);
    object.AddString("strQuestion", qa.strQuestion);
    object.AddString("strQOwner", qa.strQOwner);
    object.AddString("strAid", qa.strAid);
    object.AddString("strAnswer", qa.strAnswer);
    object.AddString("strAOwner", qa.strAOwner);
    object.AddNumber("dwQuestionTime", static_cast<long>(qa.dwQuestionTime));
    object.AddNumber("dwAnswerTime", static_cast<long>(qa.dwAnswerTime));
    object.AddNumber("llQaOwnerId", static_cast<long>(qa.llQaOwnerId));
    // A number, not a boolean: applications compare it with 1.
    object.AddNumber("bIsCancel", qa.bIsCancel ? 1 : 0);
    return object.value();
}

// The result is cast to a signed 32-bit value, unlike the other numbers, so a 32-bit result with
// all bits set reaches JS as -1.
napi_value UserInfoObject(napi_env env, const CUserInfo& info)
{
    StObject object(env);
    object.AddNumber("result", static_cast<int32_t>(info.result));
    object.AddNumber("userid", static_cast<long>(info.userid));
    object.AddString("username", info.username);
    object.AddNumber("userrole", static_cast<long>(info.userrole));
    object.AddString("userappdata", info.userappdata);
    object.AddNumber("updatetime", static_cast<long>(info.updatetime));
    return object.value();
}

// One argument: an array of the records' objects, in order.
template <class Record>
StCallBackInfo::Builder RecordArray(const Record* records, DWORD count, napi_value (*toObject)(napi_env, const Record&))
{
    // The records are copied during the callback, because the builder runs later, when the
    // caller's array may be gone. A null pointer leaves the list empty whatever the count, and JS
    // then gets an empty array.
    std::vector<Record> copies;
    if (records != nullptr) {
        copies.assign(records, records + count);
    }
    // Captures the copies and a plain function pointer, nothing of the sink, so it can run after
    // the sink is deleted. Moving the vector in avoids copying the records twice. Three records
    // fill indexes 0 to 2 of an array made with length 3.
    return [copies = std::move(copies), toObject](StParams& call) {
        StArray array(call.env, static_cast<uint32_t>(copies.size()));
        for (size_t i = 0; i < copies.size(); ++i) {
            array.AddElement(static_cast<int>(i), toObject(call.env, copies[i]));
        }
        call.Push(array.value());
    };
}

}  // namespace

// Arguments reach JS by position, in the order of this parameter list. Reordering them breaks the
// JS method without a compile error; the same holds for the other events here.
void RtmpPlayerSink::OnRoster(LONGLONG userId, const std::string& name, DWORD notifyType, DWORD chatUserId,
                              DWORD role, const std::string& userAppInfo, const std::string& groupId,
                              const std::string& groupName)
{
    Queue("OnRoster", JsArgs(userId, name, notifyType, chatUserId, role, userAppInfo, groupId, groupName));
}

void RtmpPlayerSink::OnRosterTotal(DWORD count)
{
    Queue("OnRosterTotal", JsArgs(count));
}

void RtmpPlayerSink::OnChat(LONGLONG senderId, const std::string& senderName, LONGLONG utcTime, DWORD senderRole,
                            const std::string& text, const std::string& richText, DWORD senderSessionId,
                            const std::string& id, std::string toSubClass, std::string toGroup)
{
    Queue("OnChat", JsArgs(senderId, senderName, utcTime, senderRole, text, richText, senderSessionId, id,
                           toSubClass, toGroup));
}

// Passes the same ten arguments in the same order as OnChat; just the JS method differs. Keep the
// two in step when an argument is added.
void RtmpPlayerSink::OnGroupChat(LONGLONG senderId, const std::string& senderName, LONGLONG utcTime,
                                 DWORD senderRole, const std::string& text, const std::string& richText,
                                 DWORD senderSessionId, const std::string& id, std::string toSubClass,
                                 std::string toGroup)
{
    Queue("OnGroupChat", JsArgs(senderId, senderName, utcTime, senderRole, text, richText, senderSessionId, id,
                                toSubClass, toGroup));
}

// The JS method takes one chat: a batch becomes one call per chat, in order.
void RtmpPlayerSink::OnChats(DWORD count, CChat* chats)
{
    // Traced once for the batch, not through Queue, which would trace each chat: three chats give
    // one trace and three JS calls.
    TraceJsCall("OnChats");
    // The null test sits in the loop condition, so a null array makes no JS call at all, where
    // OnQAs would still make one with an empty array.
    for (DWORD i = 0; chats != nullptr && i < count; ++i) {
        m_safeThread.QueueCall("OnChats",
                               [chat = chats[i]](StParams& call) { call.Push(ChatObject(call.env, chat)); });
    }
}

// A single question goes to JS as ten plain arguments, not as an object. Its removed flag is a
// boolean here, while the records of OnQAs carry bIsCancel as 1 or 0.
void RtmpPlayerSink::OnQA(const std::string& qid, const std::string& question, const std::string& questionOwner,
                          const std::string& aid, const std::string& answer, const std::string& answerOwner,
                          DWORD questionTime, DWORD answerTime, LONGLONG qaOwnerId, BOOL bRemoved)
{
    Queue("OnQA", JsArgs(qid, question, questionOwner, aid, answer, answerOwner, questionTime, answerTime, qaOwnerId,
                         bRemoved != 0));
}

// The whole batch is one JS call with one array, unlike OnChats.
void RtmpPlayerSink::OnQAs(DWORD count, CQa* qas)
{
    Queue("OnQAs", RecordArray<CQa>(qas, count, &QaObject));
}

// The comparison turns the BOOL into a real bool, so JS gets true or false and not a number: 1 and
// 2 both arrive as true. The other BOOL events in these methods do the same.
void RtmpPlayerSink::OnMute(BOOL bMute)
{
    Queue("OnMute", JsArgs(bMute != 0));
}

void RtmpPlayerSink::OnVote(const std::string& xml)
{
    Queue("OnVote", JsArgs(xml));
}

void RtmpPlayerSink::OnChatEnable(BOOL bEnable)
{
    Queue("OnChatEnable", JsArgs(bEnable != 0));
}

void RtmpPlayerSink::OnQaEnable(BOOL bEnable)
{
    Queue("OnQaEnable", JsArgs(bEnable != 0));
}

void RtmpPlayerSink::OnBuffer(BOOL bBuffering)
{
    Queue("OnBuffer", JsArgs(bBuffering != 0));
}

void RtmpPlayerSink::OnReconnecting()
{
    Queue("OnReconnecting");
}

// Stops the sound for any reason code, at once on the calling thread, while the JS call waits its
// turn in the queue. A later OnJoin with RET_JOINED starts the output again.
void RtmpPlayerSink::OnLeave(RET_CODE reason)
{
    Queue("OnLeave", JsArgs(reason));
    m_audioOutput.StopPlayout();
}

void RtmpPlayerSink::OnPublish(BOOL bOn)
{
    Queue("OnPublish", JsArgs(bOn != 0));
}

// The message is taken apart: JS gets the sender, the text and then the time as three arguments.
void RtmpPlayerSink::OnPublicMsg(LONGLONG senderId, BroadCastMsg msg)
{
    Queue("OnPublicMsg", JsArgs(senderId, msg.strMsg, msg.llTime));
}

void RtmpPlayerSink::OnLiveText(const std::string& lang, const std::string& text)
{
    Queue("OnLiveText", JsArgs(lang, text));
}

void RtmpPlayerSink::OnRollCall(DWORD timeout)
{
    Queue("OnRollCall", JsArgs(timeout));
}

void RtmpPlayerSink::OnLottery(DWORD cmd, const std::string& info)
{
    Queue("OnLottery", JsArgs(cmd, info));
}

void RtmpPlayerSink::OnFileShare(DWORD action, const std::string& name, const std::string& url)
{
    Queue("OnFileShare", JsArgs(action, name, url));
}

// The BOOL becomes the first argument as a boolean, ahead of the url and the path.
void RtmpPlayerSink::OnFileShareDl(BOOL bOk, const std::string& url, const std::string& path)
{
    Queue("OnFileShareDl", JsArgs(bOk != 0, url, path));
}

void RtmpPlayerSink::OnInvite(DWORD type, BOOL bOn)
{
    Queue("OnInvite", JsArgs(type, bOn != 0));
}

void RtmpPlayerSink::OnModuleFocus(DWORD type)
{
    Queue("OnModuleFocus", JsArgs(type));
}

void RtmpPlayerSink::OnScreenStatus(BOOL bOn)
{
    Queue("OnScreenStatus", JsArgs(bOn != 0));
}

void RtmpPlayerSink::OnOpenUrl(const std::string& url)
{
    Queue("OnOpenUrl", JsArgs(url));
}

void RtmpPlayerSink::OnHongBaoTipNotify(const std::string& xml)
{
    Queue("OnHongBaoTipNotify", JsArgs(xml));
}

void RtmpPlayerSink::OnPraiseMedalNotify(const std::string& xml)
{
    Queue("OnPraiseMedalNotify", JsArgs(xml));
}

void RtmpPlayerSink::OnCommonBroadMessage(const std::string& text)
{
    Queue("OnCommonBroadMessage", JsArgs(text));
}

void RtmpPlayerSink::OnChatcensor(const std::string& type, const std::string& id)
{
    Queue("OnChatcensor", JsArgs(type, id));
}

void RtmpPlayerSink::OnLiveDemand(BOOL bVod)
{
    Queue("OnLiveDemand", JsArgs(bVod != 0));
}

// The array comes before the count here, the reverse of OnQAs. RecordArray copies the infos before
// this returns, and JS gets them as one array.
void RtmpPlayerSink::OnGetUserInfoById(CUserInfo* infos, DWORD count)
{
    Queue("OnGetUserInfoById", RecordArray<CUserInfo>(infos, count, &UserInfoObject));
}

void RtmpPlayerSink::OnLogNotice(LONGLONG type, const std::string& param)
{
    Queue("OnLogNotice", JsArgs(type, param));
}

// Just the status number is passed on, not an object.
void RtmpPlayerSink::OnDoubleTeacherStatusChange(const DoubleTeacherStatus& status)
{
    Queue("OnDoubleTeacherStatusChange", JsArgs(status.dwStatus));
}

void RtmpPlayerSink::OnReportDataTracking(const std::string& url, const std::string& json)
{
    Queue("OnReportDataTracking", JsArgs(url, json));
}
