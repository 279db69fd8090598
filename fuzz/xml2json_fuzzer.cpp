// XML documents from servers turned into JSON text.
#include <string>

#include "base/xml2_json.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string json;
    CXml2Json::TransferXML(std::string(reinterpret_cast<const char*>(data), size), json);
    return 0;
}
