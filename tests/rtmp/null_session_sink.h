// A session sink with every callback empty, for tests and benchmarks that
// care about a few of them.
#pragma once

#include <string>

#include "rtmp/kv_rtmp_cli_session_sink_base.h"

class CNullSessionSink : public CKVRtmpCliSessionSinkBase
{
public:
    void OnConnect(int) override {}
    void OnPublish(int, const std::string&) override {}
    void OnStop(int) override {}
};
