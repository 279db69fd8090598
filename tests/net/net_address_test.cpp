#include "net/net_address.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

#include "net/dns_manager.h"
#include "tests/net/dns_test_names.h"
#include "tests/net/recording_observer.h"
#include "tests/support/log_capture.h"
#include "tests/support/pump_main.h"

TEST(NetAddressTest, DefaultAndEmptyHostsAreTheAnyAddress)
{
    const CNetAddress any;
    EXPECT_TRUE(any.IsResolved());
    EXPECT_EQ("0.0.0.0", any.GetIpDisplayName());
    EXPECT_EQ(0, any.GetPort());
    EXPECT_EQ(16, any.GetSize());
    EXPECT_EQ(AF_INET, any.GetPtr()->sin_family);
    EXPECT_TRUE(any == CNetAddress::s_NullNetAddress);

    for (const char* host : {static_cast<const char*>(nullptr), ""}) {
        CNetAddress address;
        EXPECT_EQ(0, address.Set(host, 80));
        EXPECT_TRUE(address.IsResolved());
        EXPECT_EQ(0u, address.GetIpAddrIn4Bytes());
        EXPECT_EQ(80, address.GetPort());
    }
}

TEST(NetAddressTest, HostAndPortTextsAndUrls)
{
    struct Case {
        const char* text;
        const char* ip;
        unsigned short port;
        size_t warnings;
    };
    const Case cases[] = {
        {"10.0.0.1:1935", "10.0.0.1", 1935, 0},
        {"10.0.0.1:99999", "10.0.0.1", 34463, 0},
        {"10.0.0.1", "10.0.0.1", 0, 1},
        {"http://10.0.0.2", "10.0.0.2", 80, 0},
        {"https://10.0.0.3", "10.0.0.3", 443, 0},
        {"rtmp://10.0.0.4:1935/live/stream", "10.0.0.4", 1935, 0},
        {"http://10.0.0.5/path/a:b", "10.0.0.5", 80, 0},
        {"https://user:secret@10.0.0.6/index.html?x=1", "10.0.0.6", 443, 0},
        {"http://user@10.0.0.7:8080?query", "10.0.0.7", 8080, 0},
        {"10.0.0.8:554#fragment", "10.0.0.8", 554, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LogCapture capture;
        CNetAddress address;
        EXPECT_EQ(0, address.Set(c.text));
        EXPECT_TRUE(address.IsResolved());
        EXPECT_EQ(c.ip, address.GetIpDisplayName());
        EXPECT_EQ(c.port, address.GetPort());
        EXPECT_EQ(c.warnings, capture.Count("unknow IpAddrAndPort="));
    }
}

TEST(NetAddressTest, RefusedTextsLeaveTheAddressAsItWas)
{
    CNetAddress address("10.1.2.3", 8080);
    LogCapture capture;
    EXPECT_EQ(RV_ERROR_INVALID_ARG, address.Set(nullptr));
    EXPECT_EQ(1u, capture.Count("Assert failed: inIpAddrAndPort"));

    const std::string longHost = "http://" + std::string(256, 'h') + ".example:80/";
    EXPECT_EQ(RV_ERROR_NOT_AVAILABLE, address.Set(longHost.c_str()));

    EXPECT_EQ(RV_ERROR_FAILURE, address.SetIpAddrByString("10.1.2"));
    EXPECT_EQ("10.1.2.3:8080", address.GetWholeAddress(0, 80));
}

TEST(NetAddressTest, WholeAddressOmitsTheDefaultPort)
{
    const CNetAddress address("10.0.0.1", 1935);
    EXPECT_EQ("10.0.0.1:1935", address.GetWholeAddress(0, 80));
    EXPECT_EQ("10.0.0.1:1935", address.GetWholeAddress(1, 80));
    EXPECT_EQ("10.0.0.1", address.GetWholeAddress(0, 1935));
}

TEST(NetAddressTest, DottedTextConversions)
{
    struct Case {
        const char* text;
        BOOL accepted;
        const char* normal;
    };
    const Case cases[] = {
        {"192.168.1.20", TRUE, "192.168.1.20"},
        {"", TRUE, "0.0.0.0"},
        {"255.255.255.255", TRUE, "255.255.255.255"},
        {"1.2.3", FALSE, "0.0.0.0"},
        {"256.1.1.1", FALSE, "0.0.0.0"},
        {"::1", FALSE, "0.0.0.0"},
        {"0x7f.0.0.1", FALSE, "0.0.0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        unsigned int value = 12345;
        EXPECT_EQ(c.accepted, CNetAddress::IpAddrStringTo4Bytes(c.text, value));
        EXPECT_EQ(c.normal, CNetAddress::IpAddr4BytesToString(value));
    }
}

TEST(NetAddressTest, FourByteValuesInEitherOrder)
{
    CNetAddress address("10.0.0.1", 80);
    EXPECT_EQ(0, address.SetIpAddrBy4Bytes(0x7f000001, FALSE));
    EXPECT_EQ("127.0.0.1", address.GetIpDisplayName());
    EXPECT_EQ(htonl(0x7f000001), address.GetIpAddrIn4Bytes());
    EXPECT_EQ(0, address.SetIpAddrBy4Bytes(htonl(0x0a000002), TRUE));
    EXPECT_EQ("10.0.0.2", address.GetIpDisplayName());
    EXPECT_EQ(80, address.GetPort());
}

TEST(NetAddressTest, EqualityIsFamilyPortAndAddress)
{
    CNetAddress a("10.0.0.1", 1935);
    CNetAddress b;
    b.Set("rtmp://10.0.0.1:1935/app");
    EXPECT_TRUE(a == b);
    b.Set("10.0.0.1", 1936);
    EXPECT_FALSE(a == b);
    b.Set("10.0.0.2", 1935);
    EXPECT_FALSE(a == b);

    const CNetAddress copy = a;
    EXPECT_TRUE(copy == a);
}

TEST(NetAddressTest, StandardPorts)
{
    for (unsigned short port : {80, 443, 8080}) {
        EXPECT_TRUE(CNetAddress("10.0.0.1", port).IsStandPort()) << port;
    }
    for (unsigned short port : {0, 81, 1935, 8443}) {
        EXPECT_FALSE(CNetAddress("10.0.0.1", port).IsStandPort()) << port;
    }
}

TEST(NetAddressTest, HostNamesResolveThroughTheCacheWithoutBlocking)
{
    CDnsManager::Instance()->ClearCache();
    LogCapture capture;
    CNetAddress address;
    EXPECT_EQ(RV_ERROR_WOULD_BLOCK, address.Set("rtmp://user@localhost:1935/live/stream"));
    EXPECT_FALSE(address.IsResolved());
    EXPECT_EQ("localhost", address.GetHostName());
    EXPECT_EQ("localhost", address.GetIpDisplayName());
    EXPECT_EQ("localhost:1935", address.GetWholeAddress(0, 80));
    address.GetPtr();
    EXPECT_EQ(1u, capture.Count("Assert failed: IsResolved()"));

    ASSERT_TRUE(PumpMainUntil([&] { return address.TryResolve() == RV_OK; }));
    EXPECT_TRUE(address.IsResolved());
    EXPECT_EQ("", address.GetHostName());
    EXPECT_EQ("127.0.0.1:1935", address.GetWholeAddress(0, 80));

    // Cached now: set at once, and equal to the same address set from text.
    CNetAddress cached;
    EXPECT_EQ(RV_OK, cached.Set(kLocalName.c_str(), 1935));
    EXPECT_TRUE(cached == CNetAddress("127.0.0.1", 1935));
}

TEST(NetAddressTest, ANameThatFailedIsTriedAgain)
{
    LogCapture capture;
    const std::string failure = "getaddrinfo() failed. host=" + kUnresolvableName;
    CNetAddress address;
    EXPECT_EQ(RV_ERROR_WOULD_BLOCK, address.Set(kUnresolvableName.c_str(), 80));
    // The failure is logged before its lookup ends, and a try meanwhile
    // joins that lookup: wait for the end (of it, or of one more).
    RecordingObserver ended;
    CDnsRecord* record = nullptr;
    EXPECT_EQ(RV_ERROR_WOULD_BLOCK,
              CDnsManager::Instance()->AsyncResolve(record, kUnresolvableName, &ended, FALSE, nullptr));
    ASSERT_TRUE(PumpMainUntil([&] { return ended.Calls() == 1; }));
    const size_t tried = capture.Count(failure);
    EXPECT_EQ(RV_ERROR_WOULD_BLOCK, address.TryResolve());
    ASSERT_TRUE(PumpMainUntil([&] { return capture.Count(failure) == tried + 1; }));
    EXPECT_FALSE(address.IsResolved());
}
