// FLV files read whole from memory, or from a file that grows while it is
// read (cut where the first byte says), then backwards from the end.
#include "base/smart_pointer.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_reached.h"
#include "media/flv_header.h"
#include "media/flv_reader.h"
#include "media/flv_tag.h"

namespace {

CFuzzReader g_tags("FLV reader");

// Every tag there is so far; 0 once the input waits for more bytes.
int ReadTags(CFlvReader& reader)
{
    for (;;) {
        CSmartPointer<CKVFlvTag> tag;
        const int rv = reader.GetNextTag(tag.ParaInOut());
        if (rv == RV_ERROR_FAILURE) {
            continue;  // a tag with a wrong previous size, skipped
        }
        if (rv != RV_OK || !tag.Get()) {
            return rv;
        }
        g_tags.Reached();
    }
}

void ReadBackwards(CFlvReader& reader)
{
    if (RV_FAILED(reader.Seek(0, 2))) {
        return;
    }
    for (DWORD last = reader.GetPos(); last > 0;) {
        CSmartPointer<CKVFlvTag> tag;
        DWORD start = 0;
        if (reader.GetRTag(tag.ParaInOut(), start) != RV_OK || start >= last ||
            RV_FAILED(reader.Seek(static_cast<long>(start), 0))) {
            return;
        }
        last = start;
    }
}

void ReadGrowing(const uint8_t* data, size_t size, size_t cut)
{
    CFuzzFile file;
    if (!file.Write(data, cut, false)) {
        return;
    }
    CFlvReader reader;
    if (reader.Init(file.Path(), FALSE, FALSE) != RV_OK) {
        return;
    }
    CKVFlvHeader header;
    if (reader.ReadHeader(header) != RV_OK) {
        return;
    }
    ReadTags(reader);
    if (!file.Write(data + cut, size - cut, true)) {
        return;
    }
    ReadTags(reader);
    if (reader.SetFinish() == RV_OK) {
        ReadTags(reader);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const unsigned choice = TakeChoice(data, size, 256);
    if (choice < 128) {
        CFuzzBytes bytes(data, size);
        CFlvReader reader;
        CKVFlvHeader header;
        if (reader.Init(bytes.Package()) == RV_OK && reader.ReadHeader(header) == RV_OK) {
            ReadTags(reader);
            ReadBackwards(reader);
        }
    } else {
        ReadGrowing(data, size, size * (choice - 128) / 128);
    }
    return 0;
}
