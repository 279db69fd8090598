/*
 * Turns player callbacks into a list of calls, each a name and its arguments as text, in the order
 * they arrive. A handler converts its arguments with Texts and hands them to Record, which appends
 * under m_mutex and then wakes WaitFor, so a test can wait for a callback made on another thread.
 * Readers get copies, which later callbacks do not change. With an audio device set, OnAudio also
 * feeds it, and the two queue queries answer from it.
 */
#include "tests/support/recording_player_sink.h"

#include <algorithm>

namespace {

std::string Text(const std::string& value)
{
    return value;
}

// Null becomes empty text, as a std::string must not be built from a null pointer.
std::string Text(const char* value)
{
    return value ? value : "";
}

// Takes what the two overloads above do not: numbers, and types that turn into one by themselves.
// A scoped enum does not, and has to be cast by the caller.
template <class Number>
std::string Text(Number value)
{
    return std::to_string(value);
}

// Built with its length, so zero bytes inside a picture or PCM block are kept.
std::string Bytes(const BYTE* data, DWORD length)
{
    return data ? std::string(reinterpret_cast<const char*>(data), length) : std::string();
}

// One text per argument, in argument order; tests find an argument by that position, so a
// handler's order must stay.
template <class... Args>
std::vector<std::string> Texts(const Args&... args)
{
    return {Text(args)...};
}

// Makes one argument out of a record's fields. An empty field between others keeps its place: "a",
// "" and "b" give "a||b".
std::string Joined(const std::vector<std::string>& parts)
{
    std::string out;
    for (const std::string& part : parts)
        out += (out.empty() ? "" : "|") + part;
    return out;
}

}  // namespace

std::vector<RecordingPlayerSink::Call> RecordingPlayerSink::Calls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

std::vector<RecordingPlayerSink::Call> RecordingPlayerSink::Calls(const std::string& name) const
{
    // Calls() locks by itself and the filter works on the copy. Taking m_mutex here as well would
    // lock it twice on one thread.
    std::vector<Call> calls = Calls();
    calls.erase(std::remove_if(calls.begin(), calls.end(), [&](const Call& call) { return call.name != name; }),
                calls.end());
    return calls;
}

size_t RecordingPlayerSink::Count(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Counts in place, since a copy of the list would copy every recorded frame with it.
    return static_cast<size_t>(
        std::count_if(m_calls.begin(), m_calls.end(), [&](const Call& call) { return call.name == name; }));
}

// Counts all calls recorded so far, not just those made during the wait, so it returns at once
// when enough are there already. To wait for one more, pass the present count plus 1. False means
// the time ran out first.
bool RecordingPlayerSink::WaitFor(const std::string& name, size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] {
        return static_cast<size_t>(std::count_if(m_calls.begin(), m_calls.end(),
                                                 [&](const Call& call) { return call.name == name; })) >= count;
    });
}

// Only the pointer is kept. A handler fetches it under the lock and uses it after letting go, so
// the callbacks must have ended before the device is destroyed; setting null does not wait for one
// under way.
void RecordingPlayerSink::SetAudioDevice(SimulatedAudioDevice* device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_audioDevice = device;
}

SimulatedAudioDevice* RecordingPlayerSink::AudioDevice() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_audioDevice;
}

void RecordingPlayerSink::Record(const char* name, std::vector<std::string> args)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(Call{name, std::move(args)});
    }
    // After the lock is released, so that a woken waiter does not run straight into it.
    m_changed.notify_all();
}

void RecordingPlayerSink::SetCanvasid(const std::string& canvasId)
{
    Record("SetCanvasid", Texts(canvasId));
}

void RecordingPlayerSink::OnJoin(RET_CODE code, const std::string& text)
{
    // The code is kept as a decimal number: a test compares it with std::to_string of the value,
    // as for OnLeave.
    Record("OnJoin", Texts(static_cast<int>(code), text));
}

void RecordingPlayerSink::OnAudio(DWORD timestamp, const BYTE* pcm, DWORD length, WORD level)
{
    // Recorded before the device gets the bytes, so a test woken by this call may still find them
    // missing from the device's queue.
    Record("OnAudio", Texts(timestamp, Bytes(pcm, length), length, level));
    // The lock is held only while the pointer is fetched; Push runs without it.
    if (SimulatedAudioDevice* device = AudioDevice())
        device->Push(length);
}

// The two queries are polled all the time: answered, not recorded.
int RecordingPlayerSink::OnGetAudioQueueLen()
{
    SimulatedAudioDevice* device = AudioDevice();
    // Without a device the player hears of an empty queue, here and in OnGetAudioDataSize.
    return device ? device->QueueLength() : 0;
}

int RecordingPlayerSink::OnGetAudioDataSize()
{
    SimulatedAudioDevice* device = AudioDevice();
    return device ? device->QueuedBytes() : 0;
}

void RecordingPlayerSink::OnVideo(DWORD timestamp, const BYTE* data, DWORD length, DWORD width, DWORD height,
                                  BYTE flag)
{
    // The frame's bytes are argument 1 and its length argument 2, so with null data the bytes are
    // empty while the length still tells what was passed.
    Record("OnVideo", Texts(timestamp, Bytes(data, length), length, width, height, static_cast<int>(flag)));
}

