/*
 * Checks the TP session base on its own, with no socket and no peer: the test plays both the
 * network below it and the user above it. Bytes put in with Feed go through the session's receive
 * path and come out as messages in a MessageSink, as answers in FakeLower's `sent`, or as a
 * recorded loss. User data goes the other way, from SendBytes through the session's framing into
 * `sent`. WithSession builds and ends this trio and has to run on the network thread, so the tests
 * wrap it in OnNetworkThread. Expected values are compared as exact bytes, so order and framing
 * count as much as content.
 */
#include "net/tp/tp_base.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "net/tp/tp_clock.h"
#include "net/tp/tp_pdu.h"
#include "tests/net/tcp_test_util.h"
#include "tests/net/tp/tp_test_util.h"

namespace {

// A lower transport that keeps what it is given. It takes at most `room`
// bytes, then refuses as a full TCP socket does, until room is made again.
class FakeLower : public ITransport, public CReferenceControlT<CMutexWrapper>
{
public:
    // The interface's counting goes to the mutex-guarded counter, so that the CSmartPointer in
    // WithSession and the session can share one object.
    uint32_t AddReference() override { return CReferenceControlT<CMutexWrapper>::AddReference(); }
    uint32_t ReleaseReference() override { return CReferenceControlT<CMutexWrapper>::ReleaseReference(); }
    // The sink is not kept, so nothing comes up from here by itself. A test makes the lower
    // transport's calls: OnReceive through Feed, and OnSend directly.
    int OpenWithSink(ITransportSink* /*sink*/) override { return RV_OK; }
    ITransportSink* GetSink() const override { return nullptr; }
    int SendData(CDataPackage& data) override
    {
        const DWORD len = data.GetPackageLength();
        const DWORD taken = std::min(len, room);
        std::string bytes(taken, '\0');
        // The read leaves the package where it is; only the partial path below moves it on.
        data.Read(taken > 0 ? &bytes[0] : nullptr, taken, nullptr, FALSE);
        sent += bytes;
        room -= taken;
        if (taken == len) {
            return RV_OK;
        }
        // The caller finds just the untaken rest in its package. With room for 3 of 12 bytes, 3
        // land in `sent`, 9 stay in the package and `room` is 0, so the next non-empty send is
        // refused whole.
        data.AdvancePackageReadPtr(taken);
        return RV_ERROR_PARTIAL_DATA;
    }
    int SetOption(unsigned int code, void* /*arg*/) override
    {
        // Noted and then refused, so a test can tell an option that was passed down from one the
        // session answered itself.
        forwarded.push_back(code);
        return RV_ERROR_INVALID_ARG;
    }
    int GetOption(unsigned int code, void* /*arg*/) override
    {
        forwarded.push_back(code);
        return RV_ERROR_INVALID_ARG;
    }
    int Disconnect(int reason) override
    {
        disconnects.push_back(reason);
        return RV_OK;
    }

    std::string sent;
    // The largest DWORD, in effect no limit; a test sets a small number to make the transport
    // refuse.
    DWORD room = ~0u;
    std::vector<unsigned int> forwarded;
    std::vector<int> disconnects;
};

// The session base with the least of a subclass: a lost lower transport is
// only recorded.
class Session : public CTPBase
{
public:
    // Puts the session straight into `status` without a handshake, so a test can start before or
    // after the session is established.
    Session(bool server, CTPBase::ConnStatus status, FakeLower* lower)
        : CTPBase(NetworkThread(), "group-7", server ? TRUE : FALSE)
    {
        m_connType = CT_TP_TCP;
        m_lowerTransport = lower;
        SetStatus(status);
    }

    void OnConnectIndication(int, ITransport*, IAcceptorConnectorId*) override {}
    void OnDisconnect(int reason, ITransport* /*lower*/) override
    {
        // Kept as a list, so that a loss reported twice would show.
        lost.push_back(reason);
        SetStatus(CS_DISCONNECTED);
    }
    void OnTimer(CTimerWrapper*) override {}

    void Feed(const std::string& bytes)
    {
        // The package borrows the bytes of `bytes` and does not free them; the string has to
        // outlive the OnReceive call.
        CDataPackage data(static_cast<DWORD>(bytes.size()), bytes.data(), CDataPackage::DONT_DELETE,
                          static_cast<DWORD>(bytes.size()));
        OnReceive(data, m_lowerTransport.Get());
    }

