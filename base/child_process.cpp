/*
 * Starts the program with posix_spawnp, handing on this process's environment, and blocks until
 * that child ends.
 */
#include "base/child_process.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include "base/log_wrapper.h"

extern char** environ;

int RunChildProcess(const std::vector<std::string>& args)
{
    RV_ASSERT_RETURN(!args.empty(), -1);

    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    // posix_spawnp finds the end of the list by this null.
    argv.push_back(nullptr);

    pid_t pid;
    const int rv = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    if (rv != 0) {
        RV_LOG_WARN("cannot run " << args[0] << ", err=" << strerror(rv));
        return -1;
    }

    int status;
    // A signal can interrupt the wait; the child still has to be reaped.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
