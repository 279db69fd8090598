// What the publisher tests share: a sink that records the reports, voice
// messages as the session server relays them, and encoded Speex frames.
#pragma once

#include <string>
#include <vector>

#include "live/qz_rtmp_publish.h"

// Records every report on the publisher's thread.
class RecordingPublishSink : public IQzRtmpPublishSink
{
public:
    void OnPublishInit(int nResult, BOOL bIsAac) override
    {
        inits.push_back(nResult);
        isAac = bIsAac;
    }
    void OnPublishLeave(int nReason) override { leaves.push_back(nReason); }
    void OnPublishAudio(const unsigned char*, unsigned int len, unsigned short level) override
    {
        blocks.push_back({len, level});
    }
    int OnGetAudioQueueLen() override { return queueLen; }

    struct Block
    {
        unsigned int len;
        unsigned short level;
    };
    std::vector<int> inits;
    std::vector<int> leaves;
    std::vector<Block> blocks;
    BOOL isAac = FALSE;
    int queueLen = 0;
};

// A voice message relayed on the "webvoice" stream: for AAC the packet-type
// byte, then RTP (version 2 for AAC, 3 with a time word for Speex) and the
// extension word with the channel id and the level.
std::string VoiceMessage(bool aac, unsigned int channel, unsigned short sequence, unsigned int ssrc,
                         const std::string& frame, unsigned short level = 5);
// One Speex packet of `frames` 20-ms frames of a 440 Hz tone (0: silence).
std::string SpeexFrame(short amplitude, int frames = 3);
// 16000 Hz mono 16-bit PCM of a 440 Hz tone starting at sample `first`.
std::string TonePcm(short amplitude, size_t samples, size_t first = 0);
