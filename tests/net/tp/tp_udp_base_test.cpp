// The TP-over-UDP session and its buffers over a lower transport that keeps
// every datagram: framing, splitting, the dispatcher, acknowledgements,
// requests for gaps and sending again, on a held TP clock.
#include "net/tp/tp_udp_base.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "net/tp/tp_clock.h"
#include "net/tp/tp_pdu_rudp.h"
#include "tests/net/tcp_test_util.h"
#include "tests/net/tp/tp_test_util.h"
#include "tests/support/log_capture.h"

namespace {

// Keeps each datagram it is given; takes everything.
class DatagramLower : public ITransport, public CReferenceControlT<CMutexWrapper>
{
public:
    uint32_t AddReference() override { return CReferenceControlT<CMutexWrapper>::AddReference(); }
    uint32_t ReleaseReference() override { return CReferenceControlT<CMutexWrapper>::ReleaseReference(); }
    int OpenWithSink(ITransportSink* /*sink*/) override { return RV_OK; }
    ITransportSink* GetSink() const override { return nullptr; }
    int SendData(CDataPackage& data) override
    {
        // One call is one datagram, so the tests can count datagrams by the size of `sent`. The
        // flattened copy stays valid after the session drops its buffers.
        sent.push_back(data.FlattenPackage());
        return RV_OK;
    }
    int SetOption(unsigned int /*code*/, void* /*arg*/) override { return RV_ERROR_INVALID_ARG; }
    int GetOption(unsigned int /*code*/, void* /*arg*/) override { return RV_ERROR_INVALID_ARG; }
    int Disconnect(int reason) override
    {
        disconnects.push_back(reason);
        return RV_OK;
    }

    // The datagrams sent since the last call.
    std::vector<std::string> Take()
    {
        std::vector<std::string> taken;
        taken.swap(sent);
        return taken;
    }

    std::vector<std::string> sent;
    std::vector<int> disconnects;
};

// The UDP session with its buffers' timers at hand; a lost lower transport
// is only recorded.
class UdpSession : public CTPUdpBase
{
public:
    UdpSession(bool server, ConnStatus status, DatagramLower* lower)
        : CTPUdpBase(NetworkThread(), "group-7", server ? TRUE : FALSE)
    {
        m_lowerTransport = lower;
        SetStatus(status);
    }

    void OnDisconnect(int reason, ITransport* /*lower*/) override
    {
        lost.push_back(reason);
        SetStatus(CS_DISCONNECTED);
    }

    void Feed(const std::string& datagram)
    {
        CDataPackage data(static_cast<DWORD>(datagram.size()), datagram.data(), CDataPackage::DONT_DELETE,
                          static_cast<DWORD>(datagram.size()));
        // The package borrows the caller's string. What the datagram causes, deliveries and
        // answers, is there to check as soon as this returns.
        OnReceive(data, m_lowerTransport.Get());
    }
    int SendReliable(const std::string& payload)
    {
        CDataPackage data(static_cast<DWORD>(payload.size()), payload.data(), CDataPackage::DONT_DELETE,
                          static_cast<DWORD>(payload.size()));
        // The 1 is a time to live; with 0 the message would go out as a plain datagram with no
        // number.
        return SendDataByUDP(data, DF_RELIABLE, 1, 0);
    }
    int SendOnChannel(const std::string& payload, BYTE channel)
    {
        CDataPackage data(static_cast<DWORD>(payload.size()), payload.data(), CDataPackage::DONT_DELETE,
                          static_cast<DWORD>(payload.size()));
        return SendDataByUDP(data, static_cast<DataFlag>(1), 5, channel);
    }
    // The tests call the timer handlers by hand, so a tick happens exactly where the test puts it
    // and the held clock decides what is due.
    void SendTimer() { m_send_buffer.OnTimer(nullptr); }
    void RecvTimer() { m_recv_buffer.OnTimer(nullptr); }
    void ChannelTimer() { m_recv_bufferrtt.OnTimer(nullptr); }
    DWORD Buffered() { return m_send_buffer.BufSize(); }
    using CTPUdpBase::SendDisconn;

