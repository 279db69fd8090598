// The speaker publisher as its feeders see it: microphone PCM and camera
// pictures go in through these two calls, which copy what they are given
// before they return. Deleted through its implementation, never through
// this interface.
#pragma once

#include "base/types.h"

class IQzRtmpPublishSink;

class IQzRtmpPublish
{
public:
    // 16000 Hz mono 16-bit PCM, any length. 0, or 10001 when not publishing audio.
    virtual int SendAudio(const BYTE* data, DWORD dwLen) = 0;
    // One raw picture (the speaker sends YV12). 0, or 10001 when not publishing video.
    virtual int SendVideo(const BYTE* data, DWORD dwLen, DWORD dwWidth, DWORD dwHigh) = 0;
    virtual unsigned short GetCurrentAudioLevel() = 0;

protected:
    ~IQzRtmpPublish() = default;
};
