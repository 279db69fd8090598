// XML documents from servers turned into JSON text.
#include <string>

#include "base/xml2_json.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_reached.h"

namespace {

CFuzzReader g_documents("XML-to-JSON converter");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string json;
    // Read when it wrote the document's JSON.
    if (CXml2Json::TransferXML(std::string(reinterpret_cast<const char*>(data), size), json) == RV_OK &&
        !json.empty()) {
        g_documents.Reached();
    }
    return 0;
}
