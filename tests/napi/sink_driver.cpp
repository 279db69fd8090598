/*
 * Lets JS tests call the native sinks directly: a driver gets a JS sink object and a list of
 * calls, builds the native sink over that object and plays the calls on it in order. SinkCall
 * splits a list entry into an operation name and its arguments, and a table for the sink type maps
 * the name to a function. Op builds most of these functions from the method's parameter types,
 * with From turning a JS value into each parameter; methods that take buffers or arrays with a
 * length have functions of their own. Drive ties this together and deletes the sink at the end.
 */
#include "tests/napi/sink_driver.h"

#include <chrono>
#include <thread>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "napi/download_sink.h"
#include "napi/offline_player_sink.h"
#include "napi/publisher_sink.h"
#include "napi/rtmp_player_sink.h"
#include "napi/st_value.h"
#include "napi/swf_player_sink_jni.h"

namespace {

// One call of the list: [operation, ...native arguments].
class SinkCall
{
public:
    SinkCall(napi_env env, const StValue& call) : m_env(env)
    {
        call.toArray([this](StValue& item) { m_items.push_back(item); });
    }

    napi_env env() const { return m_env; }
    // An entry with no items has an empty name, so it matches no table key.
    std::string Operation() const { return m_items.empty() ? std::string() : m_items[0].toString(); }
    // Native argument i; the empty value past the end.
    StValue operator[](size_t i) const { return i + 1 < m_items.size() ? m_items[i + 1] : StValue(); }

private:
    napi_env m_env;
    // Item 0 is the operation, so native argument i is item i + 1. The bound is tested as i + 1 <
    // size, because size - 1 would wrap round for an empty list.
    std::vector<StValue> m_items;
};

StValue Field(napi_env env, const StValue& object, const char* name)
{
    // Stays null when the object is not a JS object; a property that is missing from a real object
    // comes back as undefined instead.
    napi_value value = nullptr;
    if (TypeValue(env, object.value()) == napi_object) {
        napi_get_named_property(env, object.value(), name, &value);
    }
    return StValue(env, value);
}

// A C string parameter: the text lives until the call's end.
struct CText
{
    std::string text;
    // The implicit conversion lets a CText stand where a method expects const char*, while the
    // text stays owned by the temporary.
    operator const char*() const { return text.c_str(); }
};

// How a JS value becomes a native parameter of type T: integers and
// enumerations from numbers, the rest below.
template <typename T>
struct From
{
    // Types that are neither integers nor enumerations need a specialization below; without one,
    // using such a parameter in Op fails to compile here. A specialization must also be declared
    // before the first code that uses it.
    static_assert(std::is_integral_v<T> || std::is_enum_v<T>, "no reader for this parameter type");
    // A boolean gives 0 or 1, as native flags are.
    static T Read(napi_env, const StValue& value)
    {
        // The cast narrows without a check, so a number outside the range of T wraps: 300 read as
        // a BYTE arrives as 44.
        return value.toBool() ? static_cast<T>(1) : static_cast<T>(value.toInt64());
    }
};

template <>
struct From<bool>
{
    // Takes flags written either way in the call list: true, 1 and 2 all give true.
    static bool Read(napi_env, const StValue& value) { return value.toBool() || value.toInt64() != 0; }
};

template <>
struct From<std::string>
{
    // Also serves const std::string& parameters, since CallWith strips references and const before
    // it picks the reader.
    static std::string Read(napi_env, const StValue& value) { return value.toString(); }
};

template <>
struct From<const char*>
{
    // Returning the bare pointer would leave it dangling, as the string it points into would die
    // with this function. The CText temporary lasts until the sink method has returned.
    static CText Read(napi_env, const StValue& value) { return CText{value.toString()}; }
};

template <>
struct From<SwfPlayerBase*>
{
    // The player is always null, but it still takes up a position in the list: a parameter after
    // it is read from the next argument.
    static SwfPlayerBase* Read(napi_env, const StValue&) { return nullptr; }
};

template <>
struct From<DoubleTeacherStatus>
{
    static DoubleTeacherStatus Read(napi_env, const StValue& value)
    {
        // The cast is needed because braces do not allow a 64-bit integer to be narrowed to a
        // DWORD.
        return DoubleTeacherStatus{static_cast<DWORD>(value.toInt64())};
    }
};

template <>
struct From<BroadCastMsg>
{
    static BroadCastMsg Read(napi_env env, const StValue& value)
    {
        // Both members are set even if the property is missing, unlike in the records read with
        // ReadField, which keep their initial value then.
        BroadCastMsg msg;
        msg.strMsg = Field(env, value, "strMsg").toString();
        msg.llTime = Field(env, value, "llTime").toInt64();
        return msg;
    }
};

template <>
struct From<CRecordInfo>
{
    static CRecordInfo Read(napi_env env, const StValue& value)
    {
        CRecordInfo info;
        info.strStarttime = Field(env, value, "strStarttime").toString();
        info.strDuration = Field(env, value, "strDuration").toString();
        info.strStorage = Field(env, value, "strStorage").toString();
        return info;
    }
};

// A record field of type T from the object's property of that name.
template <typename T>
void ReadField(napi_env env, const StValue& object, const char* name, T& field)
{
    // An undefined property leaves the field as the record's constructor made it, so a test names
    // just the fields it cares about. T follows from the field's declared type and so selects the
    // reader; a JS null is not undefined and is still read.
    const StValue value = Field(env, object, name);
    if (TypeValue(env, value.value()) != napi_undefined) {
        field = From<T>::Read(env, value);
    }
}

template <>
struct From<CChat>
{
    // Property names equal the native member names, so a field renamed on one side must be renamed
    // in the JS tests too, or it silently keeps its initial value.
    static CChat Read(napi_env env, const StValue& value)
    {
        CChat chat;
        ReadField(env, value, "sender_id", chat.sender_id);
        ReadField(env, value, "chat_id", chat.chat_id);
        ReadField(env, value, "sender_role", chat.sender_role);
        ReadField(env, value, "sender_name", chat.sender_name);
        ReadField(env, value, "text", chat.text);
        ReadField(env, value, "rich_text", chat.rich_text);
        ReadField(env, value, "isGroup", chat.isGroup);
        return chat;
    }
};

template <>
struct From<CQa>
{
    static CQa Read(napi_env env, const StValue& value)
    {
        // The same rule holds for a question record: what the JS object leaves out stays as
        // constructed, including the times and the cancel flag.
        CQa qa;
        ReadField(env, value, "strQid", qa.strQid);
        ReadField(env, value, "strQuestion", qa.strQuestion);
        ReadField(env, value, "strQOwner", qa.strQOwner);
        ReadField(env, value, "strAid", qa.strAid);
        ReadField(env, value, "strAnswer", qa.strAnswer);
        ReadField(env, value, "strAOwner", qa.strAOwner);
        ReadField(env, value, "dwQuestionTime", qa.dwQuestionTime);
        ReadField(env, value, "dwAnswerTime", qa.dwAnswerTime);
        ReadField(env, value, "llQaOwnerId", qa.llQaOwnerId);
        ReadField(env, value, "bIsCancel", qa.bIsCancel);
        return qa;
    }
};

template <>
struct From<CUserInfo>
{
    static CUserInfo Read(napi_env env, const StValue& value)
    {
        CUserInfo info;
        ReadField(env, value, "result", info.result);
        ReadField(env, value, "userid", info.userid);
        ReadField(env, value, "username", info.username);
        ReadField(env, value, "userrole", info.userrole);
        ReadField(env, value, "userappdata", info.userappdata);
        ReadField(env, value, "updatetime", info.updatetime);
        return info;
    }
};

template <typename T>
std::vector<T> Records(napi_env env, const StValue& array)
{
    // Keeps the order of the JS array in one contiguous block, so callers can pass data() and
    // size() to sink methods that take a plain array.
    std::vector<T> records;
    array.toArray([&](StValue& item) { records.push_back(From<T>::Read(env, item)); });
    return records;
}

// A page index as the reader hands it over, from [{ name, type, handle,
// items: [{ timestamp, title }] }]; the entry count is the items'.
class PageIndex
{
public:
    // Builds the native structure, in which a page record points to a separate array of items. The
    // two vectors stay parallel: document i has its record in m_pages[i] and its entries in
    // m_items[i].
    PageIndex(napi_env env, const StValue& documents)
    {
        documents.toArray([&](StValue& document) {
            CDocumentPageInfo page;
            const std::string name = Field(env, document, "name").toString();
            // A character array cannot go through ReadField, so the text is copied by hand. A name
            // longer than the array is cut to one byte less than its size; string::copy itself
            // writes no terminator.
            name.copy(page.szDocName, sizeof(page.szDocName) - 1);
            ReadField(env, document, "type", page.dwDocType);
            ReadField(env, document, "handle", page.dwDocHandle);
            std::vector<CDocumentPageItem> items;
            Field(env, document, "items").toArray([&](StValue& entry) {
                CDocumentPageItem item;
                ReadField(env, entry, "timestamp", item.dwTimeStamp);
                Field(env, entry, "title").toString().copy(item.szTitle, sizeof(item.szTitle) - 1);
                items.push_back(item);
            });
            // Must come before the move on the next line, after which the local vector no longer
            // holds the entries.
            page.dwPageNumber = static_cast<DWORD>(items.size());
            m_items.push_back(std::move(items));
            m_pages.push_back(page);
        });
        // The pointers are set last, once both lists are complete. A document without items has a
        // count of 0, and its pointer must not be read.
        for (size_t i = 0; i < m_pages.size(); ++i) {
            m_pages[i].pPageItems = m_items[i].data();
        }
    }