    std::vector<int> lost;
};

using UdpSessionTest = std::function<void(UdpSession&, DatagramLower&, MessageSink&, HeldTPClock&)>;

// Runs `test` on the network thread with an established session on a held
// clock; the session goes with the body's end.
void WithSession(const UdpSessionTest& test, CTPBase::ConnStatus status = CTPBase::CS_ESTABLISHED)
{
    OnNetwork([&] {
        // The order of these locals matters: they die in reverse, so the session's pointer goes
        // before the lower transport's, the sink and the held clock.
        HeldTPClock clock;
        MessageSink sink;
        CSmartPointer<DatagramLower> lower(new DatagramLower());
        CSmartPointer<UdpSession> session(new UdpSession(false, status, lower.Get()));
        session->OpenWithSink(&sink);
        test(*session.Get(), *lower.Get(), sink, clock);
        // The sink ends with this scope, so the session must let go of it first.
        session->OpenWithSink(nullptr);
        // The result is ignored, as a test may already have disconnected and a second request is
        // refused.
        session->SendDisconn(0);
    });
    FlushDeferredDeletes();
}

// Built by hand, so that the expected bytes do not depend on the encoders under test. Segment(1,
// "b") is 08, 01 00 00 00, 01 00, 62.
std::string Segment(DWORD seq, const std::string& payload)
{
    return std::string(1, '\x08') + Le32(seq) + Le16(static_cast<WORD>(payload.size())) + payload;
}

// `total` is the length of the whole message, and the two-byte length that of this piece alone.
std::string SplitFirst(DWORD seq, DWORD total, const std::string& payload)
{
    return std::string(1, '\x09') + Le32(seq) + Le16(static_cast<WORD>(payload.size())) + Le32(total) + payload;
}

// `last` is the next number the receiver waits for, not the last it has: Ack(5, true) acknowledges
// 0 to 4, Ack(0, true) nothing.
std::string Ack(DWORD last, bool force, BYTE channel = 0)
{
    return std::string(1, '\x0B') + static_cast<char>(channel) + Le32(last) + static_cast<char>(force ? 1 : 0);
}

// The count is one byte, so `seqs` must not exceed 255 numbers. An empty list gives a PDU of three
// bytes.
std::string Nack(const std::vector<DWORD>& seqs, BYTE channel = 0)
{
    std::string pdu = std::string(1, '\x0A') + static_cast<char>(channel) + static_cast<char>(seqs.size());
    for (DWORD seq : seqs) {
        pdu += Le32(seq);
    }
    return pdu;
}

// The sequence numbers of the reliable segments among `datagrams`.
std::vector<DWORD> Seqs(const std::vector<std::string>& datagrams)
{
    std::vector<DWORD> seqs;
    for (const std::string& datagram : datagrams) {
        // Types 8 and 9 both have the number right after the type byte. Only the first PDU of a
        // datagram is looked at; acknowledgements and channel data are passed over.
        if (datagram[0] == '\x08' || datagram[0] == '\x09') {
            DWORD seq = 0;
            memcpy(&seq, datagram.data() + 1, 4);
            seqs.push_back(seq);
        }
    }
    return seqs;
}

// `end` is not included: Range(5, 10) is 5 to 9, and Range(10, 10) is empty.
std::vector<DWORD> Range(DWORD first, DWORD end)
{
    std::vector<DWORD> seqs;
    for (DWORD seq = first; seq < end; ++seq) {
        seqs.push_back(seq);
    }
    return seqs;
}

// Sends `count` one-byte reliable messages, numbered from 0.
void SendSegments(UdpSession& session, DatagramLower& lower, DWORD count)
{
    for (DWORD i = 0; i < count; ++i) {
        ASSERT_EQ(RV_OK, session.SendReliable(std::string(1, static_cast<char>(i))));
    }
    // Throws away the first transmission, so the next call to Take shows only what went out after
    // it.
    lower.Take();
}

TEST(TPUdpSendTest, FramesPlainReliableAndChannelData)
{
    WithSession([](UdpSession& session, DatagramLower& lower, MessageSink&, HeldTPClock&) {
        // One byte more than the 1360 that a reliable segment holds by default, so it is the
        // smallest message to be split.
        const std::string big = PeerPayload(1361);
        // Plain datagrams stay below the maximum packet size.
        CDataPackage exact(1360, big.data(), CDataPackage::DONT_DELETE, 1360);
        EXPECT_EQ(RV_ERROR_INVALID_ARG, session.SendData(exact));
        CDataPackage fits(1359, big.data(), CDataPackage::DONT_DELETE, 1359);
        EXPECT_EQ(RV_OK, session.SendData(fits));
        EXPECT_EQ(0u, fits.GetPackageLength());
        // A time to live of 0 is a plain datagram whatever the class.
        CDataPackage plain(3, "abc", CDataPackage::DONT_DELETE, 3);
        EXPECT_EQ(RV_OK, session.SendDataByUDP(plain, DF_RELIABLE, 0, 0));
        EXPECT_EQ((std::vector<std::string>{DataPdu(big.substr(0, 1359)), DataPdu("abc")}), lower.Take());

        EXPECT_EQ(RV_OK, session.SendReliable(big.substr(0, 1360)));
        // 1361 bytes become 1360 + 1. Each piece takes a number of its own, here 1 and 2, and only
        // the first carries the total.
        EXPECT_EQ(RV_OK, session.SendReliable(big));
        EXPECT_EQ((std::vector<std::string>{Segment(0, big.substr(0, 1360)), SplitFirst(1, 1361, big.substr(0, 1360)),
                                            Segment(2, big.substr(1360))}),
                  lower.Take());

        EXPECT_EQ(RV_OK, session.SendOnChannel("xy", 1));
        // Channel data is not split: a message over the segment size is refused, as is channel 0.
        // The one that goes out has number 0 although the reliable messages have used 0 to 2, so
        // channels count separately.
        EXPECT_EQ(RV_ERROR_INVALID_ARG, session.SendOnChannel(big, 1));
        EXPECT_EQ(RV_ERROR_FAILURE, session.SendOnChannel("xy", 0));
        EXPECT_EQ((std::vector<std::string>{ChannelSegment(0, "xy")}), lower.Take());

        WORD size = 2000;
        EXPECT_EQ(RV_OK, session.SetOption(TP_OPT_MAX_PACKET_SIZE, &size));
        EXPECT_EQ(RV_OK, session.SendReliable(big));
        EXPECT_EQ(1u, lower.Take().size());
    });
}

TEST(TPUdpSendTest, AcknowledgementsReleaseAndNacksSendAgain)
{
    struct Case
    {
        const char* name;
        std::string answer;
        DWORD saved;               // segments sent before the answer
        std::vector<DWORD> resent; // what the answer makes go out again
        DWORD keptFrom;            // the oldest segment still held
    };
    // A forced ack only releases; without the force flag the segments still unacknowledged also go
    // out again at once, here 5 to 9. An ack for channel 1 leaves the segments of the reliable
    // stream alone, so all ten are still held.
    const std::vector<Case> cases = {
        {"ack all", Ack(10, true), 10, {}, 10},
        {"forced ack", Ack(5, true), 10, {}, 5},
        {"ack", Ack(5, false), 10, Range(5, 10), 5},
        // Nothing acknowledged yet: an ack of 0 must not release anything.
        {"ack of nothing", Ack(0, true), 10, {}, 0},
        {"nack", Nack({5, 6}), 10, {5, 6}, 5},
        {"nack of a released number", Ack(5, true) + Nack({2, 7}), 10, {7}, 5},
        {"channel ack", Ack(10, true, 1), 10, {}, 0},
    };
    for (const Case& c : cases) {
        WithSession([&](UdpSession& session, DatagramLower& lower, MessageSink&, HeldTPClock&) {
            SendSegments(session, lower, c.saved);
            // The case with an ack and a NACK in one datagram relies on their order: the ack has
            // released 2 by the time the NACK asks for it, so only 7 goes out.
            session.Feed(c.answer);
            EXPECT_EQ(c.resent, Seqs(lower.Take())) << c.name;
            // What is still held goes out on a NACK for all of it.
            session.Feed(Nack(Range(c.keptFrom, c.saved)));
            EXPECT_EQ(Range(c.keptFrom, c.saved), Seqs(lower.Take())) << c.name;
            EXPECT_TRUE(session.lost.empty()) << c.name;
        });
    }
}

TEST(TPUdpSendTest, TimerSendsTheOldestAgainWhileAcknowledgementsStall)
{
    WithSession([](UdpSession& session, DatagramLower& lower, MessageSink&, HeldTPClock& clock) {
        SendSegments(session, lower, 20);
        // Time moves only by Advance, so the 20 segments have the same age: at 1499 ms a tick does
        // nothing, at 1500 it sends.
        clock.Advance(1499);
        session.SendTimer();
        EXPECT_TRUE(lower.Take().empty());
        clock.Advance(1);
        session.SendTimer();
        EXPECT_EQ(Range(0, 6), Seqs(lower.Take()));
        // After a repeat the wait is longer than 1000 ms and at most 2000, and the same six go
        // again because nothing has been acknowledged.
        clock.Advance(1000);
        session.SendTimer();
        EXPECT_TRUE(lower.Take().empty());
        clock.Advance(1000);
        session.SendTimer();
        EXPECT_EQ(Range(0, 6), Seqs(lower.Take()));
        // Progress quiets the timer for a while.
        session.Feed(Ack(3, true));
        clock.Advance(1499);
        session.SendTimer();
        EXPECT_TRUE(lower.Take().empty());
    });
}

TEST(TPUdpSendTest, FullBufferRefusesUntilAnAcknowledgementMakesRoom)
{
    WithSession([](UdpSession& session, DatagramLower& lower, MessageSink& sink, HeldTPClock&) {
        const std::string segment = PeerPayload(1360);
        DWORD sent = 0;
        // A message of 1360 bytes is one segment, so `sent` is also the next number, and
        // acknowledging it below releases everything.
        while (session.SendReliable(segment) == RV_OK) {
            ++sent;
        }
        // The message that crosses the limit is still taken and the refusal comes with the next
        // one, so the amount held may exceed kSendBufferSize.
        EXPECT_GE(session.Buffered(), CTPUdpBase::kSendBufferSize);
        EXPECT_EQ(RV_ERROR_PARTIAL_DATA, session.SendReliable(segment));
        lower.Take();
        // One released segment makes room, and the sink hears of it once. Releasing the rest does
        // not call it a second time, as no send was refused in between.
        session.Feed(Ack(1, true));
        EXPECT_EQ(1, sink.Sends());
        session.Feed(Ack(sent, true));
        EXPECT_EQ(1, sink.Sends());
        EXPECT_EQ(0u, session.Buffered());
        EXPECT_EQ(RV_OK, session.SendReliable(segment));
    });
}

TEST(TPUdpSendTest, BufferFullIsLoggedOncePerFilling)
{
    WithSession([](UdpSession& session, DatagramLower& lower, MessageSink&, HeldTPClock&) {
        LogCapture log;
        // Each message is many segments: all of them go in even once the buffer is full.
        const std::string message = PeerPayload(64 * 1024);
        // 65536 bytes make 49 segments, 48 of 1360 and one of 256. The last number sent plus one
        // is the ack that empties the buffer.
        const auto fill = [&] {
            while (session.SendReliable(message) == RV_OK) {
            }
            return Seqs(lower.Take()).back() + 1;
        };
        const DWORD first = fill();
        EXPECT_EQ(1u, log.Count("buffer full,"));
        // Emptying the buffer arms the log message again, so the second filling adds exactly one
        // more.
        session.Feed(Ack(first, true));
        fill();
        EXPECT_EQ(2u, log.Count("buffer full,"));
    });
}

TEST(TPUdpRecvTest, DeliversInOrderAndAsksForGaps)
{
    WithSession([](UdpSession& session, DatagramLower& lower, MessageSink& sink, HeldTPClock& clock) {
        session.Feed(Segment(0, "a"));
        session.Feed(Segment(2, "c"));
        EXPECT_EQ((std::vector<std::string>{"a"}), sink.Messages());
        EXPECT_TRUE(lower.Take().empty());
        // The first tick at least 300 ms after 2 came asks for 1.
        clock.Advance(299);
        session.RecvTimer();
        // The gap is too young to ask for, so the tick only acknowledges: 1 is the next number
        // expected.
        EXPECT_EQ((std::vector<std::string>{Ack(1, true)}), lower.Take());
        clock.Advance(1);
        session.RecvTimer();
        const std::vector<std::string> nack = lower.Take();
        ASSERT_EQ(1u, nack.size());
        EXPECT_EQ("0a000101000000", Hex(nack[0]));
        // 1 closes the gap and brings out the held 2 behind it; the repeats of 2 and 1 lie below
        // the next expected number and are dropped.
        session.Feed(Segment(1, "b"));
        session.Feed(Segment(2, "c"));
        session.Feed(Segment(1, "b"));
        EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), sink.Messages());

        // One NACK asks for 17 numbers at most.
        session.Feed(Segment(30, "z"));
        clock.Advance(300);
        session.RecvTimer();
        // 3 to 29 are missing, 27 numbers, and the request stops at 19.
        EXPECT_EQ((std::vector<std::string>{Nack(Range(3, 20))}), lower.Take());
    });
}