void RecordingPlayerSink::OnVideoBegin()
{
    Record("OnVideoBegin", {});
}

void RecordingPlayerSink::OnVideoEnd()
{
    Record("OnVideoEnd", {});
}

void RecordingPlayerSink::OnPage(DWORD timestamp, const BYTE* data, DWORD length, DWORD width, DWORD height)
{
    // The three OnPage overloads share one name in the list. This one and the one with a slide
    // file both have five arguments; argument 1 tells them apart, picture bytes here and a file
    // there.
    Record("OnPage", Texts(timestamp, Bytes(data, length), length, width, height));
}

void RecordingPlayerSink::OnPage(DWORD timestamp, const std::string& file, DWORD width, DWORD height)
{
    Record("OnPage", Texts(timestamp, file, width, height));
}

void RecordingPlayerSink::OnPage(DWORD timestamp, const std::string& file, DWORD width, DWORD height,
                                 const std::string& slideXmlFile)
{
    Record("OnPage", Texts(timestamp, file, width, height, slideXmlFile));
}

void RecordingPlayerSink::OnAnnotaion(DWORD timestamp, const char* xml)
{
    // A null xml is recorded as empty text, the same as an empty one.
    Record("OnAnnotaion", Texts(timestamp, xml));
}

void RecordingPlayerSink::OnAnimation(DWORD frameIndex)
{
    Record("OnAnimation", Texts(frameIndex));
}

void RecordingPlayerSink::OnRoster(LONGLONG userId, const std::string& name, DWORD notifyType, DWORD chatUserId,
                                   DWORD role, const std::string& userAppInfo, const std::string& groupId,
                                   const std::string& groupName)
{
    Record("OnRoster", Texts(userId, name, notifyType, chatUserId, role, userAppInfo, groupId, groupName));
}

void RecordingPlayerSink::OnRosterTotal(DWORD count)
{
    Record("OnRosterTotal", Texts(count));
}

void RecordingPlayerSink::OnChat(LONGLONG senderId, const std::string& senderName, LONGLONG utcTime,
                                 DWORD senderRole, const std::string& text, const std::string& richText,
                                 DWORD senderSessionId, const std::string& id, std::string toSubClass,
                                 std::string toGroup)
{
    // Ten arguments, the text at 4 and the two targets last, at 8 and 9. OnGroupChat keeps the
    // same places, so one check serves both and only the name differs.
    Record("OnChat",
           Texts(senderId, senderName, utcTime, senderRole, text, richText, senderSessionId, id, toSubClass, toGroup));
}

void RecordingPlayerSink::OnGroupChat(LONGLONG senderId, const std::string& senderName, LONGLONG utcTime,
                                      DWORD senderRole, const std::string& text, const std::string& richText,
                                      DWORD senderSessionId, const std::string& id, std::string toSubClass,
                                      std::string toGroup)
{
    Record("OnGroupChat",
           Texts(senderId, senderName, utcTime, senderRole, text, richText, senderSessionId, id, toSubClass, toGroup));
}

void RecordingPlayerSink::OnChats(DWORD count, CChat* chats)
{
    // Argument 0 is the count as announced and each chat adds one joined argument: 2 chats give 3
    // arguments. A null array leaves the count alone.
    std::vector<std::string> args = Texts(count);
    for (DWORD i = 0; chats && i < count; ++i) {
        const CChat& chat = chats[i];
        // The fields are in this handler's own order, sender, chat id, role, name, texts and group
        // flag, which is not that of OnChat.
        args.push_back(Joined(Texts(chat.sender_id, chat.chat_id, chat.sender_role, chat.sender_name, chat.text,
                                    chat.rich_text, static_cast<int>(chat.isGroup))));
    }
    Record("OnChats", std::move(args));
}

void RecordingPlayerSink::OnQA(const std::string& qid, const std::string& question, const std::string& questionOwner,
                               const std::string& aid, const std::string& answer, const std::string& answerOwner,
                               DWORD questionTime, DWORD answerTime, LONGLONG qaOwnerId, BOOL bRemoved)
{
    // Question fields come first, then those of the answer, then times and owner; OnQAs joins its
    // fields in the same order.
    Record("OnQA", Texts(qid, question, questionOwner, aid, answer, answerOwner, questionTime, answerTime, qaOwnerId,
                         bRemoved));
}

void RecordingPlayerSink::OnQAs(DWORD count, CQa* qas)
{
    std::vector<std::string> args = Texts(count);
    for (DWORD i = 0; qas && i < count; ++i) {
        const CQa& qa = qas[i];
        // A text that itself holds a "|" is not escaped, so tests compare the whole joined
        // argument instead of splitting it.
        args.push_back(Joined(Texts(qa.strQid, qa.strQuestion, qa.strQOwner, qa.strAid, qa.strAnswer, qa.strAOwner,
                                    qa.dwQuestionTime, qa.dwAnswerTime, qa.llQaOwnerId,
                                    static_cast<int>(qa.bIsCancel))));
    }
    Record("OnQAs", std::move(args));
}

