// The H.264 tags of an MPEG-TS input turned into FLV form, as the HLS
// reader does with every segment.
#include <string>

#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_reached.h"
#include "media/ts2flv_h264.h"
#include "media/ts_reader.h"

namespace {

CFuzzReader g_units("H.264 TS-to-FLV converter");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CTSReader reader;
    if (reader.Init(std::string(reinterpret_cast<const char*>(data), size), TRUE, TRUE, 0) != RV_OK) {
        return 0;
    }
    // One converter serves the whole input, outside the loop, so whatever it keeps from one tag is
    // there for the next.
    CTs2FlvH264 converter;
    for (;;) {
        TsTagList tags;
        const int rv = reader.mpegts_read_packet(tags);
        // The tags are converted before rv is looked at, so those that arrive together with the
        // final nonzero result are not lost.
        for (const CSmartPointer<CTsTag>& tag : tags) {
            if (tag->GetType() > TS_TAG_NALU_END || !tag->GetData()) {
                continue;
            }
            AVCPackageType packetType = AVC_PACKAGE_FRAME;
            // Reset for each tag, so a non-null value afterwards means this call produced a
            // package, which is then destroyed here.
            CDataPackage* out = nullptr;
            converter.Transfer(tag->GetType(), *tag->GetData(), tag->GetUnitSizes(), packetType, out);
            if (out) {
                g_units.Reached();
                out->FlattenPackage();
                out->DestroyPackage();
            }
        }
        if (rv != 0) {
            return 0;
        }
    }
}