TEST(TPUdpRecvTest, JoinsSplitMessagesAndDropsOnesThatOverrun)
{
    WithSession([](UdpSession& session, DatagramLower&, MessageSink& sink, HeldTPClock&) {
        const std::string message = PeerPayload(1361);
        session.Feed(SplitFirst(0, 1361, message.substr(0, 1360)));
        EXPECT_EQ(0u, sink.MessageCount());
        session.Feed(Segment(1, message.substr(1360)));
        // Pieces that add up to more than announced: the message is lost,
        // the data after it is not.
        session.Feed(SplitFirst(2, 1361, message.substr(0, 1360)));
        // 1360 + 2 = 1362 is over the announced 1361, so both pieces are dropped and number 4
        // starts a new message.
        session.Feed(Segment(3, "xx"));
        session.Feed(Segment(4, "after"));
        EXPECT_EQ((std::vector<std::string>{message, "after"}), sink.Messages());
        EXPECT_TRUE(session.lost.empty());
    });
}

TEST(TPUdpRecvTest, GivesUpOnAGapOfSeveralNumbersAfterTwoMinutes)
{
    // After 0 to 2, a 5 leaves two numbers missing, 3 and 4; a 4 leaves only 3.
    for (const DWORD held : {5u, 4u}) {
        WithSession([&](UdpSession& session, DatagramLower&, MessageSink&, HeldTPClock& clock) {
            for (DWORD seq = 0; seq < 3; ++seq) {
                session.Feed(Segment(seq, "x"));
            }
            session.Feed(Segment(held, "y"));
            // 302 ticks of 400 ms make 120800 ms, so the two minutes have passed by the last ones.
            for (int tick = 0; tick <= 120000 / 400 + 1; ++tick) {
                clock.Advance(400);
                session.RecvTimer();
            }
            // A single missing number is asked for without end.
            const std::vector<int> expected = held == 5 ? std::vector<int>{RV_ERROR_NETWORK_RESEND_TIMEOUT}
                                                        : std::vector<int>{};
            EXPECT_EQ(expected, session.lost) << held;
        });
    }
}

