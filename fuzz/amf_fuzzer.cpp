// AMF0 and AMF3 values as the three readers of the RTMP messages take them;
// what decodes must encode again.
#include <memory>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_reached.h"
#include "media/flash_stream.h"
#include "rtmp/amf/amf_type.h"
#include "rtmp/amf/amf_value_reader.h"

namespace {

CFuzzReader g_values("AMF value reader");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const AmfReader kReaders[] = {AMF_READER_MEMBER, AMF_READER_COMMAND, AMF_READER_DATA};
    const AmfReader reader = kReaders[TakeChoice(data, size, 3)];
    CFuzzBytes bytes(data, size);
    CFlashStream stream(bytes.Package(), FALSE);
    AmfValueList values;
    CAmfValueReader::DecodeList(stream, reader, values, RV_OK);
    if (!values.empty()) {
        g_values.Reached();
    }
    for (CAmfType* value : values) {
        std::unique_ptr<CAmfType> owned(value);
        CFlashStream out(owned->GetEncodeLen());
        owned->Encode(out);
    }
    return 0;
}
