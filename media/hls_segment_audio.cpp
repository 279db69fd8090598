/*
 * Splits the AAC payload of one PES packet into its ADTS frames and gives each frame its own time
 * stamp. One pass finds the frames and adds up their durations from the header's sampling index.
 * The tags are made only after that pass, because their spacing is the mean duration over all
 * frames found.
 */
#include "media/hls_segment_audio.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/log_wrapper.h"

namespace {

constexpr size_t kAdtsHeaderBytes = 7;
// A frame is looked for only where a whole header and one byte could follow.
constexpr size_t kMinAdtsScan = 8;

}  // namespace

LONGLONG get_aac_frame_duration_http(BYTE b)
{
    static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                 22050, 16000, 12000, 11025, 8000,  7350};
    // Bits 2 to 5 hold the index: 0x50 gives 4, thus 44100 Hz and 1024 / 44100 * 90000 = 2089
    // ticks, the fraction cut off.
    const unsigned index = (b & 0x3C) >> 2;
    if (index >= sizeof(kRates) / sizeof(kRates[0])) {
        return 0;
    }
    return static_cast<LONGLONG>((1024.0f / static_cast<float>(kRates[index])) * 90000.0f);
}

void GetAudioPackage(const std::string& strData, LONGLONG llTimeStamp, LONGLONG /*llDistance*/,
                     std::list<CSmartPointer<CTsTag>>& tags)
{
    const auto* bytes = reinterpret_cast<const BYTE*>(strData.data());
    const size_t size = strData.size();
    LONGLONG durationSum = 0;
    size_t totalBytes = 0;
    std::vector<std::pair<size_t, size_t>> frames;
    for (size_t p = 0; p + kMinAdtsScan <= size;) {
        // Sync word and layer 0; frames with a CRC (protection bit clear)
        // are frames too.
        if (bytes[p] != 0xFF || (bytes[p + 1] & 0xF6) != 0xF0) {
            // Without a sync word the scan moves on by one byte, so it finds the next frame after
            // stray data.
            ++p;
            continue;
        }
        durationSum += get_aac_frame_duration_http(bytes[p + 2]);
        const size_t length = (static_cast<size_t>(bytes[p + 3] & 3) << 11) | (static_cast<size_t>(bytes[p + 4]) << 3) |
                              (bytes[p + 5] >> 5);
        if (length == 0) {
            ++p;
            continue;
        }
        // A frame that claims more than the data holds is cut at its end.
        const size_t taken = std::min(length, size - p);
        // A remainder shorter than a header is no usable frame and is left out.
        if (taken >= kAdtsHeaderBytes) {
            frames.emplace_back(p, taken);
            totalBytes += taken;
        }
        p += taken;
    }
    // Skipped bytes only cause a warning; the frames found are still delivered.
    if (totalBytes != size) {
        RV_LOG_WARN("length error dwTotalByte=" << totalBytes << ",strData.length()=" << size);
    }
    if (frames.empty()) {
        return;
    }
    // The frame list is not empty here, so the division is defined. At 2089 ticks a frame, the
    // third one is stamped llTimeStamp + 4178.
    const LONGLONG step = durationSum / static_cast<LONGLONG>(frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        CDataPackage frame(static_cast<DWORD>(frames[i].second), strData.data() + frames[i].first,
                           CDataPackage::DONT_DELETE, static_cast<DWORD>(frames[i].second));
        tags.push_back(CSmartPointer<CTsTag>(
            new CTsTag(TS_TAG_AAC, llTimeStamp + step * static_cast<LONGLONG>(i), step, frame)));
    }
}

