// MPEG-TS of two minutes of 1280x720 H.264 + AAC: CTSReader next to
// libavformat's read loop over the same file, and CTsWriter next to
// libavformat's TS muxer writing the same streams, with the sizes of both
// outputs.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <string>
#include <vector>

#include "benchmarks/bench_media.h"
#include "benchmarks/side_by_side.h"
#include "media/codec/adts_util.h"
#include "media/flv2ts_h264.h"
#include "media/ts_reader.h"
#include "media/flv_tag.h"
#include "media/ts_writer.h"
#include "tests/media/codec_media.h"
#include "tests/support/temp_folder.h"

namespace {

// Times the library's transport stream reader and writer against libavformat on the same media.
// For reading, both go through one TS file to its end. For writing, the FLV's streams are loaded
// into memory first, as elementary units for CTsWriter and as packets for libavformat, so the
// timed part covers muxing and file output but no FLV parsing. Both writers start a new muxer on
// each run and write to the same path again, so the sizes compared at the end are those of the
// last run.
int64_t ReadTs(const std::string& path)
{
    CTSReader reader;
    if (reader.Init(path, FALSE, TRUE, 0) != RV_OK) {
        return 0;
    }
    TsTagList tags;
    int64_t count = 0;
    while (reader.mpegts_read_packet(tags) == RV_OK) {
        count += static_cast<int64_t>(tags.size());
        tags.clear();
    }
    // The call that ends the loop may have added tags before it returned something other than
    // RV_OK; they are counted here.
    return count + static_cast<int64_t>(tags.size());
}

void BM_TsDemuxFile(benchmark::State& state)
{
    const std::string& path = GetBenchMedia().ts;
    int64_t tags = 0;
    int64_t packets = 0;
    RunSideBySide(
        state, [&] { tags = ReadTs(path); }, [&] { packets = LavfReadAll(path); });
    // Tags and packets are different units, so the two counts need not match; they show how much
    // each reader got out of the file on its last run.
    state.counters["tags"] = static_cast<double>(tags);
    state.counters["ref_packets"] = static_cast<double>(packets);
}
BENCHMARK(BM_TsDemuxFile)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

// One unit for CTsWriter: an access unit in start-code form or an ADTS frame.
struct TsUnit
{
    bool video;
    bool key;
    // Both times are in 90 kHz ticks, the MPEG-TS clock; cts is the offset from decoding to
    // presentation and stays 0 for audio.
    LONGLONG dts;
    LONGLONG cts;
    std::string bytes;
};

// The FLV's streams as CTsWriter takes them, in file order.
std::vector<TsUnit> UnitsOfFlv(const std::string& path)
{
    std::vector<TsUnit> units;
    CFlv2TsH264 converter;
    std::vector<uint8_t> aacConfig;
    const AvcStream avc = ReadAvcStream(path);
    BYTE* out = nullptr;
    DWORD outLen = 0;
    // The decoder configuration has to reach the converter before the first frame. Its output is
    // not used as a unit.
    converter.TransferFlv(AVC_PACKAGE_CONFIG, avc.record.data(), static_cast<DWORD>(avc.record.size()), out, outLen);
    size_t video = 0;
    for (const FlvTagRecord& tag : ReadFlvTags(path)) {
        // FLV times are in milliseconds, and 1 ms is 90 ticks: 40 ms becomes 3600.
        const LONGLONG dts = static_cast<LONGLONG>(tag.timeMs) * 90;
        // Only tags with AVC packet type 1, coded data, and something after the 5-byte header
        // count. The nth such tag is paired with the nth access unit, so avc.units must hold one
        // entry for each of them, in file order.
        if (tag.type == TAG_TYPE_VIDEO && tag.body.size() > 5 && tag.body[1] == 1 && video < avc.units.size()) {
            const AvcStream::AccessUnit& unit = avc.units[video++];
            converter.TransferFlv(unit.key ? AVC_PACKAGE_KEY_FRAME : AVC_PACKAGE_FRAME, unit.data.data(),
                                  static_cast<DWORD>(unit.data.size()), out, outLen);
            // The output is copied into the unit at once, because the next TransferFlv call sets
            // out and outLen anew.
            units.push_back({true, unit.key, dts, unit.compositionMs * 90LL, std::string(out, out + outLen)});
        } else if (tag.type == TAG_TYPE_AUDIO && tag.body.size() > 2) {
            // sound format, AAC packet type (0 the configuration), frame
            if (tag.body[1] == 0) {
                // Kept for the ADTS headers of the frames that follow, so the configuration tag
                // must come before the first of them.
                aacConfig.assign(tag.body.begin() + 2, tag.body.end());
                continue;
            }
            unsigned char adts[kAdtsHeaderLen];
            int adtsLen = sizeof(adts);
            // The length passed is that of the raw frame without the 2-byte FLV header: a 300-byte
            // body gives 298. adtsLen goes in as the buffer's size and is then used as the
            // header's length.
            GetAdtsFromDecInfo(adts, &adtsLen, aacConfig.data(), static_cast<int>(aacConfig.size()),
                               static_cast<int>(tag.body.size() - 2));
            std::string frame(adts, adts + adtsLen);
            frame.append(tag.body.begin() + 2, tag.body.end());
            units.push_back({false, false, dts, 0, frame});
        }
    }
    return units;
}

void WriteOurs(const std::string& path, std::vector<TsUnit>& units)
{
    CTsWriter writer;
    writer.Init(path, TRUE, FALSE, 0, 0, FALSE);
    for (TsUnit& unit : units) {
        auto* bytes = reinterpret_cast<LPBYTE>(&unit.bytes[0]);
        const auto len = static_cast<DWORD>(unit.bytes.size());
        if (unit.video) {
            writer.WriteAVCVideo(unit.dts, bytes, len, unit.key, unit.cts);
        } else {
            writer.WriteAudio(unit.dts, bytes, len, FALSE);
        }
    }
    writer.Stop();
}

// The FLV's packets, read once, and their streams' parameters.
class LavfPackets
{
public:
    explicit LavfPackets(const std::string& flv)
    {
        if (avformat_open_input(&m_input, flv.c_str(), nullptr, nullptr) < 0 ||
            avformat_find_stream_info(m_input, nullptr) < 0) {
            return;
        }
        AVPacket* packet = av_packet_alloc();
        while (av_read_frame(m_input, packet) >= 0) {
            // The clone holds its own reference to the data, so the reused packet can be
            // unreferenced before the next read.
            m_packets.push_back(av_packet_clone(packet));
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    }
    ~LavfPackets()
    {
        for (AVPacket*& packet : m_packets) {
            av_packet_free(&packet);
        }
        // The input stays open until here because Mux takes codec parameters and time bases from
        // its streams.
        avformat_close_input(&m_input);
    }
    LavfPackets(const LavfPackets&) = delete;
    LavfPackets& operator=(const LavfPackets&) = delete;

    // What "ffmpeg -c copy -f mpegts" does, in process.
    bool Mux(const std::string& path) const
    {
        AVFormatContext* output = nullptr;
        if (!m_input || avformat_alloc_output_context2(&output, nullptr, "mpegts", path.c_str()) < 0) {
            return false;
        }
        // Once ok turns false the remaining steps are skipped, so the trailer is written only
        // after a successful header, while the cleanup at the end runs either way.
        bool ok = true;
        for (unsigned i = 0; i < m_input->nb_streams && ok; ++i) {
            AVStream* stream = avformat_new_stream(output, nullptr);
            ok = stream && avcodec_parameters_copy(stream->codecpar, m_input->streams[i]->codecpar) >= 0;
            if (ok) {
                // The tag copied from the input belongs to FLV; 0 lets the TS muxer choose its
                // own.
                stream->codecpar->codec_tag = 0;
                stream->time_base = m_input->streams[i]->time_base;
            }
        }
        ok = ok && avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 &&
             avformat_write_header(output, nullptr) >= 0;
        AVPacket* packet = av_packet_alloc();
        for (size_t i = 0; i < m_packets.size() && ok; ++i) {
            // Works on a new reference so that rescaling leaves the stored packet's times alone;
            // otherwise the next run would rescale them again. av_interleaved_write_frame takes
            // over the reference and leaves the packet blank for the next round.
            av_packet_ref(packet, m_packets[i]);
            const AVRational from = m_input->streams[packet->stream_index]->time_base;
            // The output's time base is read after avformat_write_header, which may replace the
            // one asked for. From 1/1000 to 1/90000, a time of 40 becomes 3600.
            av_packet_rescale_ts(packet, from, output->streams[packet->stream_index]->time_base);
            ok = av_interleaved_write_frame(output, packet) >= 0;
        }
        av_packet_free(&packet);
        ok = ok && av_write_trailer(output) >= 0;
        avio_closep(&output->pb);
        avformat_free_context(output);
        return ok;
    }

private:
    AVFormatContext* m_input = nullptr;
    std::vector<AVPacket*> m_packets;
};

void BM_TsWrite(benchmark::State& state)
{
    const std::string& flv = GetBenchMedia().flv;
    std::vector<TsUnit> units = UnitsOfFlv(flv);
    const LavfPackets packets(flv);
    TempFolder dir;
    const std::string ours = dir / "ours.ts";
    const std::string reference = dir / "reference.ts";
    RunSideBySide(
        state, [&] { WriteOurs(ours, units); }, [&] { packets.Mux(reference); });
    // Our output's size next to libavformat's for the same streams.
    state.counters["size_ratio"] =
        static_cast<double>(ReadWholeFile(ours).size()) / static_cast<double>(ReadWholeFile(reference).size());
}
BENCHMARK(BM_TsWrite)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace

// Defines main, which runs the benchmarks registered by static objects in the linked sources, so
// no other source linked with it may define one.
BENCHMARK_MAIN();
