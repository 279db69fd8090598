/*
 * Exercises CHttpBase between two fakes: a FakeTransport below that decides how much of each send
 * it takes, and a FakeSink above that records the callbacks. TestHttp replaces the parse step with
 * a preset result, so the tests choose what the parser says without real HTTP input. Sends go
 * through SendData_i to the transport's wire string, and what the transport refuses must come out
 * on a later OnSend. Received bytes go through the parse step to the sink. The fixture's second
 * transport, m_id, is the identity the sink has to see in callbacks, in place of the transport
 * underneath.
 */
#include "http/http_base.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/http_atom_list.h"
#include "tests/http/response_feeder.h"
#include "tests/support/log_capture.h"

namespace {

// A transport whose answer to SendData the test chooses: take everything,
// take up to a budget and refuse the rest with 10013, or be stopped.
class FakeTransport : public ITransport, public CReferenceControlT<CSingleThreadMutexWrapper>
{
public:
    // With the default budget of 0, TAKE_BUDGET refuses everything, which is how the tests make
    // the connection hold data.
    enum Mode { TAKE_ALL, TAKE_BUDGET, STOPPED };

    uint32_t AddReference() override { return CReferenceControlT::AddReference(); }
    uint32_t ReleaseReference() override { return CReferenceControlT::ReleaseReference(); }

    int OpenWithSink(ITransportSink* sink) override
    {
        m_sink = sink;
        return RV_OK;
    }
    ITransportSink* GetSink() const override { return m_sink; }
    // Moves the accepted bytes to wire and leaves the rest in the package for the caller to hold.
    // With a budget of 3, an 18-byte request puts "GET" on the wire, brings the budget to 0 and
    // answers RV_ERROR_PARTIAL_DATA.
    int SendData(CDataPackage& data) override
    {
        ++sendCalls;
        if (mode == STOPPED) {
            return RV_ERROR_NOT_AVAILABLE;
        }
        const DWORD length = data.GetPackageLength();
        const DWORD take = mode == TAKE_ALL ? length : std::min(length, budget);
        std::string bytes(take, '\0');
        data.Read(take > 0 ? &bytes[0] : nullptr, take, nullptr, TRUE);
        wire += bytes;
        // Cannot wrap below zero, because take was limited to the budget above.
        budget -= mode == TAKE_BUDGET ? take : 0;
        return take == length ? RV_OK : RV_ERROR_PARTIAL_DATA;
    }
    int SetOption(unsigned int code, void*) override
    {
        // Noting the code and then failing lets a test tell an option that was passed down from
        // one that CHttpBase answered itself.
        lastOption = code;
        return RV_ERROR_INVALID_ARG;
    }
    int GetOption(unsigned int code, void*) override
    {
        lastOption = code;
        return RV_ERROR_INVALID_ARG;
    }
    int Disconnect(int reason) override
    {
        disconnects.push_back(reason);
        return RV_OK;
    }

    Mode mode = TAKE_ALL;
    DWORD budget = 0;
    int sendCalls = 0;
    std::string wire;
    std::vector<int> disconnects;
    unsigned int lastOption = 0;

private:
    ITransportSink* m_sink = nullptr;
};

class FakeSink : public ITransportSink
{
public:
    void OnReceive(CDataPackage& data, ITransport* transport) override
    {
        // Flattened into a string of its own, so the record stays valid after the caller's package
        // is gone.
        received.push_back(data.FlattenPackage());
        lastTransport = transport;
    }
    void OnSend(ITransport* transport) override
    {
        ++sends;
        lastTransport = transport;
    }
    void OnDisconnect(int reason, ITransport* transport) override
    {
        disconnects.push_back(reason);
        lastTransport = transport;
    }

