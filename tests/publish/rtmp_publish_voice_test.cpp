// Reception of other speakers' voices, fed straight into the session
// callback of a started publisher (its connect goes nowhere).
#include "publish/rtmp_publish.h"

#include <gtest/gtest.h>

#include <memory>

#include "base/data_package.h"
#include "tests/publish/publish_test_util.h"
#include "tests/support/deferred_deletes.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/pump_main.h"

namespace {

constexpr unsigned int kSsrc = 77;

class RtmpPublishVoiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_publish.reset(new CRtmpPublish("", OwnLoopbackAddress(), 1, 2, "user", 0, "conf", "name", "", 0, FALSE, 0, 0));
        ASSERT_EQ(0, m_publish->Start(&m_sink, 1));
        // The refused connect comes back before the test begins.
        ASSERT_TRUE(PumpMainUntil([this] { return !m_sink.inits.empty(); }, std::chrono::seconds(60)));
    }

    void TearDown() override
    {
        m_publish.reset();
        FlushMainThreadDeletes();
        FlushDeferredDeletes();
    }

    void Receive(const std::string& body, BOOL audio = TRUE)
    {
        CDataPackage package(static_cast<DWORD>(body.size()), body.data(), CDataPackage::DONT_DELETE,
                             static_cast<DWORD>(body.size()));
        m_publish->OnRecvAVData(package, audio, 0);
    }

    void ReceiveSpeex(unsigned short sequence, const std::string& frame, unsigned int channel = 0,
                      unsigned int ssrc = kSsrc)
    {
        Receive(VoiceMessage(false, channel, sequence, ssrc, frame));
    }

    // The level of each block handed to the sink while packets remain.
    std::vector<unsigned short> PlayOut()
    {
        m_sink.blocks.clear();
        while (m_publish->GetAudioNum() != 0) {
            m_publish->HandleAudio();
        }
        std::vector<unsigned short> levels;
        for (const RecordingPublishSink::Block& block : m_sink.blocks) {
            levels.push_back(block.level);
        }
        return levels;
    }

    const std::string m_quiet = SpeexFrame(0);
    const std::string m_loud = SpeexFrame(30000);
    const std::string m_short = SpeexFrame(0, 1);
    LogCapture m_log;
    RecordingPublishSink m_sink;
    std::unique_ptr<CRtmpPublish> m_publish;
};

} // namespace

// Which packets a channel keeps, and in what order: the short packet's
// place shows where an out-of-order one went.
TEST_F(RtmpPublishVoiceTest, OrdersPacketsBySequenceWithWrapAround)
{
    struct Case
    {
        const char* name;
        std::vector<unsigned short> sequences;
        size_t marked; // index of the one-frame packet in arrival order
        std::vector<bool> markedOut;
        const char* warning;
    } cases[] = {
        {"repeat", {5, 6, 6}, 2, {false, false}, "Repeat Package"},
        {"late packet goes between", {10, 12, 11}, 2, {false, true, false}, "Out of Order"},
        {"wrap to 0 is the next packet", {65535, 0}, 1, {false, true}, nullptr},
        {"lost packet", {100, 103}, 1, {false, true}, "Lost Package"},
        {"late packet across the wrap", {65534, 1, 65535}, 2, {false, true, false}, "Out of Order"},
    };
    unsigned int ssrc = kSsrc;
    for (const Case& c : cases) {
        m_log.Clear();
        ++ssrc;
        for (size_t i = 0; i < c.sequences.size(); ++i) {
            ReceiveSpeex(c.sequences[i], i == c.marked ? m_short : m_quiet, 0, ssrc);
        }
        PlayOut();
        std::vector<bool> markedOut;
        for (const RecordingPublishSink::Block& block : m_sink.blocks) {
            markedOut.push_back(block.len == 640);
        }
        EXPECT_EQ(c.markedOut, markedOut) << c.name;
        if (c.warning) {
            EXPECT_EQ(1u, m_log.Count(c.warning)) << c.name;
        } else {
            EXPECT_EQ(0u, m_log.Count("Out of Order") + m_log.Count("Repeat Package") + m_log.Count("Lost Package"))
                << c.name;
        }
    }
}

