// The speaker publisher as its feeders see it: microphone PCM and camera
// pictures go in through these two calls, which copy what they are given
// before they return. Deleted through its implementation, never through
// this interface.
#pragma once

#include "base/types.h"

class IQzRtmpPublish
{
public:
    // 16000 Hz mono 16-bit PCM, any length. 0, or 10001 when not publishing audio.
    virtual int SendAudio(const BYTE* data, DWORD dwLen) = 0;
    // One raw picture (the speaker sends YV12). 0, or 10001 when not publishing video.
    virtual int SendVideo(const BYTE* data, DWORD dwLen, DWORD dwWidth, DWORD dwHigh) = 0;
    // Level 0..9 of the last microphone frame encoded; any thread.
    virtual unsigned short GetCurrentAudioLevel() = 0;

protected:
    ~IQzRtmpPublish() = default;
};

// The publisher's owner, on the publisher's thread. The publisher never
// deletes it. Media and level pointers are valid during the call only.
class IQzRtmpPublishSink
{
public:
    virtual ~IQzRtmpPublishSink() = default;
    // 6 publishing; 8 connect failed or refused; 9 time-out; 10 publish or
    // play refused; 11, 12 load-balancer refusals.
    virtual void OnPublishInit(int nResult, BOOL bIsAac) = 0;
    // Always 4.
    virtual void OnPublishLeave(int nReason) = 0;
    // One block of the other speakers' voices, 16-bit PCM, level 0..90.
    virtual void OnPublishAudio(const unsigned char* pcm, unsigned int len, unsigned short level) = 0;
    // PCM blocks the sink still holds for playout.
    virtual int OnGetAudioQueueLen() = 0;
};

// The live player facade as the publisher reports to it, on the
// publisher's thread; it decides on reconnection itself.
class IQzRtmpPublishWrapper
{
public:
    virtual void OnPublishInit(int nResult, BOOL bIsAac) = 0;
    virtual void OnPublishLeave(int nReason) = 0;
    virtual void OnPublishReconnecting() = 0;

protected:
    ~IQzRtmpPublishWrapper() = default;
};
