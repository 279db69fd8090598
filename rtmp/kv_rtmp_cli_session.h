// The RTMP client session as its owners see it (IKVRtmpCliSession, held
// through CSmartPointer) and the callbacks it makes (IKVRtmpCliSessionSink,
// implemented by the owner and handed to Connect).
// Both are used on one thread: the session calls the sink on the thread
// that called Connect, and the owner calls the session from that thread.
// References passed to the sink are valid during the call only; the sink may
// call the session back, Stop included.
#pragma once

#include <string>

#include "base/export.h"
#include "base/reference_control.h"
#include "base/types.h"

class CDataPackage;
class CRtmpInvoke;
class CRtmpNotify;

class IKVRtmpCliSessionSink
{
public:
    // 0 when connected and the connect command succeeded; otherwise the
    // connector's failure, or 10001 for a refusal, a failed authentication
    // or a disconnect before success.
    virtual void OnConnect(int result) = 0;
    // "NetStream.Play.Start": 0.
    virtual void OnPlay(int result) = 0;
    // "NetStream.Publish.Start": 0; any other publish status 10001, with the
    // status's details text.
    virtual void OnPublish(int result, const std::string& details) = 0;
    virtual void OnRecvData(CDataPackage& data, DWORD timestamp) = 0;
    // One audio or video message body; timestamp since the previous one of
    // its kind.
    virtual void OnRecvAVData(CDataPackage& data, BOOL isAudio, DWORD timestamp) = 0;
    // "NetStream.Play.Stop": 0; a disconnect after the connect succeeded: 10001.
    virtual void OnStop(int result) = 0;
    virtual void OnRecvInvoke(CRtmpInvoke&) {}
    // Data messages and commands the session does not handle itself.
    virtual void OnMetaData(CRtmpNotify*, DWORD) {}
    virtual void OnEms(DWORD emsType, const std::string& body, DWORD id, BOOL isGroup) = 0;
    virtual void OnAnnotation(const std::string& data, DWORD timestamp) = 0;
    virtual void OnQaResponse(const std::string& questionId, const std::string& question,
                              const std::string& questionOwner, const std::string& answerId,
                              const std::string& answer, const std::string& answerOwner, DWORD questionTime,
                              DWORD answerTime, LONGLONG qaOwnerId, BOOL flag) = 0;
    virtual void OnQaHistory(const std::string& text) = 0;
    virtual void OnResource(const std::string& text) = 0;
    virtual void OnRoster(const std::string& text) = 0;
    // "onDocumentClear" arrives as (0, 0, "").
    virtual void OnDocSwitch(DWORD first, DWORD second, const std::string& text) = 0;
    virtual void OnShowVideo(BOOL show) = 0;
    virtual void OnVote(const std::string& text) = 0;
    virtual void OnBroadcastStatus(DWORD status) = 0;
    virtual void OnJoinResult(int) {}
    virtual void OnVideoSize(DWORD, DWORD) {}
    virtual void OnOpenUrl(const std::string&) {}

protected:
    // The session never owns its sink.
    ~IKVRtmpCliSessionSink() = default;
};

class IKVRtmpCliSession : public IReferenceControl
{
public:
    // Starts connecting to an "rtmp://" address; every later result reaches
    // sink, which must not be null.
    virtual int Connect(const std::string& tcUrl, const std::string& pageUrl, IKVRtmpCliSessionSink* sink) = 0;
    virtual int Play(const std::string& streamName) = 0;
    virtual int Publish(const std::string& streamName) = 0;
    // Sends a command the owner built.
    virtual int SendInvoke(CRtmpInvoke& invoke) = 0;
    // Always 0.
    virtual int GetInvokeID() = 0;
    // Ends the connection; no callback follows.
    virtual int Stop() = 0;
    // The tick (milliseconds) of the last received bytes.
    virtual DWORD GetLastRecvTime() = 0;
    // One audio (isAudio set) or video message, absolute timestamp in ms.
    virtual int SendAVData(CDataPackage& data, DWORD timestamp, BOOL isAudio) = 0;
};

// A new session, idle, without references: the caller holds it through
// CSmartPointer, whose last release deletes it on the caller's thread.
STROVIK_EXTERN_C IKVRtmpCliSession* CreateCliSession();
