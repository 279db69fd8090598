/*
 * Starts external programs without a shell and handles the files they exchange with the tests.
 * Ffmpeg and Ffprobe put their fixed options first and hand over to RunTool, which spawns the
 * program, collects its output and waits for it. CMediaDir holds a temporary folder for as long as
 * the object lives.
 */
#include "tests/media/media_tool.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

extern char** environ;

int RunTool(const std::vector<std::string>& args, std::string* out)
{
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        // The pointers lead into args, which has to stay unchanged until the spawn.
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out) {
        // Close-on-exec keeps both pipe ends out of the program; only the copy made as its
        // standard output stays open.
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
        // With this end still open here, the read loop would never see the end of the output.
        close(pipeFds[1]);
        if (spawned == 0) {
            char buffer[65536];
            // Reads everything before waitpid, as a program blocked on a full pipe would never
            // exit.
            for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof(buffer))) > 0;) {
                out->append(buffer, static_cast<size_t>(n));
            }
        }
        close(pipeFds[0]);
    }
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

bool Ffmpeg(const std::vector<std::string>& args)
{
    std::vector<std::string> all = {"ffmpeg", "-nostdin", "-hide_banner", "-v", "error", "-y"};
    all.insert(all.end(), args.begin(), args.end());
    return RunTool(all) == 0;
}

std::string Ffprobe(const std::vector<std::string>& args)
{
    std::vector<std::string> all = {"ffprobe", "-v", "error"};
    all.insert(all.end(), args.begin(), args.end());
    std::string out;
    // The exit status is dropped, so a failed run returns whatever was printed.
    RunTool(all, &out);
    return out;
}

std::string LoadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void SaveFile(const std::string& path, const std::string& bytes, bool append)
{
    std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

CMediaDir::CMediaDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "strovik_media_XXXXXX").string();
    // Fills in the X characters in place. On failure m_dir stays empty and the destructor removes
    // nothing.
    if (mkdtemp(pattern.data())) {
        m_dir = pattern + "/";
    }
}

CMediaDir::~CMediaDir()
{
    if (!m_dir.empty()) {
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
}