TEST_F(RtmpPublishVoiceTest, NewSourceOnTheSameChannelSkipsTheOrderChecks)
{
    ReceiveSpeex(50, m_quiet);
    ReceiveSpeex(3, m_loud, 0, kSsrc + 1);
    EXPECT_EQ((std::vector<unsigned short>{0, 90}), PlayOut());
}

TEST_F(RtmpPublishVoiceTest, ThinsLongQueues)
{
    for (const std::pair<int, DWORD>& c : {std::make_pair(50, 50u), {51, 46u}, {201, 134u}}) {
        for (int i = 0; i < c.first; ++i) {
            ReceiveSpeex(static_cast<unsigned short>(i), m_quiet);
        }
        m_publish->HandleDrop();
        EXPECT_EQ(c.second, m_publish->GetAudioNum()) << c.first;
        PlayOut();
    }
}

TEST_F(RtmpPublishVoiceTest, RefusesWhatItCannotPlay)
{
    struct Case
    {
        const char* name;
        std::string body;
        BOOL audio;
        const char* error;
    } cases[] = {
        {"video", VoiceMessage(false, 0, 1, kSsrc, m_quiet), FALSE, nullptr},
        {"aac body on a speex publisher", VoiceMessage(true, 0, 1, kSsrc, "aac"), TRUE,
         "use speex but recv aac rtmp body !!!"},
        {"unknown format", std::string("\x2f\x80\x61", 3), TRUE, "unknow audio type=2"},
        {"rtp version 1", std::string("\xb6\x40\x61\0\x01\0\0\0\0\0\0\0\x09s", 14), TRUE, "error rtp version=1"},
        {"aac payload in a speex body", std::string("\xb6\xd0\x69\0\x01\0\0\0\0\0\0\0\x09\0\0\0\x05\0\0\0\0s", 22),
         TRUE, "use speex but recv aac rtp payload !!!"},
    };
    for (const Case& c : cases) {
        m_log.Clear();
        Receive(c.body, c.audio);
        EXPECT_EQ(0u, m_publish->GetAudioNum()) << c.name;
        if (c.error) {
            EXPECT_EQ(1u, m_log.Count(c.error)) << c.name;
        }
    }
}

TEST_F(RtmpPublishVoiceTest, ClosedAudioDropsVoicesUntilReopened)
{
    m_publish->CloseAudio(TRUE);
    ReceiveSpeex(1, m_quiet);
    EXPECT_EQ(0u, m_publish->GetAudioNum());
    m_publish->CloseAudio(FALSE);
    ReceiveSpeex(2, m_quiet);
    EXPECT_EQ(1u, m_publish->GetAudioNum());
}

// Two voices make one block as long as the first; a shorter second voice
// is not read past its end (the sanitizer would tell), a third is refused.
TEST_F(RtmpPublishVoiceTest, MixesTwoVoicesOfUnequalLength)
{
    ReceiveSpeex(1, m_loud, 1);
    ReceiveSpeex(1, SpeexFrame(20000, 1), 2);
    ReceiveSpeex(1, m_loud, 3);
    EXPECT_EQ(1u, m_log.Count("audio channel number >= 2"));
    m_publish->HandleAudio();
    ASSERT_EQ(1u, m_sink.blocks.size());
    EXPECT_GT(m_sink.blocks[0].len, 3 * 640u * 9 / 10);
    EXPECT_GT(m_sink.blocks[0].level, 0);
}

TEST_F(RtmpPublishVoiceTest, VoiceThatFailsToDecodeLeavesTheOtherAlone)
{
    ReceiveSpeex(1, m_loud, 1);
    ReceiveSpeex(1, "x", 2);
    m_publish->HandleAudio();
    EXPECT_EQ(1u, m_log.Count("AudioDecodeFrame error"));
    ASSERT_EQ(1u, m_sink.blocks.size());
    EXPECT_EQ(90, m_sink.blocks[0].level);
}