    std::vector<int> lost;
};

using SessionTest = std::function<void(Session&, FakeLower&, MessageSink&)>;

// Runs `test` with a new session over a new lower transport; on the
// network thread, which deletes the session later.
void WithSession(bool server, CTPBase::ConnStatus status, const SessionTest& test)
{
    // Declared first and so destroyed last: the session holds a plain pointer to this sink.
    MessageSink sink;
    CSmartPointer<FakeLower> lower(new FakeLower());
    CSmartPointer<Session> session(new Session(server, status, lower.Get()));
    session->OpenWithSink(&sink);
    test(*session.Get(), *lower.Get(), sink);
    // Runs even when an ASSERT in `test` fails, as that returns from the test's lambda only. A
    // test may have disconnected already, so this can be a second call.
    session->Disconnect(0);
}

// Runs `body` on the network thread, and lets the sessions it made go.
void OnNetworkThread(const std::function<void()>& body)
{
    OnNetwork(body);
    FlushDeferredDeletes();
}

DWORD TickAgo(DWORD ms)
{
    // Unsigned arithmetic, so a clock value smaller than `ms` wraps round, and a difference taken
    // in DWORD still gives `ms`.
    return static_cast<DWORD>(CTPClock::Now()) - ms;
}

TEST(TPBaseTest, ReassemblesPdusCutAtAnyPoint)
{
    const std::vector<std::string> payloads = {PeerPayload(1), PeerPayload(255), PeerPayload(256),
                                               PeerPayload(300)};
    const std::string probe = std::string("\x06", 1) + Le32(1234);
    const std::string lossProbe = std::string("\x0C", 1) + Le32(5678) + Le32(99);
    // The PDUs take 3, 1, 257, 5, 261, 9 and 305 bytes, 841 in all. Both data forms are there: a
    // one-byte length up to 255 bytes of payload, a four-byte length above. The lone 3 is a
    // keep-alive.
    const std::string stream = DataPdu(payloads[0]) + "\x03" + DataPdu(payloads[1]) + probe +
                               DataPdu(payloads[2]) + lossProbe + DataPdu(payloads[3]);

    std::vector<std::vector<std::string>> pieces;
    // Every two-piece split, 840 of them, so each header, length and payload gets cut at each of
    // its bytes. The split into single bytes follows.
    for (size_t cut = 1; cut < stream.size(); ++cut) {
        pieces.push_back({stream.substr(0, cut), stream.substr(cut)});
    }
    std::vector<std::string> bytes;
    for (char c : stream) {
        bytes.emplace_back(1, c);
    }
    pieces.push_back(bytes);

    // The loss probe's answer carries what had arrived when the probe was whole.
    const size_t probeEnd = stream.size() - DataPdu(payloads[3]).size();
    OnNetworkThread([&] {
        for (const auto& split : pieces) {
            WithSession(false, CTPBase::CS_ESTABLISHED, [&](Session& session, FakeLower& lower, MessageSink& sink) {
                size_t received = 0;
                size_t receivedAtProbe = 0;
                for (const std::string& piece : split) {
                    received += piece.size();
                    // The session counts a piece as a whole, even the part behind the probe, which
                    // ends at byte 536. Cut at 100, the second piece completes the probe and the
                    // count is 841; cut at 600 it is 600; byte by byte it is 536. Zero means not
                    // reached yet.
                    if (receivedAtProbe == 0 && received >= probeEnd) {
                        receivedAtProbe = received;
                    }
                    session.Feed(piece);
                }
                EXPECT_EQ(payloads, sink.Messages()) << "first piece " << split[0].size();
                EXPECT_TRUE(session.lost.empty());
                // Each probe gets its own stamp back, in the order of arrival. The keep-alive gets
                // no answer, and the 99 in the loss probe is not returned.
                const std::string answers = std::string("\x07", 1) + Le32(1234) + std::string("\x0D", 1) +
                                            Le32(5678) + Le32(static_cast<DWORD>(receivedAtProbe));
                EXPECT_EQ(answers, lower.sent) << "first piece " << split[0].size();
            });
        }
    });
}

TEST(TPBaseTest, BrokenStreamsEndTheSession)
{
    struct Case
    {
        const char* name;
        bool server;
        CTPBase::ConnStatus status;
        std::string bytes;
    };
    // The lengths are given because the bytes contain zeros, where a plain literal would end. The
    // oversized length 0x01000001 is 16 MiB plus one and reads the same in either byte order; it
    // has to be refused from the header alone, as no payload follows.
    const std::vector<Case> cases = {
        {"data before the handshake", false, CTPBase::CS_CONNECTED, std::string("\x04\x01x", 3)},
        {"connect response to a server", true, CTPBase::CS_CONNECTED, std::string("\x01\0\0\0\0", 5)},
        {"connect request to a client", false, CTPBase::CS_ESTABLISHED, std::string("\x00\x00", 2)},
        {"unknown type 16", false, CTPBase::CS_ESTABLISHED, std::string("\x10", 1)},
        {"unknown type 255", true, CTPBase::CS_ESTABLISHED, std::string("\xFF", 1)},
        {"empty data", false, CTPBase::CS_ESTABLISHED, std::string("\x04\x00", 2)},
        {"empty large data", false, CTPBase::CS_ESTABLISHED, std::string("\x05\0\0\0\0", 5)},
        {"data over 16 MiB", false, CTPBase::CS_ESTABLISHED, std::string("\x05\x01\x00\x00\x01", 5)},
        {"reliable UDP data", false, CTPBase::CS_ESTABLISHED, std::string("\x08\0\0\0\0\x01\x00x", 8)},
    };
    OnNetworkThread([&] {
        for (const Case& c : cases) {
            WithSession(c.server, c.status, [&](Session& session, FakeLower& /*lower*/, MessageSink& sink) {
                session.Feed(c.bytes);
                // Exactly one loss for each case, and nothing of the broken stream reaches the
                // user.
                EXPECT_EQ(std::vector<int>{RV_ERROR_NOT_AVAILABLE}, session.lost) << c.name;
                EXPECT_EQ(0u, sink.MessageCount()) << c.name;
            });
        }
    });
}

TEST(TPBaseTest, FramesUserData)
{
    OnNetworkThread([] {
        WithSession(false, CTPBase::CS_ESTABLISHED, [](Session& session, FakeLower& lower, MessageSink& /*sink*/) {
            for (size_t size : {1u, 255u, 256u}) {
                EXPECT_EQ(RV_OK, SendBytes(&session, PeerPayload(size)));
            }
            // Succeeds but puts nothing on the wire, as the comparison below shows. An empty data
            // PDU would end the session at the receiver.
            EXPECT_EQ(RV_OK, SendBytes(&session, ""));
            EXPECT_EQ(DataPdu(PeerPayload(1)) + DataPdu(PeerPayload(255)) + DataPdu(PeerPayload(256)), lower.sent);
        });
    });
    OnNetworkThread([] {
        WithSession(false, CTPBase::CS_CONNECTED, [](Session& session, FakeLower& lower, MessageSink& /*sink*/) {
            EXPECT_EQ(RV_ERROR_NOT_AVAILABLE, SendBytes(&session, "x"));
            EXPECT_TRUE(lower.sent.empty());
        });
    });
}

TEST(TPBaseTest, RefusedBytesGoOutFirstAndTheDisconnectLast)
{
    OnNetworkThread([] {
        WithSession(false, CTPBase::CS_ESTABLISHED, [](Session& session, FakeLower& lower, MessageSink& sink) {
            // The first payload becomes 12 bytes with its header: 3 go out and the session keeps
            // 9. While it holds them it takes no new data, or the second PDU would land inside the
            // first.
            lower.room = 3;
            const std::string first = PeerPayload(10);
            const std::string second = PeerPayload(20);
            EXPECT_EQ(RV_OK, SendBytes(&session, first)) << "taken, partly still unsent";

            CDataPackage data(static_cast<DWORD>(second.size()), second.data(), CDataPackage::DONT_DELETE,
                              static_cast<DWORD>(second.size()));
            EXPECT_EQ(RV_ERROR_PARTIAL_DATA, session.SendData(data));
            EXPECT_EQ(second.size(), data.GetPackageLength()) << "the caller keeps what was refused";

            lower.room = ~0u;
            // Room again: the session sends what it held, then tells its sink once that it may
            // send.
            session.OnSend(&lower);
            EXPECT_EQ(1, sink.Sends());
            EXPECT_EQ(RV_OK, session.SendData(data));

            lower.room = 4;
            EXPECT_EQ(RV_OK, SendBytes(&session, first));
            lower.room = ~0u;
            // 8 of the 12 bytes are still held here. They have to leave before the disconnect PDU,
            // or the peer would read that PDU as payload.
            EXPECT_EQ(RV_OK, session.Disconnect(77));
            EXPECT_EQ(DataPdu(first) + DataPdu(second) + DataPdu(first) + std::string("\x02", 1) + Le32(77), lower.sent);
            EXPECT_EQ(std::vector<int>{77}, lower.disconnects);
            EXPECT_EQ(RV_ERROR_NOT_AVAILABLE, SendBytes(&session, "x"));
        });
    });
}

TEST(TPBaseTest, RoundTripIgnoresSmallImprovements)
{
    HeldTPClock clock;
    // The current round trip starts at 50 ms.
    const std::vector<std::pair<DWORD, DWORD>> measuredToCurrent = {{51, 51}, {75, 75}, {50, 50}, {40, 50},
                                                                    {30, 50}, {29, 29}};
    OnNetworkThread([&] {
        // A rise counts at once, a drop only when it exceeds 20 ms: from 50, a measured 30 changes
        // nothing and 29 is taken. Each pair gets a new session, since the result depends on the
        // value before it.
        for (const auto& c : measuredToCurrent) {
            WithSession(false, CTPBase::CS_ESTABLISHED, [&](Session& session, FakeLower& /*lower*/, MessageSink&) {
                session.Feed(std::string("\x07", 1) + Le32(TickAgo(c.first)));
                DWORD rtt = 0;
                ASSERT_EQ(RV_OK, session.GetOption(TP_OPT_RTT, &rtt));
                EXPECT_EQ(c.second, rtt) << c.first;
            });
        }
    });
}

TEST(TPBaseTest, LossProbeAnswersMeasureLoss)
{
    HeldTPClock clock;
    OnNetworkThread([] {
        WithSession(false, CTPBase::CS_ESTABLISHED, [](Session& session, FakeLower& lower, MessageSink&) {
            DWORD rate = 0;
            // The loss rates are not available until the statistic is switched on.
            EXPECT_EQ(RV_ERROR_INVALID_STATE, session.GetOption(TP_OPT_LOSS_RATE_TOTAL, &rate));
            BYTE on = 1;
            ASSERT_EQ(RV_OK, session.SetOption(TP_OPT_LOSS_STAT, &on));

            auto answer = [&](DWORD peerReceived, DWORD rttMs) {
                session.Feed(std::string("\x0D", 1) + Le32(TickAgo(rttMs)) + Le32(peerReceived));
            };
            auto rates = [&] {
                DWORD total = 0;
                DWORD recent = 0;
                session.GetOption(TP_OPT_LOSS_RATE_TOTAL, &total);
                session.GetOption(TP_OPT_LOSS_RATE_RECENT, &recent);
                return std::make_pair(total, recent);
            };

            SendBytes(&session, PeerPayload(995)); // 1000 bytes on the wire
            answer(900, 50);
            // 1000 bytes sent and 900 received: 10 percent, both in total and since the start.
            EXPECT_EQ(std::make_pair(10u, 10u), rates());

            SendBytes(&session, PeerPayload(995));
            // Taken into the rates, this answer would give a total of 50 percent, 1000 of 2000
            // bytes.
            answer(1000, 110); // 60 ms off the round trip: only the marks move
            EXPECT_EQ(std::make_pair(10u, 10u), rates());

            SendBytes(&session, PeerPayload(995));
            answer(2000, 50); // everything since the last answer arrived
            // In total 1000 of 3000 bytes are missing, 33 percent rounded down. The recent rate
            // counts from the marks of the skipped answer, 2000 sent and 1000 received: 1000 more
            // went out and 1000 more arrived. From the older marks it would be 45.
            EXPECT_EQ(std::make_pair(33u, 0u), rates());
            EXPECT_EQ(3000u, lower.sent.size());
        });
    });
}

TEST(TPBaseTest, OptionsOfTheSession)
{
    OnNetworkThread([] {
        WithSession(false, CTPBase::CS_ESTABLISHED, [](Session& session, FakeLower& lower, MessageSink&) {
            WORD seconds = 0;
            ASSERT_EQ(RV_OK, session.GetOption(TP_OPT_KEEPALIVE_INTERVAL, &seconds));
            EXPECT_EQ(10, seconds);
            seconds = 30;
            ASSERT_EQ(RV_OK, session.SetOption(TP_OPT_KEEPALIVE_INTERVAL, &seconds));
            // Cleared, so that the 30 just written cannot pass for the answer.
            seconds = 0;
            session.GetOption(TP_OPT_KEEPALIVE_INTERVAL, &seconds);
            EXPECT_EQ(30, seconds);
            for (WORD refused : {0, 66}) {
                EXPECT_EQ(RV_ERROR_INVALID_ARG, session.SetOption(TP_OPT_KEEPALIVE_INTERVAL, &refused));
            }

            DWORD type = 0;
            ASSERT_EQ(RV_OK, session.GetOption(TP_OPT_TRANSPORT_TYPE, &type));
            EXPECT_EQ(CT_TP_TCP, type);
            std::string group;
            ASSERT_EQ(RV_OK, session.GetOption(TP_OPT_GROUP_ID, &group));
            EXPECT_EQ("group-7", group);
            LBStrategy lb = 9;
            ASSERT_EQ(RV_OK, session.GetOption(TP_OPT_LB_STRATEGY, &lb));
            EXPECT_EQ(LB_CURRENT_THREAD, lb);
            DWORD any = 0;
            EXPECT_EQ(RV_ERROR_NOT_IMPLEMENTED, session.GetOption(TP_OPT_RESERVED_1025, &any));

            EXPECT_EQ(RV_ERROR_INVALID_ARG, session.GetOption(TP_OPT_TRANSPORT_FIO_NREAD, &any));
            // The full list: the options asked before this one, the reserved one included, were
            // settled in the session, and only this one went down, its refusal coming back
            // unchanged.
            EXPECT_EQ(std::vector<unsigned int>{TP_OPT_TRANSPORT_FIO_NREAD}, lower.forwarded);
        });
    });
}

} // namespace
