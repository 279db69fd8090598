#include "tests/support/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

pid_t Spawn(const std::vector<std::string>& argv, const posix_spawn_file_actions_t* actions)
{
    if (argv.empty()) {
        return -1;
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], actions, nullptr, args.data(), environ) != 0) {
        return -1;
    }
    return pid;
}

}  // namespace

pid_t SpawnProgram(const std::vector<std::string>& argv, const std::string& outPath)
{
    if (outPath.empty()) {
        return Spawn(argv, nullptr);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const pid_t pid = Spawn(argv, &actions);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int WaitProgram(pid_t pid)
{
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

pid_t SpawnProgramPiped(const std::vector<std::string>& argv, int& outOutput, bool withErrors)
{
    outOutput = -1;
    int fds[2];
    // Close-on-exec, so that no other child started meanwhile keeps the
    // write end open; the copy made for the child's output stays open.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    if (withErrors) {
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    }
    const pid_t pid = Spawn(argv, &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return -1;
    }
    outOutput = fds[0];
    return pid;
}

bool RunProgram(const std::vector<std::string>& argv, std::string* output, bool withErrors)
{
    int fd = -1;
    const pid_t pid = SpawnProgramPiped(argv, fd, withErrors);
    if (pid < 0) {
        return false;
    }
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(fd, buffer, sizeof(buffer))) > 0) {
        if (output != nullptr) {
            output->append(buffer, static_cast<size_t>(got));
        }
    }
    close(fd);
    return WaitProgram(pid) == 0;
}