void RecordingPlayerSink::OnDocSwitch(DOCUMENT_TYPE type, const std::string& docId)
{
    // Passed without a cast, which works as long as DOCUMENT_TYPE turns into a number by itself.
    Record("OnDocSwitch", Texts(type, docId));
}

void RecordingPlayerSink::OnMute(BOOL bMute)
{
    // Flags are recorded as numbers, "1" or "0" for TRUE or FALSE, never as words.
    Record("OnMute", Texts(bMute));
}

void RecordingPlayerSink::OnVote(const std::string& xml)
{
    Record("OnVote", Texts(xml));
}

void RecordingPlayerSink::OnChatEnable(BOOL bEnable)
{
    Record("OnChatEnable", Texts(bEnable));
}

void RecordingPlayerSink::OnQaEnable(BOOL bEnable)
{
    Record("OnQaEnable", Texts(bEnable));
}

void RecordingPlayerSink::OnBuffer(BOOL bBuffering)
{
    Record("OnBuffer", Texts(bBuffering));
}

void RecordingPlayerSink::OnReconnecting()
{
    Record("OnReconnecting", {});
}

void RecordingPlayerSink::OnLeave(RET_CODE reason)
{
    Record("OnLeave", Texts(static_cast<int>(reason)));
}

void RecordingPlayerSink::OnPublish(BOOL bOn)
{
    Record("OnPublish", Texts(bOn));
}

void RecordingPlayerSink::OnPublicMsg(LONGLONG senderId, BroadCastMsg msg)
{
    // The message is flattened into its text and time; a further member would have to be listed
    // here to be seen by tests.
    Record("OnPublicMsg", Texts(senderId, msg.strMsg, msg.llTime));
}

void RecordingPlayerSink::OnLiveText(const std::string& lang, const std::string& text)
{
    Record("OnLiveText", Texts(lang, text));
}

void RecordingPlayerSink::OnRollCall(DWORD timeout)
{
    Record("OnRollCall", Texts(timeout));
}

void RecordingPlayerSink::OnLottery(DWORD cmd, const std::string& info)
{
    Record("OnLottery", Texts(cmd, info));
}

void RecordingPlayerSink::OnFileShare(DWORD action, const std::string& name, const std::string& url)
{
    Record("OnFileShare", Texts(action, name, url));
}

void RecordingPlayerSink::OnFileShareDl(BOOL bOk, const std::string& url, const std::string& path)
{
    Record("OnFileShareDl", Texts(bOk, url, path));
}

void RecordingPlayerSink::OnInvite(DWORD type, BOOL bOn)
{
    Record("OnInvite", Texts(type, bOn));
}

void RecordingPlayerSink::OnModuleFocus(DWORD type)
{
    Record("OnModuleFocus", Texts(type));
}

void RecordingPlayerSink::OnScreenStatus(BOOL bOn)
{
    Record("OnScreenStatus", Texts(bOn));
}

void RecordingPlayerSink::OnOpenUrl(const std::string& url)
{
    Record("OnOpenUrl", Texts(url));
}

void RecordingPlayerSink::OnHongBaoTipNotify(const std::string& xml)
{
    Record("OnHongBaoTipNotify", Texts(xml));
}

void RecordingPlayerSink::OnPraiseMedalNotify(const std::string& xml)
{
    Record("OnPraiseMedalNotify", Texts(xml));
}

void RecordingPlayerSink::OnCommonBroadMessage(const std::string& text)
{
    Record("OnCommonBroadMessage", Texts(text));
}

void RecordingPlayerSink::OnChatcensor(const std::string& type, const std::string& id)
{
    Record("OnChatcensor", Texts(type, id));
}

void RecordingPlayerSink::OnLiveDemand(BOOL bVod)
{
    Record("OnLiveDemand", Texts(bVod));
}

void RecordingPlayerSink::OnGetUserInfoById(CUserInfo* infos, DWORD count)
{
    std::vector<std::string> args = Texts(count);
    for (DWORD i = 0; infos && i < count; ++i) {
        const CUserInfo& info = infos[i];
        // The count goes first, although the callback takes it last, so the layout is that of
        // OnChats and OnQAs: record i is argument i + 1.
        args.push_back(Joined(
            Texts(info.result, info.userid, info.username, info.userrole, info.userappdata, info.updatetime)));
    }
    Record("OnGetUserInfoById", std::move(args));
}

void RecordingPlayerSink::OnLogNotice(LONGLONG type, const std::string& param)
{
    Record("OnLogNotice", Texts(type, param));
}

void RecordingPlayerSink::OnDoubleTeacherStatusChange(const DoubleTeacherStatus& status)
{
    // Only the status number is kept of the structure.
    Record("OnDoubleTeacherStatusChange", Texts(status.dwStatus));
}

void RecordingPlayerSink::OnReportDataTracking(const std::string& url, const std::string& json)
{
    Record("OnReportDataTracking", Texts(url, json));
}
