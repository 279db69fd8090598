// python3's json module as the reference reader of the JSON tests.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

// Each text as python3 reads it, dumped again with sorted keys, compact
// separators and ASCII escapes; "invalid" when python3 does not take it. One
// python3 run for them all.
inline std::vector<std::string> PythonCanonicalJson(const std::vector<std::string>& texts)
{
    static const char kScript[] =
        "import json, sys\n"
        "for text in sys.argv[1:]:\n"
        "    try:\n"
        "        print(json.dumps(json.loads(text), sort_keys=True, separators=(',', ':')))\n"
        "    except ValueError:\n"
        "        print('invalid')\n";
    std::vector<std::string> argv = {"python3", "-c", kScript};
    argv.insert(argv.end(), texts.begin(), texts.end());
    std::string output;
    RunProgram(argv, &output);
    std::vector<std::string> canonical;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        canonical.push_back(line);
    }
    return canonical;
}

inline std::string PythonCanonicalJson(const std::string& text)
{
    const std::vector<std::string> canonical = PythonCanonicalJson(std::vector<std::string>{text});
    return canonical.empty() ? std::string() : canonical.front();
}