    std::vector<std::string> received;
    int sends = 0;
    std::vector<int> disconnects;
    ITransport* lastTransport = nullptr;
};

// An owner whose parse step consumes a chosen number of bytes and answers
// a chosen result.
class TestHttp : public CHttpBase
{
public:
    // Sets the transport and sink directly instead of going through an opening step, so both are
    // in place from the start.
    TestHttp(ITransport* id, BOOL isServer, ITransport* transport, ITransportSink* sink) : CHttpBase(id, isServer)
    {
        m_transport = transport;
        m_sink = sink;
    }

    CHttpResponseHeaderMgr& Response() { return m_responseHeader; }
    BOOL ResponseFinished() const { return m_responseFinished; }

    int parseResult = RV_OK;
    DWORD parseConsumes = 0;

protected:
    // Consumes the preset number of bytes, whatever they are, and returns the preset result.
    // OnReceive then acts on that result and on what is left in the package: with 4 consumed,
    // "headTAIL" leaves "TAIL".
    int ParserHttpProtocol_t(CDataPackage& data) override
    {
        data.AdvancePackageReadPtr(parseConsumes);
        return parseResult;
    }
};

class HttpBaseTest : public testing::Test
{
protected:
    HttpBaseTest() : m_http(new TestHttp(m_id.Get(), FALSE, m_transport.Get(), &m_sink)) {}

    int Send(const std::string& bytes)
    {
        // The package ends with this call and the string soon after, while held bytes go out
        // later, so CHttpBase has to keep its own copy of what it holds.
        CDataPackage data(bytes.size(), bytes.data(), CDataPackage::DONT_DELETE, bytes.size());
        return m_http->SendData_i(data);
    }

    void Receive(const std::string& bytes)
    {
        CDataPackage data(bytes.size(), bytes.data(), CDataPackage::DONT_DELETE, bytes.size());
        m_http->OnReceive(data, m_transport.Get());
    }

    void TearDown() override
    {
        // The connection goes first and deferred deletes run next, while the transports and the
        // sink it was given still exist.
        m_http = nullptr;
        RunDeferredDeletes();
    }

