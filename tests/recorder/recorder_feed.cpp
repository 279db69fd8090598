#include "tests/recorder/recorder_feed.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "media/codec/adts_util.h"
#include "media/flv_header.h"
#include "media/flv_reader.h"
#include "recorder/flv_recorder.h"
#include "recorder/std_flv_recorder.h"
#include "tests/media/flv_test_util.h"
#include "tests/support/media_tool.h"

std::string CachedSourceFlv(int seconds)
{
    namespace fs = std::filesystem;
    const std::string root = STROVIK_BINARY_DIR "/tests/recorder/sources";
    const std::string cached = root + "/av160x120-" + std::to_string(seconds) + "s.flv";
    if (fs::exists(cached)) {
        return cached;
    }
    fs::create_directories(root);
    const std::string making = cached + "." + std::to_string(getpid());
    EXPECT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10", "-f", "lavfi", "-i",
                        "sine=frequency=440:sample_rate=44100", "-t", std::to_string(seconds), "-c:v", "libx264",
                        "-preset", "ultrafast", "-g", "20", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64k",
                        "-f", "flv", making}));
    // Parallel tests may make the same file: the last rename wins, all equal.
    std::error_code error;
    fs::rename(making, cached, error);
    return cached;
}

std::string PacketCounts(const std::string& path)
{
    std::istringstream lines(Ffprobe({"-f", "flv", "-count_packets", "-show_entries", "stream=codec_type,nb_read_packets",
                                      "-of", "csv=p=0", path}));
    std::string line;
    std::string video;
    std::string audio;
    while (std::getline(lines, line)) {
        const size_t comma = line.find(',');
        (line.substr(0, comma) == "video" ? video : audio) = line.substr(comma + 1);
    }
    return "video=" + video + " audio=" + audio;
}

namespace {

// A package over its own copy of the bytes.
class COwnedPackage
{
public:
    explicit COwnedPackage(std::string bytes)
        : m_bytes(std::move(bytes)),
          m_package(static_cast<DWORD>(m_bytes.size()), m_bytes.data(), CDataPackage::DONT_DELETE,
                    static_cast<DWORD>(m_bytes.size()))
    {
    }
    CDataPackage& Get() { return m_package; }

private:
    std::string m_bytes;
    CDataPackage m_package;
};

// What a recorder does with each kind of packet.
struct RecorderCalls
{
    std::function<int(DWORD, CDataPackage&)> audio;
    std::function<void(CDataPackage&)> config;
    std::function<int(DWORD, CDataPackage&, AVCPackageType)> video;
};

FeedCounts Feed(const RecorderCalls& recorder, const std::string& flvPath, DWORD dwBase,
                const std::function<void(DWORD)>& beforePacket)
{
    CFlvReader reader;
    EXPECT_EQ(RV_OK, reader.Init(flvPath, FALSE, TRUE));
    CKVFlvHeader header;
    EXPECT_EQ(RV_OK, reader.ReadHeader(header));
    FeedCounts counts;
    std::string audioConfig;
    for (const TagRecord& tag : ReadTags(reader)) {
        const DWORD time = dwBase + tag.time;
        if (tag.type == TAG_TYPE_AUDIO && tag.body.size() > 2) {
            if (tag.body[1] == 0) {
                audioConfig = tag.body.substr(2);
                continue;
            }
            const std::string raw = tag.body.substr(2);
            unsigned char adts[kAdtsHeaderLen];
            int adtsLen = sizeof(adts);
            EXPECT_TRUE(GetAdtsFromDecInfo(adts, &adtsLen, reinterpret_cast<const unsigned char*>(audioConfig.data()),
                                           static_cast<int>(audioConfig.size()), static_cast<int>(raw.size())));
            if (beforePacket) {
                beforePacket(time);
            }
            COwnedPackage frame(std::string(reinterpret_cast<char*>(adts), sizeof(adts)) + raw);
            const int rv = recorder.audio(time, frame.Get());
            rv == RV_OK ? ++counts.audioAccepted : ++counts.refused;
        } else if (tag.type == TAG_TYPE_VIDEO && tag.body.size() > 5) {
            COwnedPackage payload(tag.body.substr(5));
            if (tag.body[1] == 0) {
                recorder.config(payload.Get());
                continue;
            }
            if (beforePacket) {
                beforePacket(time);
            }
            const bool key = (static_cast<BYTE>(tag.body[0]) >> 4) == FLV_VIDEO_FRAME_KEY;
            const int rv = recorder.video(time, payload.Get(), key ? AVC_PACKAGE_KEY_FRAME : AVC_PACKAGE_FRAME);
            rv == RV_OK ? ++counts.videoAccepted : ++counts.refused;
        }
    }
    return counts;
}

}  // namespace

FeedCounts FeedRecorder(CSTDFLVRecorder& recorder, const std::string& flvPath, DWORD dwBase,
                        const std::function<void(DWORD)>& beforePacket)
{
    const RecorderCalls calls{
        [&recorder](DWORD time, CDataPackage& frame) { return recorder.RecordRawMP3(time, frame, 0); },
        [&recorder](CDataPackage& config) { recorder.SetAVCConfigure(config); },
        [&recorder](DWORD time, CDataPackage& nalus, AVCPackageType type) {
            return recorder.RecordRawAVC(time, nalus, type);
        }};
    return Feed(calls, flvPath, dwBase, beforePacket);
}

FeedCounts FeedRecorder(CFLVRecorder& recorder, const std::string& flvPath, DWORD dwBase,
                        const std::function<void(DWORD)>& beforePacket)
{
    const RecorderCalls calls{
        [&recorder](DWORD time, CDataPackage& frame) { return recorder.RecordRawMP3(time, frame, 0); },
        [&recorder](CDataPackage& config) { recorder.SetAVCConfigure(config, 0); },
        [&recorder](DWORD time, CDataPackage& nalus, AVCPackageType type) {
            return recorder.RecordRawAVC(time, nalus, type, 0);
        }};
    return Feed(calls, flvPath, dwBase, beforePacket);
}

std::string AdtsFrame(const std::string& raw)
{
    unsigned char adts[kAdtsHeaderLen];
    int len = sizeof(adts);
    GetAdtsFromDecInfo(adts, &len, reinterpret_cast<const unsigned char*>(kAudioConfig.data()), 2,
                       static_cast<int>(raw.size()));
    return std::string(reinterpret_cast<char*>(adts), sizeof(adts)) + raw;
}