TEST(TPUdpRecvTest, ChannelDataIsDeliveredAtOnceOrInOrderWithinTheCallbackTime)
{
    // Unordered: at once, duplicates dropped.
    WithSession([](UdpSession& session, DatagramLower&, MessageSink& sink, HeldTPClock&) {
        for (DWORD seq : {0u, 2u, 1u, 2u}) {
            session.Feed(ChannelSegment(seq, std::string(1, static_cast<char>('a' + seq))));
        }
        EXPECT_EQ((std::vector<std::string>{"a", "c", "b"}), sink.Messages());
    });
    // Ordered: a single gap is skipped after half the callback time.
    WithSession([](UdpSession& session, DatagramLower&, MessageSink& sink, HeldTPClock& clock) {
        BYTE order = 1;
        ASSERT_EQ(RV_OK, session.SetOption(TP_OPT_RECV_ORDER, &order));
        // 1 is missing before 2, and 3 and 4 before 5. The three arrive at the same held time, so
        // both waits below count from here.
        session.Feed(ChannelSegment(0, "a"));
        session.Feed(ChannelSegment(2, "c"));
        session.Feed(ChannelSegment(5, "f"));
        EXPECT_EQ((std::vector<std::string>{"a"}), sink.Messages());
        clock.Advance(499);
        session.ChannelTimer();
        EXPECT_EQ(1u, sink.MessageCount());
        clock.Advance(1);
        session.ChannelTimer();
        EXPECT_EQ((std::vector<std::string>{"a", "c"}), sink.Messages());
        // Two numbers missing: the whole callback time.
        clock.Advance(499);
        // This wait takes in the 500 ms already spent: f is due 1000 ms after it arrived, not
        // after c was delivered.
        session.ChannelTimer();
        EXPECT_EQ(2u, sink.MessageCount());
        clock.Advance(1);
        session.ChannelTimer();
        EXPECT_EQ((std::vector<std::string>{"a", "c", "f"}), sink.Messages());
    });
}

