// Input and output of the HLS segmenter tests: made-up packets for the cut
// and split rules (the TS writer never looks inside a unit), an ffmpeg FLV
// fed the way an owner feeds it, and the playlists read back.
#pragma once

#include <string>
#include <vector>

#include "base/types.h"
#include "media/hls/http_live_streaming.h"

// A segmenter on a clock the test sets (wall-clock seconds).
class TestSegmenter : public CHttpLiveStreaming
{
public:
    using CHttpLiveStreaming::CHttpLiveStreaming;
    LONGLONG now = 1700000000;

protected:
    LONGLONG NowSeconds() const override { return now; }
};

LONGLONG Ticks(double seconds);

// An AVC decoder configuration record with a made-up SPS whose last byte is
// variant, and one FLV-form NAL unit (IDR or non-IDR slice).
std::string AvcConfig(char variant = 0);
std::string AvcFrame(bool key);

// Made-up packets at a time in seconds; results as the segmenter gives them.
int Config(CHttpLiveStreaming& hls, double seconds, char variant = 0);
int Video(CHttpLiveStreaming& hls, double seconds, bool key);
int Audio(CHttpLiveStreaming& hls, double seconds);
// Over [from, to), in whole milliseconds: video at every multiple of 40 ms,
// key frames at firstKey and every keyEvery seconds after it, and audio
// every 23 ms from `from`; video first where both fall.
struct FeedPlan
{
    double from;
    double to;
    double firstKey;
    double keyEvery;
    bool video = true;
    bool audio = true;
};
void Feed(CHttpLiveStreaming& hls, const FeedPlan& plan);

// The tags of an FLV file in order: H.264 as RecordAVC takes it, AAC as
// ADTS frames for RecordAudio; script data is passed over.
void FeedFlv(CHttpLiveStreaming& hls, const std::string& flvPath);

struct Playlist
{
    std::string text;
    std::vector<double> durations;
    std::vector<std::string> urls;
    int targetDuration = 0;
    int discontinuities = 0;
    bool ended = false;
    double Total() const;
};
Playlist ReadPlaylist(const std::string& path);
