// Transport streams made by hand for the TS reader's edge cases, and the
// tags a reader yields.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/types.h"

class CTSReader;

class CTsBuilder
{
public:
    // Program 1 with its table at pmtPid.
    void Pat(int pmtPid);
    // streams: (stream type, PID) pairs.
    void Pmt(int pmtPid, const std::vector<std::pair<int, int>>& streams);
    // One PES packet cut into TS packets; pts < 0 writes none. zeroLength
    // leaves the length field 0 (as for video), which it also is for a
    // packet too long for the field.
    void Pes(int pid, int streamId, const std::string& payload, LONGLONG pts, bool zeroLength = true);
    void Raw(const std::string& bytes) { m_out += bytes; }
    const std::string& Bytes() const { return m_out; }

private:
    void Section(int pid, std::string section);
    void Packets(int pid, const std::string& data);

    std::map<int, int> m_cc;
    std::string m_out;
};

// Two seconds of H.264 (no B-frames) and AAC made by ffmpeg, one AAC frame
// per PES packet; x264Params (e.g. "slices=4") goes to the encoder.
bool MakeTestTs(const std::string& path, const std::string& x264Params = "");

struct TsTagRecord
{
    int type;
    LONGLONG pts;
    std::string bytes;
};

// Calls mpegts_read_packet with one list until it returns non-zero (at most
// maxCalls times, failing the test beyond that); *lastRv gets that result.
std::vector<TsTagRecord> ReadTsTags(CTSReader& reader, int* lastRv = nullptr, int maxCalls = 100000);
