// How often a kernel thread of this process has been switched out so far: a
// thread that sleeps without polling adds almost nothing while idle.
#pragma once

#include <sys/types.h>

#include <fstream>
#include <string>

inline long ContextSwitches(pid_t tid)
{
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    long total = 0;
    std::string line;
    while (std::getline(status, line)) {
        if (line.find("ctxt_switches:") != std::string::npos) {
            total += std::stol(line.substr(line.find(':') + 1));
        }
    }
    return total;
}
