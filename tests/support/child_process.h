// Programs that tests run (ffmpeg, ffprobe, curl, servers on loopback):
// started from an argument vector through posix_spawn, never through a shell.
// Tests and benchmarks start every program here, so that both find the same.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The file that runs for the program name: the name itself when it holds a
// '/', else the first executable of that name in Debian's own folders and
// then along PATH; empty when there is none.
std::string ProgramFile(const std::string& name);

// The process group a child runs in. A server that signals its whole group
// at its stop (Apache) needs one of its own; it stays in the test's session,
// since a session of its own is a scheduling group of its own, which a
// loaded machine can leave without a turn for half a minute.
enum class ProcessGroup { kTests, kOwn };

// Starts argv[0] (looked up as ProgramFile does) with the given standard
// output and standard error: each a file written from the start when its
// path is not empty, else the test's own. The child's id, or -1 with errno
// telling why it could not be started.
pid_t SpawnProgram(const std::vector<std::string>& argv, const std::string& outPath = std::string(),
                   const std::string& errPath = std::string(), ProcessGroup group = ProcessGroup::kTests);

// Starts argv[0] with its standard output going into a pipe whose read end
// is stored in outOutput, for the caller to read and close; its standard
// error as SpawnProgram's. The child's id, or -1 (and no pipe) with errno
// telling why it could not be started.
pid_t SpawnProgramPiped(const std::vector<std::string>& argv, int& outOutput,
                        const std::string& errPath = std::string());

// Waits for the child to end; its exit status, or -1 when it did not exit
// normally.
int WaitProgram(pid_t pid);

// Runs argv to its end, its standard output (and standard error, with
// withErrors) collected into output when given; true when it exits with 0.
bool RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr, bool withErrors = false);
