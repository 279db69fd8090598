// The setup file, line by line.
#include <string>

#include "base/setup_file_parser.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_reached.h"

namespace {

CFuzzReader g_lines("setup file reader");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Scan takes a path, not bytes, so the input must be in a file first; if the write fails, the
    // run ends before scanning.
    CFuzzFile file;
    if (!file.Write(data, size, false)) {
        return 0;
    }
    CSetupFileParser::Scan(file.Path().c_str(),
                           [](CSetupFileParser::LineKind, const std::string&, const std::string&) {
                               // Marked for each line the scan hands over.
                               g_lines.Reached();
                               return true;
                           });
    return 0;
}