TEST(TPUdpDispatchTest, ParsesEveryPduOfADatagramAndEndsOnBrokenOnes)
{
    // The exact request counted below; its reason is 0 although the session reports 10009 on its
    // own side.
    const std::string disconn = std::string(1, '\x02') + Le32(0);
    struct Case
    {
        const char* name;
        CTPBase::ConnStatus status;
        std::string datagram;
        std::vector<std::string> delivered;
        std::vector<int> lost;
        size_t disconnects; // disconnect requests sent
    };
    // In this table broken plain data, and either kind of data during the handshake, makes the
    // session send the disconnect request, which goes out five times; the other broken datagrams
    // end it without one. Type 0x10 is the first number after the known types, which end at 0x0F.
    const std::vector<Case> cases = {
        {"two data PDUs", CTPBase::CS_ESTABLISHED, DataPdu("one") + DataPdu("two"), {"one", "two"}, {}, 0},
        {"data and a segment", CTPBase::CS_ESTABLISHED, DataPdu("one") + Segment(0, "two"), {"one", "two"}, {}, 0},
        {"short segment header", CTPBase::CS_ESTABLISHED, Segment(0, "x").substr(0, 4), {}, {10009}, 0},
        {"short data header", CTPBase::CS_ESTABLISHED, std::string("\x05\x01", 2), {}, {10009}, 5},
        {"data longer than the datagram", CTPBase::CS_ESTABLISHED, Segment(0, "xyz").substr(0, 9), {}, {10009}, 0},
        {"data in the handshake", CTPBase::CS_CONNECTED, DataPdu("one"), {}, {10009}, 5},
        {"segment in the handshake", CTPBase::CS_CONNECTED, Segment(0, "one"), {}, {10009}, 5},
        {"connect request to a client", CTPBase::CS_ESTABLISHED, std::string("\x00\x01g", 3), {}, {10009}, 0},
        {"unknown type", CTPBase::CS_ESTABLISHED, std::string("\x10", 1), {}, {10009}, 0},
        {"split total below the segment", CTPBase::CS_ESTABLISHED, SplitFirst(0, 1, "xy"), {}, {10009}, 0},
    };
    for (const Case& c : cases) {
        WithSession(
            [&](UdpSession& session, DatagramLower& lower, MessageSink& sink, HeldTPClock&) {
                session.Feed(c.datagram);
                EXPECT_EQ(c.delivered, sink.Messages()) << c.name;
                EXPECT_EQ(c.lost, session.lost) << c.name;
                const std::vector<std::string> sent = lower.Take();
                EXPECT_EQ(c.disconnects, static_cast<size_t>(std::count(sent.begin(), sent.end(), disconn)))
                    << c.name;
            },
            c.status);
    }
}

TEST(TPUdpDispatchTest, DisconnectGoesOutFiveTimesOnce)
{
    WithSession([](UdpSession& session, DatagramLower& lower, MessageSink&, HeldTPClock&) {
        SendSegments(session, lower, 3);
        EXPECT_EQ(RV_OK, session.SendDisconn(20004));
        // UDP may drop any single datagram, so one call sends five identical copies.
        EXPECT_EQ(std::vector<std::string>(5, std::string(1, '\x02') + Le32(20004)), lower.Take());
        EXPECT_EQ(RV_ERROR_INVALID_STATE, session.SendDisconn(20004));
        EXPECT_TRUE(lower.Take().empty());
        EXPECT_EQ(0u, session.Buffered());
    });
}

} // namespace