    // The records and the items they point to belong to this object, so it must outlive the sink
    // call. A copied PageIndex would still point into the items of the original.
    const CDocumentPageInfo* data() const { return m_pages.data(); }
    int count() const { return static_cast<int>(m_pages.size()); }

private:
    std::vector<CDocumentPageInfo> m_pages;
    std::vector<std::vector<CDocumentPageItem>> m_items;
};

const BYTE* Bytes(const std::string& bytes)
{
    // A view and not a copy: the string has to be a named local that lives until the sink method
    // returns.
    return reinterpret_cast<const BYTE*>(bytes.data());
}

// A grey I420 picture of that size.
std::vector<BYTE> Picture(DWORD width, DWORD height)
{
    // One luma byte for each pixel and half as many chroma bytes, so 320 x 240 gives 115200. The
    // value 0x80 is middle grey for luma and no colour for chroma. Widening first keeps the
    // product out of 32-bit arithmetic.
    return std::vector<BYTE>(static_cast<size_t>(width) * height * 3 / 2, 0x80);
}

// Gives functions made from differently typed methods one common type, so that they fit into the
// same table.
template <class Sink>
using Operation = std::function<void(Sink&, const SinkCall&)>;

template <class Sink, class Base, class... A, size_t... I>
void CallWith(Sink& sink, void (Base::*method)(A...), const SinkCall& call, std::index_sequence<I...>)
{
    (sink.*method)(From<std::decay_t<A>>::Read(call.env(), call[I])...);
}

// The operation with its arguments read by their parameter types.
template <class Sink, class Base, class... A>
Operation<Sink> Op(void (Base::*method)(A...))
{
    // Holds the method pointer by value, since the function stays in a table long after Op has
    // returned. Sink has to be named by the caller, as it cannot be deduced from the method.
    return [method](Sink& sink, const SinkCall& call) {
        CallWith(sink, method, call, std::index_sequence_for<A...>{});
    };
}

// Keys are the names used in the JS call lists. They need not be method names: overloads of one
// method get different keys, such as "OnPage(bytes)" and "OnPage(file)".
template <class Sink>
using Operations = std::map<std::string, Operation<Sink>>;

// OnAudio(time, PCM bytes, their length, value) from [time, Buffer, value].
template <class Sink>
Operation<Sink> Audio()
{
    return [](Sink& sink, const SinkCall& call) {
        // The named string keeps the samples alive during the call. The length passed on is in
        // bytes, not in samples.
        const std::string pcm = call[1].toBytes();
        sink.OnAudio(From<DWORD>::Read(call.env(), call[0]), Bytes(pcm), static_cast<DWORD>(pcm.size()),
                     From<WORD>::Read(call.env(), call[2]));
    };
}

// OnVideo(time, grey picture, its length, width, height, ...more) from
// [time, width, height].
template <class Sink, class... More>
Operation<Sink> Video(More... more)
{
    // The extra arguments are fixed when the table is built and are not read from the list: the
    // live sink's entry passes a zero BYTE, the offline sink's none. They are captured by value
    // because the function outlives Video().
    return [more...](Sink& sink, const SinkCall& call) {
        const DWORD width = From<DWORD>::Read(call.env(), call[1]);
        const DWORD height = From<DWORD>::Read(call.env(), call[2]);
        // Made anew for each call and freed when the call is over; its length follows from the
        // width and height in the list.
        const std::vector<BYTE> picture = Picture(width, height);
        sink.OnVideo(From<DWORD>::Read(call.env(), call[0]), picture.data(), static_cast<DWORD>(picture.size()),
                     width, height, more...);
    };
}

// OnPage(time, page bytes, their length, a, b) from [time, Buffer, a, b].
template <class Sink>
Operation<Sink> PageBytes()
{
    return [](Sink& sink, const SinkCall& call) {
        // One Buffer in the list becomes two native parameters, pointer and length, so the native
        // method has one parameter more than the list has arguments.
        const std::string page = call[1].toBytes();
        sink.OnPage(From<DWORD>::Read(call.env(), call[0]), Bytes(page), static_cast<DWORD>(page.size()),
                    From<DWORD>::Read(call.env(), call[2]), From<DWORD>::Read(call.env(), call[3]));
    };
}

using Live = RtmpPlayerSink;

// Page and PageWithSlides name the exact signature of an OnPage overload. The cast to them is what
// selects the overload, because Op cannot deduce its types from an overloaded name.
const Operations<Live>& LiveOperations()
{
    using Page = void (Live::*)(DWORD, const std::string&, DWORD, DWORD);
    using PageWithSlides = void (Live::*)(DWORD, const std::string&, DWORD, DWORD, const std::string&);
    // Built at the first call and then shared by later ones; Drive only looks operations up in it.
    static const Operations<Live> operations = {
        {"SetCanvasid", Op<Live>(&Live::SetCanvasid)},
        {"OnJoin", Op<Live>(&Live::OnJoin)},
        {"OnAudio", Audio<Live>()},
        // Not an operation: the sink's audio output plays meanwhile.
        {"Wait",
         [](Live&, const SinkCall& call) {
             // Blocks the thread that runs the JS code, so the calls after it in the list start no
             // sooner than the given number of milliseconds.
             std::this_thread::sleep_for(std::chrono::milliseconds(From<DWORD>::Read(call.env(), call[0])));
         }},
        {"OnVideo", Video<Live>(BYTE{0})},
        {"OnVideoBegin", Op<Live>(&Live::OnVideoBegin)},
        {"OnVideoEnd", Op<Live>(&Live::OnVideoEnd)},
        {"OnPage(bytes)", PageBytes<Live>()},
        {"OnPage(file)", Op<Live>(static_cast<Page>(&Live::OnPage))},
        {"OnPage(file, slides)", Op<Live>(static_cast<PageWithSlides>(&Live::OnPage))},
        {"OnAnnotaion", Op<Live>(&Live::OnAnnotaion)},
        {"OnAnimation", Op<Live>(&Live::OnAnimation)},
        {"OnDocSwitch", Op<Live>(&Live::OnDocSwitch)},
        {"OnRoster", Op<Live>(&Live::OnRoster)},
        {"OnRosterTotal", Op<Live>(&Live::OnRosterTotal)},
        {"OnChat", Op<Live>(&Live::OnChat)},
        {"OnGroupChat", Op<Live>(&Live::OnGroupChat)},
        {"OnChats",
         [](Live& sink, const SinkCall& call) {
             std::vector<CChat> chats = Records<CChat>(call.env(), call[0]);
             // The count comes first and the array second here, while OnGetUserInfoById takes them
             // the other way round.
             sink.OnChats(static_cast<DWORD>(chats.size()), chats.data());
         }},
        {"OnQA", Op<Live>(&Live::OnQA)},
        {"OnQAs",
         [](Live& sink, const SinkCall& call) {
             std::vector<CQa> qas = Records<CQa>(call.env(), call[0]);
             sink.OnQAs(static_cast<DWORD>(qas.size()), qas.data());
         }},
        {"OnMute", Op<Live>(&Live::OnMute)},
        {"OnVote", Op<Live>(&Live::OnVote)},
        {"OnChatEnable", Op<Live>(&Live::OnChatEnable)},
        {"OnQaEnable", Op<Live>(&Live::OnQaEnable)},
        {"OnBuffer", Op<Live>(&Live::OnBuffer)},
        {"OnReconnecting", Op<Live>(&Live::OnReconnecting)},
        {"OnLeave", Op<Live>(&Live::OnLeave)},
        {"OnPublish", Op<Live>(&Live::OnPublish)},
        {"OnPublicMsg", Op<Live>(&Live::OnPublicMsg)},
        {"OnLiveText", Op<Live>(&Live::OnLiveText)},
        {"OnRollCall", Op<Live>(&Live::OnRollCall)},
        {"OnLottery", Op<Live>(&Live::OnLottery)},
        {"OnFileShare", Op<Live>(&Live::OnFileShare)},
        {"OnFileShareDl", Op<Live>(&Live::OnFileShareDl)},
        {"OnInvite", Op<Live>(&Live::OnInvite)},
        {"OnModuleFocus", Op<Live>(&Live::OnModuleFocus)},
        {"OnScreenStatus", Op<Live>(&Live::OnScreenStatus)},
        {"OnOpenUrl", Op<Live>(&Live::OnOpenUrl)},
        {"OnHongBaoTipNotify", Op<Live>(&Live::OnHongBaoTipNotify)},
        {"OnPraiseMedalNotify", Op<Live>(&Live::OnPraiseMedalNotify)},
        {"OnCommonBroadMessage", Op<Live>(&Live::OnCommonBroadMessage)},
        {"OnChatcensor", Op<Live>(&Live::OnChatcensor)},
        {"OnLiveDemand", Op<Live>(&Live::OnLiveDemand)},
        {"OnGetUserInfoById",
         [](Live& sink, const SinkCall& call) {
             std::vector<CUserInfo> users = Records<CUserInfo>(call.env(), call[0]);
             // Array first, count second. The records are a local copy that is gone once the
             // method has returned.
             sink.OnGetUserInfoById(users.data(), static_cast<DWORD>(users.size()));
         }},
        {"OnLogNotice", Op<Live>(&Live::OnLogNotice)},
        {"OnDoubleTeacherStatusChange", Op<Live>(&Live::OnDoubleTeacherStatusChange)},
        {"OnReportDataTracking", Op<Live>(&Live::OnReportDataTracking)},
    };
    return operations;
}

using Offline = OfflinePlayerSink;

const Operations<Offline>& OfflineOperations()
{
    static const Operations<Offline> operations = {
        {"SetCanvasid", Op<Offline>(&Offline::SetCanvasid)},
        {"MuteAudio", Op<Offline>(&Offline::MuteAudio)},
        {"OnInit",
         [](Offline& sink, const SinkCall& call) {
             // Five list arguments become six native ones: the documents in argument 3 turn into a
             // pointer and a count, and argument 4 is the last parameter. The index is a local so
             // that its records last through the call.
             const PageIndex pages(call.env(), call[3]);
             sink.OnInit(From<int>::Read(call.env(), call[0]), From<BYTE>::Read(call.env(), call[1]),
                         From<DWORD>::Read(call.env(), call[2]), pages.data(), pages.count(),
                         From<BYTE>::Read(call.env(), call[4]));
         }},
        {"OnVideoBegin", Op<Offline>(&Offline::OnVideoBegin)},
        {"OnVideoEnd", Op<Offline>(&Offline::OnVideoEnd)},
        {"OnFirstFrameNfy", Op<Offline>(&Offline::OnFirstFrameNfy)},
        {"OnAudio", Audio<Offline>()},
        {"OnVideo", Video<Offline>()},
        {"OnVideoParam", Op<Offline>(&Offline::OnVideoParam)},
        {"OnPage(bytes)", PageBytes<Offline>()},
        {"OnPage(bytes, animations)",
         [](Offline& sink, const SinkCall& call) {
             // The same arguments as "OnPage(bytes)" followed by a fifth, the animation text,
             // which selects the longer overload.
             const std::string page = call[1].toBytes();
             sink.OnPage(From<DWORD>::Read(call.env(), call[0]), Bytes(page), static_cast<DWORD>(page.size()),
                         From<DWORD>::Read(call.env(), call[2]), From<DWORD>::Read(call.env(), call[3]),
                         call[4].toString());
         }},
        {"OnAnimation", Op<Offline>(&Offline::OnAnimation)},
        {"OnAnnotaion", Op<Offline>(&Offline::OnAnnotaion)},
        {"OnChat", Op<Offline>(&Offline::OnChat)},
        {"OnBroadCast", Op<Offline>(&Offline::OnBroadCast)},
        {"OnLayoutSet", Op<Offline>(&Offline::OnLayoutSet)},
        {"OnSeek", Op<Offline>(&Offline::OnSeek)},
        {"OnBuffer", Op<Offline>(&Offline::OnBuffer)},
        {"OnStop", Op<Offline>(&Offline::OnStop)},
        {"OnDocIndex",
         [](Offline& sink, const SinkCall& call) {
             // Takes the documents in the same form as OnInit, but as the sole argument.
             const PageIndex pages(call.env(), call[0]);
             sink.OnDocIndex(pages.data(), pages.count());
         }},
        {"OnRecordInfo", Op<Offline>(&Offline::OnRecordInfo)},
        {"OnReportDataTracking", Op<Offline>(&Offline::OnReportDataTracking)},
    };
    return operations;
}

const Operations<PublisherSink>& SpeakerOperations()
{
    static const Operations<PublisherSink> operations = {
        {"OnPublishInit", Op<PublisherSink>(&PublisherSink::OnPublishInit)},
        {"OnPublishLeave", Op<PublisherSink>(&PublisherSink::OnPublishLeave)},
        {"OnPublishAudio",
         [](PublisherSink& sink, const SinkCall& call) {
             // There is no time argument here, so the Buffer is argument 0 and the value after it
             // is argument 1.
             const std::string pcm = call[0].toBytes();
             sink.OnPublishAudio(Bytes(pcm), static_cast<unsigned int>(pcm.size()),
                                 From<unsigned short>::Read(call.env(), call[1]));
         }},
    };
    return operations;
}

using Document = SwfPlayerSinkJni;

// These callbacks need no function of their own: Op reads their parameters, with null for the
// player.
const Operations<Document>& DocumentOperations()
{
    static const Operations<Document> operations = {
        {"OnBeginDraw", Op<Document>(&Document::OnBeginDraw)},
        {"OnEndDraw", Op<Document>(&Document::OnEndDraw)},
        {"OnSetTimer", Op<Document>(&Document::OnSetTimer)},
        {"OnKillTimer", Op<Document>(&Document::OnKillTimer)},
        {"NeedDraw", Op<Document>(&Document::NeedDraw)},
        {"OnOpenComplete", Op<Document>(&Document::OnOpenComplete)},
        {"OnOutputLog", Op<Document>(&Document::OnOutputLog)},
    };
    return operations;
}

const Operations<DownloadSink>& DownloadOperations()
{
    static const Operations<DownloadSink> operations = {
        {"OnStatus", Op<DownloadSink>(&DownloadSink::OnStatus)},
        {"OnProcess", Op<DownloadSink>(&DownloadSink::OnProcess)},
        {"OnRecordInfo", Op<DownloadSink>(&DownloadSink::OnRecordInfo)},
    };
    return operations;
}

// Makes the sink, runs the calls on it, deletes it; an unknown operation
// throws, naming it.
template <class Sink, class Make>
napi_value Drive(napi_env env, napi_callback_info info, const Operations<Sink>& operations, Make make)
{
    JniParams params(env);
    params.Init(info);
    // The first JS argument is the sink object, the second the call list. The native sink belongs
    // to this function and is deleted when it returns, so no state carries over to the next driver
    // call.
    std::unique_ptr<Sink> sink = make(env, params[0].value());
    std::string unknown;
    params[1].toArray([&](StValue& item) {
        const SinkCall call(env, item);
        const auto operation = operations.find(call.Operation());
        if (operation == operations.end()) {
            // Set by a name that the table lacks. From then on further calls are skipped, but
            // those before it have already run on the sink; if several names are unknown, the last
            // one is reported.
            unknown = call.Operation();
        } else if (unknown.empty()) {
            operation->second(*sink, call);
        }
    });
    if (!unknown.empty()) {
        // The error becomes a JS exception when control goes back to JS; it does not interrupt the
        // C++ code.
        napi_throw_error(env, nullptr, ("no sink operation " + unknown).c_str());
    }
    return nullptr;
}

// For sinks built from the environment and the JS object alone; a sink that needs a further
// constructor argument gets a lambda in its driver.
template <class Sink>
std::unique_ptr<Sink> MakeSink(napi_env env, napi_value jsSink)
{
    return std::make_unique<Sink>(env, jsSink);
}

napi_value DriveLiveSink(napi_env env, napi_callback_info info)
{
    return Drive(env, info, LiveOperations(), &MakeSink<Live>);
}

napi_value DriveOfflineSink(napi_env env, napi_callback_info info)
{
    // Pages by their content, as the players hand them over in data mode.
    return Drive(env, info, OfflineOperations(), [](napi_env env, napi_value jsSink) {
        // The constructor's third argument is fixed here, so the JS test cannot choose the mode.
        return std::make_unique<Offline>(env, jsSink, true);
    });
}

// Without a live player's output: the voices it is given go nowhere.
napi_value DriveSpeakerSink(napi_env env, napi_callback_info info)
{
    return Drive(env, info, SpeakerOperations(), [](napi_env env, napi_value jsSink) {
        return std::make_unique<PublisherSink>(env, jsSink, nullptr);
    });
}

napi_value DriveDocumentSink(napi_env env, napi_callback_info info)
{
    return Drive(env, info, DocumentOperations(), &MakeSink<Document>);
}

napi_value DriveDownloadSink(napi_env env, napi_callback_info info)
{
    return Drive(env, info, DownloadOperations(), &MakeSink<DownloadSink>);
}

}  // namespace

// Only fills the list it is given. The functions reach JS when the caller defines the list's
// entries on an exports object, as Init in js_host.cpp does with its own list.
void AddSinkDrivers(JsFunctionList& list)
{
    AddJsFunction(list, "driveLiveSink", &DriveLiveSink);
    AddJsFunction(list, "driveOfflineSink", &DriveOfflineSink);
    AddJsFunction(list, "driveSpeakerSink", &DriveSpeakerSink);
    AddJsFunction(list, "driveDocumentSink", &DriveDocumentSink);
    AddJsFunction(list, "driveDownloadSink", &DriveDownloadSink);
}
