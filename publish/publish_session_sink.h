// The session callbacks of a publishing owner: the session events of a
// live room (documents, questions, votes, ...) mean nothing to it, so they
// are empty here; connect, publish and stop are its own to answer.
#pragma once

#include <string>

#include "rtmp/kv_rtmp_cli_session.h"

class CPublishSessionSink : public IKVRtmpCliSessionSink
{
public:
    void OnPlay(int) override {}
    void OnRecvData(CDataPackage&, DWORD) override {}
    void OnRecvAVData(CDataPackage&, BOOL, DWORD) override {}
    void OnEms(DWORD, const std::string&, DWORD, BOOL) override {}
    void OnAnnotation(const std::string&, DWORD) override {}
    void OnQaResponse(const std::string&, const std::string&, const std::string&, const std::string&,
                      const std::string&, const std::string&, DWORD, DWORD, LONGLONG, BOOL) override {}
    void OnQaHistory(const std::string&) override {}
    void OnResource(const std::string&) override {}
    void OnRoster(const std::string&) override {}
    void OnDocSwitch(DWORD, DWORD, const std::string&) override {}
    void OnShowVideo(BOOL) override {}
    void OnVote(const std::string&) override {}
    void OnBroadcastStatus(DWORD) override {}

protected:
    ~CPublishSessionSink() = default;
};
