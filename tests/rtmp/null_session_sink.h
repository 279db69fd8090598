// A session sink that implements what the interface leaves abstract, with
// empty bodies, for tests and benchmarks that care about a few callbacks.
#pragma once

#include "rtmp/kv_rtmp_cli_session.h"

class CNullSessionSink : public IKVRtmpCliSessionSink
{
public:
    void OnConnect(int) override {}
    void OnPlay(int) override {}
    void OnPublish(int, const std::string&) override {}
    void OnRecvData(CDataPackage&, DWORD) override {}
    void OnRecvAVData(CDataPackage&, BOOL, DWORD) override {}
    void OnStop(int) override {}
    void OnEms(DWORD, const std::string&, DWORD, BOOL) override {}
    void OnAnnotation(const std::string&, DWORD) override {}
    void OnQaResponse(const std::string&, const std::string&, const std::string&, const std::string&,
                      const std::string&, const std::string&, DWORD, DWORD, LONGLONG, BOOL) override
    {
    }
    void OnQaHistory(const std::string&) override {}
    void OnResource(const std::string&) override {}
    void OnRoster(const std::string&) override {}
    void OnDocSwitch(DWORD, DWORD, const std::string&) override {}
    void OnShowVideo(BOOL) override {}
    void OnVote(const std::string&) override {}
    void OnBroadcastStatus(DWORD) override {}
};
