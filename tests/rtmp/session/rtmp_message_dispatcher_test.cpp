/*
 * Checks how the dispatcher turns a decoded notify or invoke into calls on the session sink,
 * without a network or a session. Each test builds a list of AMF values, sends it under an action
 * name through AsNotify or AsInvoke, and compares the text lines the recording sink wrote. Known
 * actions must reach their own sink operation, unknown ones the general operations, and malformed
 * ones none. The dispatcher works through a sink pointer that the fixture owns, which lets a test
 * clear it in the middle of a message.
 */
#include "rtmp/session/rtmp_message_dispatcher.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/data_package.h"
#include "rtmp/amf.h"
#include "rtmp/pdu/rtmp_invoke.h"
#include "rtmp/pdu/rtmp_notify.h"
#include "tests/rtmp/session/recording_session_sink.h"
#include "tests/support/log_capture.h"

namespace {

// The values of one message, owned by the test (shared by its copies).
class CValues
{
public:
    // Each of these returns the object itself, so calls chain, and the order of the calls is the
    // order of the values in the message.
    CValues& Text(const std::string& text) { return Add(new CAmfString(text, 0)); }
    CValues& Number(double value) { return Add(new CAmfNumber(value)); }
    CValues& Boolean(BYTE value) { return Add(new CAmfBoolean(value)); }
    CValues& Bytes(const std::string& bytes)
    {
        return Add(new CAmf3ByteArray(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())),
                                      static_cast<DWORD>(bytes.size()), 1));
    }
    CValues& Array(CAmfECMAArray* array) { return Add(array); }

    // A template because notify and invoke both offer SetParams. The message is handed plain
    // pointers while ownership stays here, so these values must outlive it.
    template <class Message>
    void FillIn(Message& message) const
    {
        for (const auto& value : m_values) {
            message.SetParams(value.get());
        }
    }

private:
    // Takes ownership of value, including an array passed to Array. Shared pointers let the copies
    // made while filling a Case table refer to the same values.
    CValues& Add(CAmfType* value)
    {
        m_values.emplace_back(value);
        return *this;
    }

    std::vector<std::shared_ptr<CAmfType>> m_values;
};

// An empty expected list means that the sink must not be called at all.
struct Case
{
    const char* action;
    CValues values;
    std::vector<std::string> expected;
};

class RtmpMessageDispatcherTest : public ::testing::Test
{
protected:
    // The body is a fixed 5 bytes unrelated to the values, so a general data line reads
    // "data:5:5000" whatever the message holds.
    std::vector<std::string> AsNotify(const char* action, const CValues& values)
    {
        sink.lines.clear();
        CRtmpNotify notify(action, 0);
        values.FillIn(notify);
        CDataPackage body(5, "bytes", CDataPackage::DONT_DELETE, 5);
        dispatcher.DispatchNotify(notify, body, 5000);
        return sink.lines;
    }

    // Transaction id 9 and time 40 differ from the numbers in AsNotify, so a line shows which path
    // it came through.
    std::vector<std::string> AsInvoke(const char* action, const CValues& values)
    {
        sink.lines.clear();
        CRtmpInvoke invoke(action, 9, 1);
        values.FillIn(invoke);
        dispatcher.DispatchInvoke(invoke, 40);
        return sink.lines;
    }

    CRecordingSink sink;
    // Tests set this variable to null from inside a callback and expect the dispatcher to notice,
    // so it has to look at the variable itself and not at a copy. It is declared before the
    // dispatcher because members are initialised in that order.
    IKVRtmpCliSessionSink* sinkPointer = &sink;
    CRtmpMessageDispatcher dispatcher{sinkPointer};
};

} // namespace

