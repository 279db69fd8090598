// Runs the programs tests compare against or use as peers (ffmpeg, python3,
// md5sum, ...), without a shell.
#pragma once

#include <string>
#include <vector>

// Runs args[0] from PATH with the argument vector `args` and waits for it;
// its standard output goes to *out when given. The exit status, or -1 when
// it did not run or did not exit normally.
int RunTool(const std::vector<std::string>& args, std::string* out = nullptr);
