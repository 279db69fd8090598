// A session sink that ignores the media and the live room's events
// (documents, questions, votes, roster, ...), for owners that care about a
// few callbacks: the publishers, the recorder, tests. Connect, publish and
// stop stay theirs to answer.
#pragma once

#include <string>

#include "rtmp/kv_rtmp_cli_session.h"

class CKVRtmpCliSessionSinkBase : public IKVRtmpCliSessionSink
{
public:
    void OnPlay(int) override {}
    void OnRecvData(CDataPackage&, DWORD) override {}
    void OnRecvAVData(CDataPackage&, BOOL, DWORD) override {}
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

protected:
    ~CKVRtmpCliSessionSinkBase() = default;
};
