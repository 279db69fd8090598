/*
 * Makes short clips with ffmpeg, feeds them to the transport stream writer and takes the resulting
 * file apart again. MakeMedia yields access units and ADTS frames, which WriteMedia sends to a
 * writer the caller has already opened. ParsePackets cuts a file into 188-byte packets and
 * ParsePes joins those into PES packets, so that tests can check single header fields.
 * ProbeStreams asks ffprobe instead, a reading that does not depend on this parser.
 */
#include "tests/media/ts_writer_media.h"

#include <gtest/gtest.h>

#include <map>

#include "media/flv2ts_h264.h"
#include "media/ts_writer.h"
#include "tests/media/codec_media.h"
#include "tests/support/media_tool.h"

Media MakeMedia(const TempFolder& dir)
{
    Media media;
    EXPECT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-t", "2", "-c:v", "libx264", "-preset",
                        "ultrafast", "-bf", "0", "-g", "25", "-pix_fmt", "yuv420p", dir / "video.flv"}));
    EXPECT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=2", "-c:a", "aac", "-f",
                        "adts", dir / "audio.aac"}));
    const AvcStream avc = ReadAvcStream(dir / "video.flv");
    CFlv2TsH264 converter;
    BYTE* out = nullptr;
    DWORD outLen = 0;
    // The configuration record goes in before the pictures, and its own output is not kept. Later
    // calls set out and outLen anew, so each unit is copied into a string at once.
    converter.TransferFlv(AVC_PACKAGE_CONFIG, avc.record.data(), DWORD(avc.record.size()), out, outLen);
    for (const auto& unit : avc.units) {
        converter.TransferFlv(unit.key ? AVC_PACKAGE_KEY_FRAME : AVC_PACKAGE_FRAME, unit.data.data(),
                              DWORD(unit.data.size()), out, outLen);
        media.video.emplace_back(unit.key, std::string(reinterpret_cast<char*>(out), outLen));
    }
    media.audio = SplitAdts(ReadWholeFile(dir / "audio.aac"));
    return media;
}

void WriteMedia(CTsWriter& writer, Media& media, LONGLONG start, const std::function<void(size_t)>& beforeKey)
{
    auto writeAudio = [&](size_t a) {
        ASSERT_EQ(0, writer.WriteAudio(start + LONGLONG(a) * kAacTicks, media.audio[a].data(),
                                       DWORD(media.audio[a].size()), FALSE));
    };
    size_t a = 0;
    for (size_t v = 0; v < media.video.size(); ++v) {
        const LONGLONG vts = start + LONGLONG(v) * kFrameTicks;
        // Audio due at or before the picture goes first. Picture 1 (3600) follows audio frame 1
        // (1920), and picture 2 (7200) follows frames 2 and 3 (3840 and 5760).
        for (; a < media.audio.size() && start + LONGLONG(a) * kAacTicks <= vts; ++a) {
            writeAudio(a);
        }
        auto& unit = media.video[v];
        if (unit.first && beforeKey) {
            beforeKey(v);
        }
        ASSERT_EQ(0, writer.WriteAVCVideo(vts, reinterpret_cast<LPBYTE>(&unit.second[0]), DWORD(unit.second.size()),
                                          unit.first));
    }
    for (; a < media.audio.size(); ++a) {
        writeAudio(a);
    }
}

std::vector<TsPacket> ParsePackets(const std::string& ts)
{
    std::vector<TsPacket> packets;
    for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
        const auto* p = reinterpret_cast<const BYTE*>(ts.data() + at);
        TsPacket packet{((p[1] & 0x1F) << 8) | p[2], (p[1] & 0x40) != 0, p[3] & 0x0F, false, 0, ""};
        size_t offset = 4;
        if (p[3] & 0x20) {
            // An adaptation field of length 0 has no flags byte, so p[4] is checked before p[5].
            if (p[4] > 0 && (p[5] & 0x10)) {
                packet.hasPcr = true;
                // The 33-bit base lies across five bytes. For 45000, p[8] is 87 and p[9] is 228:
                // 87 * 512 + 228 * 2.
                packet.pcrBase = (LONGLONG(p[6]) << 25) | (p[7] << 17) | (p[8] << 9) | (p[9] << 1) | (p[10] >> 7);
            }
            offset += 1 + p[4];
        }
        packet.payload.assign(ts, at + offset, 188 - offset);
        packets.push_back(packet);
    }
    return packets;
}

std::vector<Pes> ParsePes(const std::vector<TsPacket>& packets)
{
    std::vector<Pes> pes;
    std::map<int, size_t> open;
    for (const auto& packet : packets) {
        if (packet.pid != 0x100 && packet.pid != 0x101) {
            continue;
        }
        if (packet.start) {
            const auto* h = reinterpret_cast<const BYTE*>(packet.payload.data());
            // The shifts drop the marker bits between the parts. 90000 is stored as h[11] = 5,
            // h[12] = 191 and h[13] = 33, which gives 2 * 32768 + 191 * 128 + 16.
            const LONGLONG pts = (LONGLONG(h[9] & 0x0E) << 29) | (h[10] << 22) | ((h[11] >> 1) << 15) | (h[12] << 7) |
                                 (h[13] >> 1);
            // The payload follows the header's data (PTS, and DTS when given).
            pes.push_back({packet.pid, h[3], (h[4] << 8) | h[5], pts, packet.hasPcr, packet.payload.substr(9 + h[8])});
            // An index stays valid when pes reallocates, as a pointer would not. One per PID lets
            // interleaved audio and video packets each continue their own PES.
            open[packet.pid] = pes.size() - 1;
        } else if (open.count(packet.pid)) {
            pes[open[packet.pid]].payload += packet.payload;
        }
    }
    return pes;
}

std::vector<Pes> PesOfFile(const std::string& path)
{
    return ParsePes(ParsePackets(ReadWholeFile(path)));
}

std::vector<std::string> Lines(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
        std::string line = text.substr(at, nl - at);
        // A line of commas alone becomes empty here (npos + 1 is 0) and is dropped below.
        line.erase(line.find_last_not_of(',') + 1);
        if (!line.empty() && line.compare(0, prefix.size(), prefix) == 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

std::set<std::string> ProbeStreams(const std::string& path)
{
    // Its program section repeats the streams.
    const auto lines = Lines(
        Ffprobe({"-count_packets", "-show_entries", "stream=id,codec_name,nb_read_packets", "-of", "csv", path}),
        "stream,");
    return std::set<std::string>(lines.begin(), lines.end());
}
