/*
 * Runs a client session through its interface alone, with a sink that overrides just the connect
 * callback. The test hands the sink to Connect, and the double calls the sink back before Connect
 * returns, so the result can be checked on the next line without an event loop. The other
 * callbacks fall through to the sink's base classes, which shows that the sink can be used without
 * overriding them.
 */
#include "rtmp/kv_rtmp_cli_session.h"

#include <gtest/gtest.h>

#include "base/data_package.h"
#include "base/smart_pointer.h"
#include "rtmp/pdu/rtmp_invoke.h"
#include "rtmp/pdu/rtmp_notify.h"
#include "tests/rtmp/null_session_sink.h"

namespace {

// A sink with only the operations that have no default.
class CMinimalSink : public CNullSessionSink
{
public:
    void OnConnect(int result) override { m_lastResult = result; }

    // Starts at -1 so that a callback that never came cannot be taken for the success value 0.
    int m_lastResult = -1;
};

// A session double that answers Connect at once, through the interface only.
class CFakeSession : public IKVRtmpCliSession, public CReferenceControlT<CSingleThreadMutexWrapper>
{
public:
    // Forwards to the counting base, so a smart pointer that knows only the interface reaches the
    // real counter.
    uint32_t AddReference() override { return CReferenceControlT::AddReference(); }
    uint32_t ReleaseReference() override { return CReferenceControlT::ReleaseReference(); }

    int Connect(const std::string&, const std::string&, IKVRtmpCliSessionSink* sink) override
    {
        sink->OnConnect(0);
        CDataPackage empty;
        CRtmpInvoke invoke(1);
        CRtmpNotify notify;
        sink->OnRecvInvoke(invoke);
        sink->OnMetaData(&notify, 0);
        sink->OnJoinResult(6);
        sink->OnVideoSize(640, 480);
        sink->OnOpenUrl("http://127.0.0.1/");
        return 0;
    }
    int Play(const std::string&) override { return 0; }
    int Publish(const std::string&) override { return 0; }
    int SendInvoke(CRtmpInvoke&) override { return 0; }
    int GetInvokeID() override { return 0; }
    int Stop() override { return 0; }
    DWORD GetLastRecvTime() override { return 0; }
    int SendAVData(CDataPackage&, DWORD, BOOL) override { return 0; }
};

} // namespace

TEST(KVRtmpCliSessionTest, SinkWithoutTheDefaultedOperationsIsComplete)
{
    CMinimalSink sink;
    CSmartPointer<IKVRtmpCliSession> session(new CFakeSession());
    EXPECT_EQ(0, session->Connect("rtmp://127.0.0.1/live", "", &sink));
    EXPECT_EQ(0, sink.m_lastResult);
    EXPECT_EQ(0, session->GetInvokeID());
}
