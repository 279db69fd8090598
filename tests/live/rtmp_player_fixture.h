// The facade with the library's RTMP player against the service double's
// load balancer and RTMP application on this process's own address.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "live/live_player_wrapper.h"
#include "tests/live/fake_live_player.h"
#include "tests/support/deferred_deletes.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/patience.h"
#include "tests/support/pump_main.h"
#include "tests/support/recording_player_sink.h"
#include "tests/support/service_double.h"

class RtmpPlayerTest : public ::testing::Test
{
protected:
    void StartService(const std::string& lbMore, const std::string& rtmp)
    {
        m_service = std::make_unique<ServiceDouble>(
            m_host, R"({"load_balancer": [{"attributes": {"result": "succeeded", "connectsvr": ")" + m_host +
                        R"(", "topsvr": "top1")" + lbMore + R"(}}], "rtmp": )" + rtmp + "}");
        ASSERT_TRUE(m_service->Running());
    }

    std::unique_ptr<CLivePlayerWrapper> Join(const std::string& confId = "c1")
    {
        auto facade = std::make_unique<CLivePlayerWrapper>(3, 7, "Ann Lee", m_service->AlbAddress(), 0, 0, FALSE,
                                                           "", "http://report/", FALSE, FALSE, 0);
        facade->SetPlayerFactory(&m_factory);
        EXPECT_EQ(facade->Join(&m_sink, 3, confId, "a b", "k=v", FALSE, IRtmpPlayer::RATE_Normal, FALSE), RV_OK);
        return facade;
    }

    bool PumpUntilCount(const char* call, size_t count)
    {
        return PumpMainUntil([&] { return m_sink.Count(call) >= count; }, kWait);
    }

    const std::string m_host = OwnLoopbackAddress();
    std::unique_ptr<ServiceDouble> m_service;
    FakeLivePlayerFactory m_factory;
    RecordingPlayerSink m_sink;

    void SetUp() override { m_factory.real = {PLAY_RTMP}; }
    // The double's connections close as it stops; their last messages and
    // deferred deletions run before the process exits.
    void TearDown() override
    {
        m_service.reset();
        PumpMainUntil([] { return false; }, std::chrono::milliseconds(200));
        FlushDeferredDeletes();
        FlushMainThreadDeletes();
    }
};

// Nothing more within a short while.
inline void Settle()
{
    PumpMainUntil([] { return false; }, std::chrono::milliseconds(300));
}