TEST_F(RtmpMessageDispatcherTest, ServiceMessagesReachTheirSinkOperation)
{
    // The array keeps both entries named url, and each gives its own call, in order; title gives
    // none.
    CAmfECMAArray* links = new CAmfECMAArray(0);
    links->Set("title", std::string("t"));
    links->Set("url", std::string("http://a/"));
    links->Set("url", std::string("http://b/"));
    // Values are not always passed straight through. The last two of onQaPublish, 1 and 99, come
    // out as 99:1; onQaSubmit leaves out its fourth, "x", and fills absent fields with empty text
    // or 0; onAVSetting uses only its third and fourth. A document number of -1 wraps to
    // 4294967295 as an unsigned 32-bit value.
    Case cases[] = {
        {"onAnnoData", CValues().Text("ink"), {"anno:ink:5000"}},
        {"onQaSubmit", CValues().Text("q1").Text("a1").Text("answer").Text("x").Number(1700000000).Number(42),
         {"qa:q1:::a1:answer::0:1700000000:42:0"}},
        {"onQaPublish",
         CValues().Text("1").Text("2").Text("3").Text("4").Text("5").Text("6").Number(10).Number(20).Number(1).Number(
             99),
         {"qa:1:2:3:4:5:6:10:20:99:1"}},
        {"onQaHistory", CValues().Text("h"), {"qahistory:h"}},
        {"onDocumentSwitch", CValues().Number(1).Number(2).Text("page"), {"doc:1:2:page"}},
        {"onDocumentClear", CValues(), {"doc:0:0:"}},
        {"onShowVideo", CValues().Boolean(1), {"showvideo:1"}},
        {"onVoteData", CValues().Text("v"), {"vote:v"}},
        {"onOpenUrl", CValues().Array(links), {"openurl:http://a/", "openurl:http://b/"}},
        {"onAVSetting", CValues().Number(1).Number(2).Number(640).Number(480), {"videosize:640x480"}},
        {"onBroadStatusNotify", CValues().Number(3), {"broadcast:3"}},
        {"onResInfoNotify", CValues().Text("r"), {"resource:r"}},
        {"onRosterInfolist", CValues().Text("list"), {"roster:list"}},
        {"OnSendReport", CValues().Text("x"), {}},
        {"onStartInterval", CValues(), {}},
        // Negative and fractional numbers truncate toward zero.
        {"onDocumentSwitch", CValues().Number(-1).Number(2.9).Text(""), {"doc:4294967295:2:"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        EXPECT_EQ(c.expected, AsNotify(c.action, c.values));
        // The service may send any of them as a command too.
        std::vector<std::string> asCommand = c.expected;
        // Only this line carries the message time, so 5000 becomes 40.
        if (std::string(c.action) == "onAnnoData") {
            asCommand = {"anno:ink:40"};
        }
        EXPECT_EQ(asCommand, AsInvoke(c.action, c.values));
    }
}

TEST_F(RtmpMessageDispatcherTest, EmsCommandsCarryTheirBytesAndTransactionId)
{
    // The explicit length keeps the zero byte; without it the string would end after "a".
    const std::string binary("a\0c", 3);
    // The group form has its bytes third and skips the 7, while onEms has them second. The 9 is
    // the transaction id, and the last field is 1 only for the group.
    EXPECT_EQ(std::vector<std::string>{"ems:3:" + binary + ":9:1"},
              AsInvoke("onEmsGroup", CValues().Number(3).Number(7).Bytes(binary)));
    EXPECT_EQ(std::vector<std::string>{"ems:3:" + binary + ":9:0"},
              AsInvoke("onEms", CValues().Number(3).Bytes(binary)));
}

TEST_F(RtmpMessageDispatcherTest, MessagesWithoutAHandlerReachTheGeneralOperations)
{
    // Both paths report the name first. A notify then passes on its raw body, an invoke the
    // command.
    EXPECT_EQ((std::vector<std::string>{"meta:onLottery:5000", "data:5:5000"}),
              AsNotify("onLottery", CValues().Text("x")));
    EXPECT_EQ((std::vector<std::string>{"meta:onLottery:40", "invoke:onLottery"}),
              AsInvoke("onLottery", CValues().Text("x")));
}

TEST_F(RtmpMessageDispatcherTest, MalformedMessagesAreDropped)
{
    LogCapture log;
    CAmfECMAArray* numericUrl = new CAmfECMAArray(0);
    numericUrl->Set("url", 5.0);
    Case cases[] = {
        {"onAnnoData", CValues(), {}},
        {"onQaSubmit", CValues().Text("q").Number(1), {}},
        {"onQaPublish", CValues().Text("1").Text("2"), {}},
        {"onDocumentSwitch", CValues().Text("a").Text("b").Text("c"), {}},
        {"onShowVideo", CValues().Number(1), {}},
        {"onOpenUrl", CValues().Text("x"), {}},
        {"onOpenUrl", CValues().Array(numericUrl), {}},
        {"onAVSetting", CValues().Number(1).Number(2), {}},
        {"onBroadStatusNotify", CValues().Text("3"), {}},
        {"onRosterInfolist", CValues().Number(1), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        EXPECT_EQ(c.expected, AsNotify(c.action, c.values));
    }
    EXPECT_EQ(std::vector<std::string>{}, AsInvoke("onEms", CValues().Text("no bytes")));
    // These bytes stand second, where onEms would take them, but the group form needs them third.
    EXPECT_EQ(std::vector<std::string>{}, AsInvoke("onEmsGroup", CValues().Number(3).Bytes("abc")));
    // Twelve messages went in, ten from the table and two commands, yet eleven log entries are
    // expected: one of them is ignored without this word in the log.
    EXPECT_EQ(11u, log.Count("dropped"));
}

TEST_F(RtmpMessageDispatcherTest, ClearedSinkEndsTheCallsOfAMessage)
{
    CAmfECMAArray* links = new CAmfECMAArray(0);
    links->Set("url", std::string("http://a/"));
    links->Set("url", std::string("http://b/"));
    // The first line clears the pointer, so the second url must not be delivered.
    sink.onLine = [&](const std::string&) { sinkPointer = nullptr; };
    EXPECT_EQ(std::vector<std::string>{"openurl:http://a/"}, AsNotify("onOpenUrl", CValues().Array(links)));
    sinkPointer = &sink;
    sink.onLine = [&](const std::string&) { sinkPointer = nullptr; };
    // The same rule holds between the two general operations: the invoke line that normally
    // follows the meta line is missing.
    EXPECT_EQ(std::vector<std::string>{"meta:onLottery:40"}, AsInvoke("onLottery", CValues()));
}
