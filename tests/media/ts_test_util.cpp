/*
 * Builds transport streams in memory and reads them back as plain records. Pat and Pmt lay out a
 * table that Section completes with its checksum, Pes writes a packet header, and all of them end
 * in Packets, which cuts the data into 188-byte packets and appends them to one output. The
 * continuity counters live in the builder, so packets must be added in stream order. ReadTsTags
 * drains a reader within a limit of calls, and MakeTestTs has ffmpeg produce a real stream.
 */
#include "tests/media/ts_test_util.h"

#include <gtest/gtest.h>

#include "media/ts_reader.h"
#include "media/ts_util.h"
#include "tests/support/media_tool.h"

namespace {

constexpr size_t kPacketPayload = 184;

void Put16(std::string& out, int value)
{
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
    out.push_back(static_cast<char>(value & 0xFF));
}

}  // namespace

void CTsBuilder::Packets(int pid, const std::string& data)
{
    // The test for pos == 0 lets empty data through once, so it still yields a packet.
    for (size_t pos = 0; pos < data.size() || pos == 0;) {
        const size_t chunk = std::min(kPacketPayload, data.size() - pos);
        // Counted per PID and kept across calls; it takes four bits and goes from 15 back to 0.
        int& cc = m_cc[pid];
        std::string packet;
        packet.push_back(0x47);
        // 0x40 marks the packet in which a new section or PES packet starts.
        packet.push_back(static_cast<char>((pos == 0 ? 0x40 : 0) | ((pid >> 8) & 0x1F)));
        packet.push_back(static_cast<char>(pid & 0xFF));
        if (chunk == kPacketPayload) {
            packet.push_back(static_cast<char>(0x10 | cc));
        } else {
            // Stuffing in an adaptation field fills the packet.
            packet.push_back(static_cast<char>(0x30 | cc));
            // A chunk of 23 bytes gives 160: one length byte, 160 bytes of field and 23 of data
            // make 184. A chunk of 183 gives 0, and the length byte alone fills the gap.
            const size_t fieldLen = kPacketPayload - chunk - 1;
            packet.push_back(static_cast<char>(fieldLen));
            if (fieldLen > 0) {
                packet.push_back(0);
                packet.append(fieldLen - 1, '\xFF');
            }
        }
        packet += data.substr(pos, chunk);
        cc = (cc + 1) & 0x0F;
        m_out += packet;
        pos += chunk;
        // With an empty chunk pos stays 0, and the loop would never end.
        if (chunk == 0) {
            break;
        }
    }
}

void CTsBuilder::Section(int pid, std::string section)
{
    // Covers the section alone. The zero pointer byte is put in front afterwards, since it belongs
    // to the packet payload and not to the section.
    const UI32 crc = CTSUtil::CRC(0xFFFFFFFF, reinterpret_cast<const BYTE*>(section.data()), section.size());
    Put16(section, static_cast<int>(crc >> 16));
    Put16(section, static_cast<int>(crc & 0xFFFF));
    Packets(pid, std::string(1, '\0') + section);
}

void CTsBuilder::Pat(int pmtPid)
{
    std::string s;
    s.push_back(0x00);
    // The length counts what follows it: 9 bytes written below and the 4 of the checksum.
    Put16(s, 0xB000 | 13);
    Put16(s, 1);
    s += std::string("\xC1\x00\x00", 3);
    Put16(s, 1);
    Put16(s, 0xE000 | pmtPid);
    Section(0, s);
}

void CTsBuilder::Pmt(int pmtPid, const std::vector<std::pair<int, int>>& streams)
{
    std::string s;
    s.push_back(0x02);
    // 13 fixed bytes, checksum included, and 5 per stream, so two streams give 23.
    Put16(s, 0xB000 | static_cast<int>(13 + 5 * streams.size()));
    Put16(s, 1);
    s += std::string("\xC1\x00\x00", 3);
    Put16(s, 0xE000 | (streams.empty() ? 0x1FFF : streams[0].second));
    Put16(s, 0xF000);
    for (const auto& stream : streams) {
        s.push_back(static_cast<char>(stream.first));
        Put16(s, 0xE000 | stream.second);
        Put16(s, 0xF000);
    }
    Section(pmtPid, s);
}

void CTsBuilder::Pes(int pid, int streamId, const std::string& payload, LONGLONG pts, bool zeroLength)
{
    std::string header("\x00\x00\x01", 3);
    header.push_back(static_cast<char>(streamId));
    const size_t headerData = pts >= 0 ? 5 : 0;
    // Counts from behind the length field: a 9-byte payload with a PTS gives 3 + 5 + 9 = 17.
    const size_t length = 3 + headerData + payload.size();
    // A length beyond 16 bits cannot be written, so it becomes 0, which means unbounded.
    Put16(header, zeroLength || length > 0xFFFF ? 0 : static_cast<int>(length));
    header.push_back('\x80');
    header.push_back(static_cast<char>(pts >= 0 ? 0x80 : 0x00));
    header.push_back(static_cast<char>(headerData));
    if (pts >= 0) {
        // The 33 bits are split 3, 15 and 15, each group closed by a marker bit of 1. A PTS of
        // 9000 becomes 21 00 01 46 51.
        header.push_back(static_cast<char>(0x21 | ((pts >> 29) & 0x0E)));
        header.push_back(static_cast<char>((pts >> 22) & 0xFF));
        header.push_back(static_cast<char>(((pts >> 14) & 0xFE) | 1));
        header.push_back(static_cast<char>((pts >> 7) & 0xFF));
        header.push_back(static_cast<char>(((pts << 1) & 0xFE) | 1));
    }
    Packets(pid, header + payload);
}

std::vector<TsTagRecord> ReadTsTags(CTSReader& reader, int* lastRv, int maxCalls)
{
    TsTagList tags;
    int rv = 0;
    for (int calls = 0; rv == 0; ++calls) {
        // Turns an endless reader into a test failure; the code handed back is then still 0.
        if (calls == maxCalls) {
            ADD_FAILURE() << "the reader does not come to an end";
            break;
        }
        rv = reader.mpegts_read_packet(tags);
    }
    if (lastRv) {
        *lastRv = rv;
    }
    std::vector<TsTagRecord> records;
    for (const CSmartPointer<CTsTag>& tag : tags) {
        records.push_back({tag->GetType(), tag->GetTimeStamp(), tag->GetData()->FlattenPackage()});
    }
    return records;
}

bool MakeTestTs(const std::string& path, const std::string& x264Params)
{
    // 2 seconds at 25 pictures a second give 50 pictures with a key frame every 25. Without
    // B-frames the PTS rise in stream order, which the access unit checks rely on.
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f", "lavfi", "-i",
                                     "sine=frequency=1000:sample_rate=16000", "-t", "2", "-c:v", "libx264", "-pix_fmt",
                                     "yuv420p", "-g", "25", "-bf", "0"};
    if (!x264Params.empty()) {
        args.insert(args.end(), {"-x264-params", x264Params});
    }
    // A PES payload size of 0 stops ffmpeg from gathering several audio frames in one PES packet,
    // so its packets can be counted against audio tags.
    args.insert(args.end(), {"-c:a", "aac", "-pes_payload_size", "0", "-f", "mpegts", path});
    return Ffmpeg(args);
}
