// Runs an external program without a shell.
#pragma once

#include <string>
#include <vector>

// Runs args[0] (looked up on PATH) with the argument vector `args` and waits
// for it. Returns its exit status, or -1 when it could not be started or did
// not exit normally.
int RunChildProcess(const std::vector<std::string>& args);
