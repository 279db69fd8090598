// The pusher's cache across a reconnect, against the service double's RTMP
// application, which records what it receives.
#include "publish/rtmp_publisher.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/deferred_deletes.h"
#include "tests/support/hex.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/patience.h"
#include "tests/support/pump_main.h"
#include "tests/support/service_double.h"
#include "tests/support/temp_folder.h"

namespace {

class ReconnectSink : public IRtmpPublisherSink
{
public:
    void OnPublisherStart(int nResult) override { starts.push_back(nResult); }
    void OnPublisherStop(int nReason) override { stops.push_back(nReason); }
    void OnPublisherReconnect(int nStatus) override { reconnects.push_back(nStatus); }

    std::vector<int> starts;
    std::vector<int> stops;
    std::vector<int> reconnects;
};

// An ADTS frame of 44100 Hz stereo AAC LC with a CRC behind its header.
std::string AdtsWithCrc(const std::string& raw)
{
    const size_t len = 9 + raw.size();
    std::string frame("\xff\xf0\x50\x80", 4);
    frame += static_cast<char>((len >> 3) & 0xFF);
    frame += static_cast<char>(((len & 7) << 5) | 0x1F);
    frame += "\xfc" "\x12\x34";
    return frame + raw;
}

const std::string kSps("\0\0\0\1\x67\x42\x00\x1e\xab", 9);
const std::string kPps("\0\0\0\1\x68\xce\x38\x80", 8);
const std::string kIdr("\0\0\0\1\x65\x88\x84", 7);
const std::string kInter("\0\0\0\1\x41\x9a\x02", 7);

// (kind, timestamp, first bytes in hex) of each medium message the double
// recorded, from its FLV file.
std::vector<std::string> Recorded(const std::string& flv)
{
    std::vector<std::string> tags;
    for (size_t pos = 13; pos + 11 <= flv.size();) {
        const auto byte = [&](size_t at) { return static_cast<unsigned char>(flv[at]); };
        const size_t size = byte(pos + 1) << 16 | byte(pos + 2) << 8 | byte(pos + 3);
        const unsigned ts = byte(pos + 4) << 16 | byte(pos + 5) << 8 | byte(pos + 6) | byte(pos + 7) << 24;
        tags.push_back(std::to_string(ts) + " " + Hex(flv.substr(pos + 11, std::min<size_t>(size, 4))));
        pos += 11 + size + 4;
    }
    return tags;
}

} // namespace

TEST(RtmpPublisherServiceTest, CacheStaysBoundedAndInOrderAcrossAReconnect)
{
    const std::string host = OwnLoopbackAddress();
    TempFolder folder;
    const auto scenario = [&](const char* record) {
        return R"({"speaker_rtmp": {"port": 1935, "record": ")" + folder / record + R"("}})";
    };
    auto server = std::make_unique<ServiceDouble>(host, scenario("first.flv"));
    ASSERT_TRUE(server->Running());
    ReconnectSink sink;
    auto pusher = std::make_unique<CRtmpPublisher>();
    ASSERT_EQ(0, pusher->Start(&sink, "rtmp://" + host + "/live/pushed", 3));
    ASSERT_TRUE(PumpMainUntil([&] { return !sink.starts.empty(); }, kWait));
    ASSERT_EQ(std::vector<int>{0}, sink.starts);

    const auto send = [&](DWORD ts, const std::string& bytes, IRtmpPublisher::DataType type) {
        return pusher->SendData(ts, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()),
                                type);
    };
    const auto video = IRtmpPublisher::DATA_TYPE_H264_ANNEXB;
    const auto audio = IRtmpPublisher::DATA_TYPE_AAC_ADTS;
    ASSERT_EQ(0, send(100, kSps + kPps + kIdr, video));
    ASSERT_EQ(0, send(110, AdtsWithCrc("\xaa\xbb"), audio));
    const std::string first = folder / "first.flv";
    ASSERT_TRUE(PumpMainUntil([&] { return Recorded(ReadWholeFile(first)).size() >= 4; }, kWait));
    // The CRC goes with the header: the frame starts with its own bytes.
    EXPECT_EQ((std::vector<std::string>{"100 17000000", "100 17010000", "110 af001210", "110 af01aabb"}),
              Recorded(ReadWholeFile(first)));

    server.reset();
    ASSERT_TRUE(PumpMainUntil([&] { return !sink.reconnects.empty(); }, kWait));
    for (DWORD i = 0; i < CRtmpPublisher::kMaxCacheSize + 200; ++i) {
        ASSERT_EQ(0, send(200 + i, AdtsWithCrc("\xaa\xbb"), audio));
    }
    EXPECT_EQ(CRtmpPublisher::kMaxCacheSize, pusher->GetCacheSize());
    ASSERT_EQ(0, send(1500, kInter, video));
    // A key frame leaves nothing older worth sending.
    ASSERT_EQ(0, send(1540, kIdr, video));
    ASSERT_EQ(0, send(1550, AdtsWithCrc("\xcc\xdd"), audio));
    EXPECT_EQ(2u, pusher->GetCacheSize());

    server = std::make_unique<ServiceDouble>(host, scenario("second.flv"));
    ASSERT_TRUE(server->Running());
    ASSERT_TRUE(PumpMainUntil([&] { return sink.reconnects.size() >= 2; }, kWait));
    EXPECT_EQ((std::vector<int>{1, 2}), sink.reconnects);
    const std::string second = folder / "second.flv";
    ASSERT_TRUE(PumpMainUntil([&] { return Recorded(ReadWholeFile(second)).size() >= 4; }, kWait));
    // Both configurations first, stamped like the first body that waited.
    EXPECT_EQ((std::vector<std::string>{"1540 17000000", "1540 af001210", "1540 17010000", "1550 af01ccdd"}),
              Recorded(ReadWholeFile(second)));
    EXPECT_TRUE(sink.stops.empty());
    pusher.reset();
    FlushMainThreadDeletes();
    FlushDeferredDeletes();
}
