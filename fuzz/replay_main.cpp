// Runs a harness once over every file named on the command line, or inside a
// folder named there: the regression run of a corpus, for builds without
// libFuzzer (g++). A crash or a sanitizer report fails it, and so does a
// reader the harness is named for that no input reached (fuzz_reached.h).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_reached.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

int RunFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A copy of just the input's size, so that a read past it is caught.
    std::vector<uint8_t> input(bytes.begin(), bytes.end());
    LLVMFuzzerTestOneInput(input.data(), input.size());
    return 0;
}

// Says how often the inputs reached each reader; the count of readers that
// none reached, or 1 when the harness names none.
int CheckReaders()
{
    const std::vector<const CFuzzReader*>& readers = CFuzzReader::All();
    if (readers.empty()) {
        std::fprintf(stderr, "the harness names no reader\n");
        return 1;
    }
    int unreached = 0;
    for (const CFuzzReader* reader : readers) {
        std::printf("%s: reached %zu times\n", reader->Name(), reader->TimesReached());
        if (reader->TimesReached() == 0) {
            std::fprintf(stderr, "no input reached the %s\n", reader->Name());
            ++unreached;
        }
    }
    return unreached;
}

}  // namespace

int main(int argc, char** argv)
{
    int failures = 0;
    size_t inputs = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path arg(argv[i]);
        std::vector<std::filesystem::path> files;
        if (std::filesystem::is_directory(arg)) {
            for (const auto& entry : std::filesystem::directory_iterator(arg)) {
                if (entry.is_regular_file()) {
                    files.push_back(entry.path());
                }
            }
            std::sort(files.begin(), files.end());
        } else {
            files.push_back(arg);
        }
        for (const auto& file : files) {
            failures += RunFile(file);
            ++inputs;
        }
    }
    std::printf("%zu inputs replayed\n", inputs);
    failures += CheckReaders();
    return failures == 0 && inputs > 0 ? 0 : 1;
}
