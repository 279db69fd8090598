// FLV tags one after another from a byte stream, and the AVC body of each
// H.264 video tag.
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_reached.h"
#include "media/flash_stream.h"
#include "media/flv_avc_video.h"
#include "media/flv_tag.h"

namespace {

CFuzzReader g_tags("FLV tag reader");

void DecodeAvcBody(CDataPackage& body)
{
    CFlashStream stream(body, TRUE);
    UI8 first = 0;
    if (stream.GetUI8(first) != RV_OK) {
        return;
    }
    FlvVideoFrame frame;
    FlvVideoCodec codec;
    CKVFlvTag::AnalyzeVideoType(first, frame, codec);
    if (codec != FLV_VIDEO_CODEC_AVC) {
        return;
    }
    CKVFlvAVCVideo video;
    if (video.Decode(stream) == RV_OK && video.GetData()) {
        video.GetData()->FlattenPackage();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CFuzzBytes bytes(data, size);
    CFlashStream stream(bytes.Package(), FALSE);
    while (!stream.Eof(TRUE)) {
        CKVFlvTag tag;
        if (RV_FAILED(tag.Decode(stream, FALSE))) {
            break;
        }
        // Read when it took the tag's body.
        if (tag.GetData()) {
            g_tags.Reached();
        }
        if (tag.GetTagType() == TAG_TYPE_VIDEO && tag.GetData()) {
            DecodeAvcBody(*tag.GetData());
        }
    }
    return 0;
}
