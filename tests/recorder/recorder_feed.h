// Feeds a recorder from an FLV file made by ffmpeg, the way a followed
// session hands it media: ADTS audio frames, AVC configuration records and
// length-prefixed NAL units with the session's own millisecond clock.
#pragma once

#include <functional>
#include <string>

#include "base/types.h"
#include "tests/support/bytes.h"

// AAC-LC, 44.1 kHz, stereo: the audio configuration recorded tests hand over.
inline const std::string kAudioConfig = Bytes({0x12, 0x10});

// A raw AAC frame behind its ADTS header for that configuration.
std::string AdtsFrame(const std::string& raw);

class CFLVRecorder;
class CSTDFLVRecorder;

// An H.264 + AAC FLV of the given seconds (160x120, 10 fps, a key frame
// every 2 s), made once per build and kept in the build tree.
std::string CachedSourceFlv(int seconds);

// Packets per stream of an FLV file as ffprobe counts them: "video=N audio=M".
std::string PacketCounts(const std::string& path);

struct FeedCounts
{
    int audioAccepted = 0;
    int videoAccepted = 0;
    int refused = 0;
};

// Hands every tag of the file to the recorder at dwBase + its time; before
// each packet, beforePacket (when given) is called with that media time.
FeedCounts FeedRecorder(CSTDFLVRecorder& recorder, const std::string& flvPath, DWORD dwBase,
                        const std::function<void(DWORD)>& beforePacket = nullptr);
FeedCounts FeedRecorder(CFLVRecorder& recorder, const std::string& flvPath, DWORD dwBase,
                        const std::function<void(DWORD)>& beforePacket = nullptr);