    CSmartPointer<FakeTransport> m_id{new FakeTransport()};
    CSmartPointer<FakeTransport> m_transport{new FakeTransport()};
    FakeSink m_sink;
    // Declared last because its initializer uses the three members above, and members are
    // initialized in order of declaration.
    CSmartPointer<TestHttp> m_http;
};

TEST_F(HttpBaseTest, RefusedSendIsHeldAndGoesOutOnSend)
{
    m_transport->mode = FakeTransport::TAKE_BUDGET;
    m_transport->budget = 3;
    // The send counts as successful although only 3 of 18 bytes went out: the other 15 are held.
    // "more" then queues behind them without being offered to the transport, hence one call, which
    // keeps the bytes in order.
    EXPECT_EQ(RV_OK, Send("GET / HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(RV_OK, Send("more"));
    EXPECT_EQ("GET", m_transport->wire);
    EXPECT_EQ(1, m_transport->sendCalls);

    m_transport->mode = FakeTransport::TAKE_ALL;
    m_http->OnSend(m_transport.Get());
    EXPECT_EQ("GET / HTTP/1.1\r\n\r\nmore", m_transport->wire);
    // The sink hears nothing, because no send was refused to the user and so nobody is waiting for
    // room.
    EXPECT_EQ(0, m_sink.sends);
    EXPECT_EQ(RV_OK, Send("next"));
    EXPECT_EQ("GET / HTTP/1.1\r\n\r\nmorenext", m_transport->wire);
}

TEST_F(HttpBaseTest, HeldMegabyteBlocksUntilOneOnSend)
{
    const std::string megabyte(CHttpBase::kDefaultMaxPendingSize, 'm');
    m_transport->mode = FakeTransport::TAKE_BUDGET;
    // The budget is 0, so the whole megabyte is held and the limit is reached; the next send is
    // refused outright.
    EXPECT_EQ(RV_OK, Send(megabyte));
    EXPECT_EQ(RV_ERROR_PARTIAL_DATA, Send("a"));
    m_transport->budget = 100;  // drains a little: the user may send again
    m_http->OnSend(m_transport.Get());
    EXPECT_EQ(1, m_sink.sends);
    EXPECT_EQ(m_id.Get(), m_sink.lastTransport);

    // Sending is possible again, as 100 bytes have left and one is added. No send is refused after
    // this, so the two OnSend calls below must not notify the sink a second time.
    EXPECT_EQ(RV_OK, Send("b"));
    m_transport->mode = FakeTransport::TAKE_ALL;
    m_http->OnSend(m_transport.Get());
    m_http->OnSend(m_transport.Get());
    EXPECT_EQ(1, m_sink.sends);
    // The refused "a" is missing: data answered with RV_ERROR_PARTIAL_DATA here is not held, and
    // the user has to send it again.
    EXPECT_EQ(megabyte + "b", m_transport->wire);
}

TEST_F(HttpBaseTest, BlockedSendsStayRefusedUntilOnSend)
{
    m_transport->mode = FakeTransport::TAKE_BUDGET;
    // A single send may pass the limit, since what counts is how much was already held when it
    // came in.
    EXPECT_EQ(RV_OK, Send(std::string(CHttpBase::kDefaultMaxPendingSize + 1, 'x')));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(RV_ERROR_PARTIAL_DATA, Send("y"));
    }
    m_transport->budget = 1;  // still at the limit afterwards: no room yet
    m_http->OnSend(m_transport.Get());
    EXPECT_EQ(0, m_sink.sends);
    EXPECT_EQ(RV_ERROR_PARTIAL_DATA, Send("y"));
    m_transport->mode = FakeTransport::TAKE_ALL;
    m_http->OnSend(m_transport.Get());
    EXPECT_EQ(1, m_sink.sends);
    // Just the first send reached the wire; none of the refused "y" bytes were kept.
    EXPECT_EQ(CHttpBase::kDefaultMaxPendingSize + 1, m_transport->wire.size());
}

TEST_F(HttpBaseTest, StoppedTransportFailsTheSend)
{
    m_transport->mode = FakeTransport::STOPPED;
    // An error other than partial data goes straight to the caller and nothing is held, so the
    // OnSend below has nothing to write.
    EXPECT_EQ(RV_ERROR_NOT_AVAILABLE, Send("lost"));
    m_transport->mode = FakeTransport::TAKE_ALL;
    m_http->OnSend(m_transport.Get());
    EXPECT_EQ("", m_transport->wire);
}

TEST_F(HttpBaseTest, SendWithoutTransportIsRefused)
{
    LogCapture log;
    // Closing drops the transport, so the send that follows fails its check and is logged, not
    // crashed on a null pointer.
    m_http->Close_t(0);
    EXPECT_EQ(RV_ERROR_NOT_INITIALIZED, Send("x"));
    EXPECT_EQ(1u, log.Count("Assert failed: m_transport"));
}

TEST_F(HttpBaseTest, ReceiveResultsDecideWhatTheSinkHears)
{
    // Partial data means the parser is waiting for more: the sink gets neither data nor a
    // disconnect.
    m_http->parseResult = RV_ERROR_PARTIAL_DATA;
    Receive("partial");
    EXPECT_TRUE(m_sink.received.empty());
    EXPECT_TRUE(m_sink.disconnects.empty());

    m_http->parseResult = RV_OK;
    // The parse step takes "head", and only the rest is passed on, under the identity m_id.
    m_http->parseConsumes = 4;
    Receive("headTAIL");
    ASSERT_EQ(1u, m_sink.received.size());
    EXPECT_EQ("TAIL", m_sink.received[0]);
    EXPECT_EQ(m_id.Get(), m_sink.lastTransport);

    // Everything parsed: passed on empty only after a response of length 0.
    Receive("abcd");
    EXPECT_EQ(1u, m_sink.received.size());
    m_http->Response().SetHeader(CHttpAtomList::Content_Length, "0", TRUE);
    Receive("abcd");
    ASSERT_EQ(2u, m_sink.received.size());
    EXPECT_EQ("", m_sink.received[1]);
}

TEST_F(HttpBaseTest, ServerNeverPassesOnAnEmptyRest)
{
    // The same state, a length of 0 and nothing left after parsing, makes a client pass on an
    // empty package; isServer alone suppresses it here.
    CSmartPointer<TestHttp> server(new TestHttp(m_id.Get(), TRUE, m_transport.Get(), &m_sink));
    server->Response().SetHeader(CHttpAtomList::Content_Length, "0", TRUE);
    CDataPackage data(0, nullptr, 0, 0);
    server->OnReceive(data, m_transport.Get());
    EXPECT_TRUE(m_sink.received.empty());
}

TEST_F(HttpBaseTest, ParseFailureClosesAndReportsParseFailed)
{
    m_http->parseResult = RV_ERROR_FAILURE;
    Receive("garbage");
    // The two sides get different reasons: the transport is closed with the parser's own result,
    // while the sink always sees RV_ERROR_PARSE_FAILED.
    EXPECT_EQ(std::vector<int>{RV_ERROR_FAILURE}, m_transport->disconnects);
    EXPECT_EQ(std::vector<int>{RV_ERROR_PARSE_FAILED}, m_sink.disconnects);
    EXPECT_EQ(m_id.Get(), m_sink.lastTransport);

    LogCapture log;
    // The sink was let go with the failure, so later data is logged and dropped, and OnDisconnect
    // is not reported twice.
    Receive("again");
    EXPECT_EQ(1u, log.Count("pSinkTmp"));
    EXPECT_EQ(1u, m_sink.disconnects.size());
}

// The sink may drop the last reference to the connection inside a callback.
TEST_F(HttpBaseTest, SinkMayReleaseTheConnectionInsideOnDisconnect)
{
    class ReleasingSink : public FakeSink
    {
    public:
        // Refers to the fixture's own pointer, so clearing it in the callback drops the reference
        // that the fixture holds.
        explicit ReleasingSink(CSmartPointer<TestHttp>& http) : m_http(http) {}
        void OnDisconnect(int reason, ITransport* transport) override
        {
            FakeSink::OnDisconnect(reason, transport);
            m_http = nullptr;
        }

    private:
        CSmartPointer<TestHttp>& m_http;
    };
    ReleasingSink sink(m_http);
    // The connection is replaced because its sink is fixed at construction. Its OnDisconnect is
    // still running when the sink clears m_http, so the object must stay alive until that call
    // returns.
    m_http = new TestHttp(m_id.Get(), FALSE, m_transport.Get(), &sink);
    m_http->OnDisconnect(RV_ERROR_NETWORK_SOCKET_CLOSE, m_transport.Get());
    EXPECT_EQ(nullptr, m_http.Get());
    EXPECT_EQ(std::vector<int>{RV_ERROR_NETWORK_SOCKET_CLOSE}, sink.disconnects);
}

TEST_F(HttpBaseTest, DisconnectClosesAndPassesTheReason)
{
    m_http->OnDisconnect(RV_ERROR_NETWORK_SOCKET_CLOSE, m_transport.Get());
    EXPECT_EQ(std::vector<int>{RV_ERROR_NETWORK_SOCKET_CLOSE}, m_transport->disconnects);
    EXPECT_EQ(std::vector<int>{RV_ERROR_NETWORK_SOCKET_CLOSE}, m_sink.disconnects);
    // Closing again succeeds but does not reach the transport, whose count stays at 1.
    EXPECT_EQ(RV_OK, m_http->Close_t(0));
    EXPECT_EQ(1u, m_transport->disconnects.size());
}

TEST_F(HttpBaseTest, ForeignTransportIsLoggedAndServed)
{
    LogCapture log;
    m_http->parseResult = RV_OK;
    Receive("x");
    EXPECT_EQ(0u, log.Count("m_transport.Get() == inTrptId"));
    CDataPackage data(1, "y", CDataPackage::DONT_DELETE, 1);
    // Comes from m_id instead of m_transport. The mismatch is logged, but the data is still
    // delivered, giving two packages in all.
    m_http->OnReceive(data, m_id.Get());
    EXPECT_EQ(1u, log.Count("m_transport.Get() == inTrptId"));
    EXPECT_EQ(2u, m_sink.received.size());
}

TEST_F(HttpBaseTest, OptionsAnsweredHereOrByTheTransport)
{
    DWORD type = 0;
    EXPECT_EQ(RV_OK, m_http->GetOption_i(TP_OPT_TRANSPORT_TYPE, &type));
    EXPECT_EQ(4u, type);

    // This option is the limit on held bytes. With 10 set and a budget of 0, the ten bytes sent
    // below are accepted and fill it, so the eleventh is refused.
    DWORD size = 10;
    EXPECT_EQ(RV_OK, m_http->SetOption_i(TP_OPT_TRANSPORT_SND_BUF_LEN, &size));
    size = 0;
    EXPECT_EQ(RV_OK, m_http->GetOption_i(TP_OPT_TRANSPORT_SND_BUF_LEN, &size));
    EXPECT_EQ(10u, size);
    m_transport->mode = FakeTransport::TAKE_BUDGET;
    EXPECT_EQ(RV_OK, Send(std::string(10, 'z')));
    EXPECT_EQ(RV_ERROR_PARTIAL_DATA, Send("z"));

    for (unsigned int code : {HTTP_OPT_NO_CONTENT_LENGTH, HTTP_OPT_SEND_HEAD_ONCE}) {
        BYTE on = 1;
        EXPECT_EQ(RV_OK, m_http->SetOption_i(code, &on));
        BYTE read = 0;
        EXPECT_EQ(RV_OK, m_http->GetOption_i(code, &read));
        EXPECT_EQ(1, read) << code;
    }

    int alive = 0;
    // CHttpBase does not answer this code itself: it passes it down and returns the transport's
    // error unchanged. After Close_t there is nobody to pass it to, which gives
    // RV_ERROR_NULL_POINTER.
    EXPECT_EQ(RV_ERROR_INVALID_ARG, m_http->GetOption_i(TP_OPT_TRANSPORT_ALIVE, &alive));
    EXPECT_EQ(static_cast<unsigned int>(TP_OPT_TRANSPORT_ALIVE), m_transport->lastOption);
    m_http->Close_t(0);
    EXPECT_EQ(RV_ERROR_NULL_POINTER, m_http->SetOption_i(TP_OPT_TRANSPORT_TCP_NODELAY, &alive));
}

TEST_F(HttpBaseTest, ContentLengthIsTheBodysLength)
{
    CHttpRequestHeaderMgr header;
    CDataPackage body(5, "hello", CDataPackage::DONT_DELETE, 5);
    EXPECT_EQ(RV_OK, m_http->SetContentLength_i(header, &body));
    // Repeated on purpose: the second call must replace the field, not add another line.
    EXPECT_EQ(RV_OK, m_http->SetContentLength_i(header, &body));
    std::string flat;
    header.Flatten(flat);
    EXPECT_EQ("Content-Length: 5\r\n", flat);
    // A null body counts as length 0 and is no error.
    EXPECT_EQ(RV_OK, m_http->SetContentLength_i(header, nullptr));
    EXPECT_EQ(0, header.GetContentLength());
}

TEST_F(HttpBaseTest, ParserEndSetsResponseFinished)
{
    EXPECT_FALSE(m_http->ResponseFinished());
    m_http->OnResponseFinished();
    EXPECT_TRUE(m_http->ResponseFinished());
}

}  // namespace
