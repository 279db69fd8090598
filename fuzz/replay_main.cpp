// Runs a harness once over every file named on the command line, or inside a
// folder named there: the regression run of a corpus, for builds without
// libFuzzer (g++). A crash or a sanitizer report fails it, and so does a
// reader the harness is named for that no input reached, a corpus without
// its table, or an input that did not reach a reader its corpus's table says
// it must or that the table leaves out (fuzz_reached.h).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fuzz/fuzz_reached.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

// The readers each seed of a corpus must reach, from the table beside the
// corpus folder ("<folder>.reach"): one line per seed,
//   <file name>: <reader>; <reader>
// with blank lines and lines starting with '#' left out.
using ReachTable = std::map<std::string, std::vector<std::string>>;

std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Reads the table of the corpus folder into `table`; false when there is
// none, or on a line it cannot read.
bool ReadReachTable(const fs::path& folder, ReachTable& table)
{
    const fs::path file = folder.string() + ".reach";
    std::ifstream in(file);
    if (!in) {
        std::fprintf(stderr, "%s: no table of the readers its inputs must reach (make_seeds.py writes one beside "
                     "every corpus)\n", file.c_str());
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        line = Trimmed(line);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos) {
            std::fprintf(stderr, "%s:%d: no ':' after the seed's name\n", file.c_str(), number);
            return false;
        }
        std::vector<std::string>& readers = table[Trimmed(line.substr(0, colon))];
        const std::string rest = line.substr(colon + 1);
        for (size_t from = 0; from <= rest.size();) {
            const size_t end = std::min(rest.find(';', from), rest.size());
            const std::string name = Trimmed(rest.substr(from, end - from));
            if (!name.empty()) {
                readers.push_back(name);
            }
            from = end + 1;
        }
    }
    return true;
}

const CFuzzReader* FindReader(const std::string& name)
{
    for (const CFuzzReader* reader : CFuzzReader::All()) {
        if (name == reader->Name()) {
            return reader;
        }
    }
    return nullptr;
}

std::vector<size_t> ReachCounts()
{
    std::vector<size_t> counts;
    for (const CFuzzReader* reader : CFuzzReader::All()) {
        counts.push_back(reader->TimesReached());
    }
    return counts;
}

// Runs the harness on the file and says which readers it reached; the
// count of failures: 1 when it cannot be read, else one per reader of
// `needs` that it did not reach.
int RunFile(const fs::path& path, const std::vector<std::string>& needs)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A copy of just the input's size, so that a read past it is caught.
    std::vector<uint8_t> input(bytes.begin(), bytes.end());
    const std::vector<size_t> before = ReachCounts();
    LLVMFuzzerTestOneInput(input.data(), input.size());
    const std::vector<size_t> after = ReachCounts();

    const std::vector<const CFuzzReader*>& readers = CFuzzReader::All();
    std::string reached;
    for (size_t i = 0; i < readers.size(); ++i) {
        if (after[i] > before[i]) {
            reached += std::string(reached.empty() ? "" : "; ") + readers[i]->Name();
        }
    }
    const std::string name = path.filename().string();
    std::printf("%s reached: %s\n", name.c_str(), reached.empty() ? "nothing" : reached.c_str());
    int failures = 0;
    for (const std::string& need : needs) {
        const auto at = std::find(readers.begin(), readers.end(), FindReader(need));
        if (at == readers.end()) {
            std::fprintf(stderr, "%s: the harness names no reader \"%s\"\n", name.c_str(), need.c_str());
            ++failures;
        } else if (after[at - readers.begin()] == before[at - readers.begin()]) {
            std::fprintf(stderr, "%s did not reach the %s\n", name.c_str(), need.c_str());
            ++failures;
        }
    }
    return failures;
}

// Inputs that once failed ("repro-*") need reach nothing; every other
// input must have its line in the table.
bool IsRepro(const std::string& name)
{
    return name.rfind("repro-", 0) == 0;
}

// The corpus folder of an argument: the folder itself, or the file's.
fs::path CorpusOf(const fs::path& arg)
{
    const fs::path folder = (fs::is_directory(arg) ? arg : arg.parent_path()).lexically_normal();
    return folder.has_filename() ? folder : folder.parent_path();
}

// Replays a corpus folder, or one file of one, against the folder's table;
// the count of failures.
int RunCorpus(const fs::path& arg, size_t& inputs)
{
    if (!fs::exists(arg)) {
        std::fprintf(stderr, "cannot read %s\n", arg.c_str());
        return 1;
    }
    const fs::path corpus = CorpusOf(arg);
    ReachTable table;
    if (!ReadReachTable(corpus, table)) {
        return 1;
    }
    std::vector<fs::path> files;
    if (fs::is_directory(arg)) {
        for (const auto& entry : fs::directory_iterator(arg)) {
            if (entry.is_regular_file()) {
                files.push_back(entry.path());
            }
        }
        std::sort(files.begin(), files.end());
    } else {
        files.push_back(arg);
    }
    const std::string tableName = corpus.filename().string() + ".reach";
    int failures = 0;
    std::vector<std::string> replayed;
    for (const fs::path& file : files) {
        const std::string name = file.filename().string();
        const auto line = table.find(name);
        if (!IsRepro(name) && line == table.end()) {
            std::fprintf(stderr, "%s: %s has no line for it (only repro-* inputs need none)\n", name.c_str(),
                         tableName.c_str());
            ++failures;
        }
        failures += RunFile(file, line == table.end() ? std::vector<std::string>() : line->second);
        replayed.push_back(name);
        ++inputs;
    }
    if (fs::is_directory(arg)) {
        for (const auto& [name, needs] : table) {
            if (std::find(replayed.begin(), replayed.end(), name) == replayed.end()) {
                std::fprintf(stderr, "%s names %s, which is not in the corpus\n", tableName.c_str(), name.c_str());
                ++failures;
            }
        }
    }
    return failures;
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
        failures += RunCorpus(argv[i], inputs);
    }
    std::printf("%zu inputs replayed\n", inputs);
    failures += CheckReaders();
    return failures == 0 && inputs > 0 ? 0 : 1;
}
