/*
 * Builds synthetic AVC and audio packets and pushes them into a segmenter, either one at a time or
 * on a millisecond schedule. A second path reads real FLV tags and reshapes them into the same two
 * calls, RecordAVC and RecordAudio. Playlists written by the segmenter are then parsed back into
 * plain values for the tests to compare. No state is kept here between calls, so packet order is
 * the caller's order.
 */
#include "tests/media/hls_test_media.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "media/codec/adts_util.h"
#include "media/flv_header.h"
#include "media/flv_reader.h"
#include "media/flv_tag.h"
#include "tests/media/flv_test_util.h"
#include "tests/support/temp_folder.h"

LONGLONG Ticks(double seconds)
{
    // Rounding matters because a product such as 9.982 * 90000 may land just under the whole tick;
    // 0.04 s gives 3600.
    return std::llround(seconds * 90000);
}

std::string AvcConfig(char variant)
{
    // version profile compatibility level length-size, one SPS, one PPS
    return Bytes({1, 0x42, 0, 0x1E, 0xFF, 0xE1, 0, 4, 0x67, 0x42, 0x00, variant, 1, 0, 2, 0x68, 0xCE});
}

std::string AvcFrame(bool key)
{
    std::string nal(600, 'v');
    // The low five bits are the NAL type: 0x65 gives 5 (IDR), 0x41 gives 1 (non-IDR).
    nal[0] = key ? 0x65 : 0x41;
    // The big-endian length must match the unit: 0x258 is 600, so the packet is 604 bytes.
    return Bytes({0, 0, 2, 0x58}) + nal;
}

int Config(CHttpLiveStreaming& hls, double seconds, char variant)
{
    CInputPackage data(AvcConfig(variant));
    return hls.RecordAVC(Ticks(seconds), data.Get(), AVC_PACKAGE_CONFIG);
}

int Video(CHttpLiveStreaming& hls, double seconds, bool key)
{
    CInputPackage data(AvcFrame(key));
    return hls.RecordAVC(Ticks(seconds), data.Get(), key ? AVC_PACKAGE_KEY_FRAME : AVC_PACKAGE_FRAME);
}

int Audio(CHttpLiveStreaming& hls, double seconds)
{
    CInputPackage data(Bytes({0xFF, 0xF1}) + std::string(298, 'a'));
    return hls.RecordAudio(Ticks(seconds), data.Get(), FALSE);
}

// An ASSERT failure returns from this helper only; the calling test runs on.
void Feed(CHttpLiveStreaming& hls, const FeedPlan& plan)
{
    auto ms = [](double seconds) { return static_cast<int>(std::lround(seconds * 1000)); };
    const int begin = ms(plan.from);
    for (int at = begin; at < ms(plan.to); ++at) {
        if (plan.video && at % 40 == 0) {
            // Negative before the first key frame, hence the sign test below. With firstKey 1.2
            // and keyEvery 2, keys fall at 1200, 3200, 5200 ms; a key time off the 40 ms grid
            // yields no key frame.
            const int sinceKey = at - ms(plan.firstKey);
            ASSERT_EQ(0, Video(hls, at / 1000.0, sinceKey >= 0 && sinceKey % ms(plan.keyEvery) == 0));
        }
        if (plan.audio && (at - begin) % 23 == 0) {
            ASSERT_EQ(0, Audio(hls, at / 1000.0));
        }
    }
}

void FeedFlv(CHttpLiveStreaming& hls, const std::string& flvPath)
{
    CFlvReader reader;
    CKVFlvHeader header;
    ASSERT_EQ(0, reader.Init(flvPath, FALSE, TRUE));
    ASSERT_EQ(0, reader.ReadHeader(header));
    std::string audioConfig;
    for (const TagRecord& tag : ReadTags(reader)) {
        // FLV tag times are milliseconds, and 90 ticks make one.
        const LONGLONG ts = LONGLONG(tag.time) * 90;
        if (tag.type == TAG_TYPE_VIDEO) {
            // frame-type/codec, AVC packet type, composition time
            ASSERT_GE(tag.body.size(), 5u);
            if (tag.body[1] > 1) {
                continue;  // end of sequence
            }
            const bool key = (static_cast<BYTE>(tag.body[0]) >> 4) == FLV_VIDEO_FRAME_KEY;
            // The packet type is tested first, so a sequence header marked as a key frame still
            // goes in as configuration.
            const AVCPackageType type = tag.body[1] == 0 ? AVC_PACKAGE_CONFIG
                                                         : (key ? AVC_PACKAGE_KEY_FRAME : AVC_PACKAGE_FRAME);
            CInputPackage data(tag.body.substr(5));
            ASSERT_EQ(0, hls.RecordAVC(ts, data.Get(), type));
        } else if (tag.type == TAG_TYPE_AUDIO) {
            // sound header, AAC packet type
            const std::string payload = tag.body.substr(2);
            if (tag.body[1] == 0) {
                audioConfig = payload;
                continue;
            }
            unsigned char adts[kAdtsHeaderLen];
            // Passed in as the buffer's capacity, then used as the header's length.
            int adtsLen = sizeof(adts);
            ASSERT_TRUE(GetAdtsFromDecInfo(adts, &adtsLen, reinterpret_cast<const unsigned char*>(audioConfig.data()),
                                           int(audioConfig.size()), int(payload.size())));
            CInputPackage data(std::string(reinterpret_cast<char*>(adts), adtsLen) + payload);
            ASSERT_EQ(0, hls.RecordAudio(ts, data.Get(), FALSE));
        }
    }
}

double Playlist::Total() const
{
    double total = 0;
    for (double d : durations) {
        total += d;
    }
    return total;
}

Playlist ReadPlaylist(const std::string& path)
{
    Playlist list;
    list.text = ReadWholeFile(path);
    std::istringstream lines(list.text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("#EXTINF:", 0) == 0) {
            // Skips the 8 characters of the tag; atof stops at the comma after the number.
            list.durations.push_back(std::atof(line.c_str() + 8));
        } else if (line.rfind("#EXT-X-TARGETDURATION:", 0) == 0) {
            list.targetDuration = std::atoi(line.c_str() + 22);
        } else if (line == "#EXT-X-DISCONTINUITY") {
            ++list.discontinuities;
        } else if (line == "#EXT-X-ENDLIST") {
            list.ended = true;
        } else if (!line.empty() && line[0] != '#') {
            list.urls.push_back(line);
        }
    }
    return list;
}
