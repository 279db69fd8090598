/*
 * Spawns a child, drains its standard output through a pipe when the caller wants it, and only
 * then waits for its exit. In the other order, a child that fills the pipe would block while the
 * parent waits for it.
 */
#include "tests/support/run_tool.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

int RunTool(const std::vector<std::string>& args, std::string* out)
{
    if (args.empty()) {
        return -1;
    }
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out) {
        // Close-on-exec keeps both original pipe ends out of the program; the copy that dup2 puts
        // on standard output lacks the flag and stays open.
        if (pipe2(pipeFds, O_CLOEXEC) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            return -1;
        }
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    }
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (out) {
        // The parent's write end must go before the read loop, which would otherwise never see end
        // of file.
        close(pipeFds[1]);
        if (spawned == 0) {
            char buffer[65536];
            ssize_t n;
            while ((n = read(pipeFds[0], buffer, sizeof(buffer))) > 0 || (n < 0 && errno == EINTR)) {
                if (n > 0) {
                    out->append(buffer, static_cast<size_t>(n));
                }
            }
        }
        close(pipeFds[0]);
    }
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) != pid) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
