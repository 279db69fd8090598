#include "tests/support/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

extern char** environ;

namespace {

// Debian's own folders first: a version manager's python3 earlier on PATH
// lacks python3-websockets and starts slowly on a loaded machine.
std::string SearchPath()
{
    std::string path = "/usr/sbin:/usr/bin:/sbin:/bin";
    if (const char* inherited = std::getenv("PATH")) {
        path += ':';
        path += inherited;
    }
    return path;
}

bool IsExecutableFile(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Ours with the search path as PATH, so that what a child starts in turn is
// found alike.
class ChildEnvironment
{
public:
    ChildEnvironment() : m_path("PATH=" + SearchPath())
    {
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (std::strncmp(*entry, "PATH=", 5) != 0) {
                m_entries.push_back(*entry);
            }
        }
        m_entries.push_back(m_path.data());
        m_entries.push_back(nullptr);
    }
    ChildEnvironment(const ChildEnvironment&) = delete;
    ChildEnvironment& operator=(const ChildEnvironment&) = delete;

    char* const* Entries() const { return m_entries.data(); }

private:
    std::string m_path;
    std::vector<char*> m_entries;
};

// What the child's standard streams become, undone when it goes.
class FileActions
{
public:
    FileActions() { posix_spawn_file_actions_init(&m_actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&m_actions); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    // fd written into the file from its start, when a path is given.
    void IntoFile(int fd, const std::string& path)
    {
        if (!path.empty()) {
            posix_spawn_file_actions_addopen(&m_actions, fd, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
    }
    void Duplicate(int from, int to) { posix_spawn_file_actions_adddup2(&m_actions, from, to); }

    // The child's id, or -1 with errno telling why it did not start.
    pid_t Spawn(const std::vector<std::string>& argv, ProcessGroup group = ProcessGroup::kTests) const
    {
        const std::string file = argv.empty() ? std::string() : ProgramFile(argv[0]);
        if (file.empty()) {
            errno = ENOENT;
            return -1;
        }
        std::vector<char*> args;
        for (const std::string& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        const ChildEnvironment environment;
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        if (group == ProcessGroup::kOwn) {
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
            posix_spawnattr_setpgroup(&attributes, 0);
        }
        pid_t pid = -1;
        const int error = posix_spawn(&pid, file.c_str(), &m_actions, &attributes, args.data(), environment.Entries());
        posix_spawnattr_destroy(&attributes);
        if (error != 0) {
            errno = error;
            return -1;
        }
        return pid;
    }

private:
    posix_spawn_file_actions_t m_actions;
};

// Standard output into a pipe, and standard error too with withErrors.
pid_t SpawnPiped(const std::vector<std::string>& argv, int& outOutput, const std::string& errPath, bool withErrors)
{
    outOutput = -1;
    int fds[2];
    // Close-on-exec, so that no other child started meanwhile keeps the
    // write end open; the copy made for the child's output stays open.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return -1;
    }
    FileActions actions;
    actions.Duplicate(fds[1], STDOUT_FILENO);
    if (withErrors) {
        actions.Duplicate(fds[1], STDERR_FILENO);
    }
    actions.IntoFile(STDERR_FILENO, errPath);
    const pid_t pid = actions.Spawn(argv);
    const int error = errno;
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        errno = error;
        return -1;
    }
    outOutput = fds[0];
    return pid;
}

}  // namespace

std::string ProgramFile(const std::string& name)
{
    if (name.find('/') != std::string::npos) {
        return name;
    }
    std::istringstream folders(SearchPath());
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string file = folder + "/" + name;
        if (!folder.empty() && IsExecutableFile(file)) {
            return file;
        }
    }
    return std::string();
}

pid_t SpawnProgram(const std::vector<std::string>& argv, const std::string& outPath, const std::string& errPath,
                   ProcessGroup group)
{
    FileActions actions;
    actions.IntoFile(STDOUT_FILENO, outPath);
    actions.IntoFile(STDERR_FILENO, errPath);
    return actions.Spawn(argv, group);
}

pid_t SpawnProgramPiped(const std::vector<std::string>& argv, int& outOutput, const std::string& errPath)
{
    return SpawnPiped(argv, outOutput, errPath, false);
}

int WaitProgram(pid_t pid)
{
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool RunProgram(const std::vector<std::string>& argv, std::string* output, bool withErrors)
{
    int fd = -1;
    const pid_t pid = SpawnPiped(argv, fd, std::string(), withErrors);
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
