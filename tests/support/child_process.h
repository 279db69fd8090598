// Programs that tests run (ffmpeg, ffprobe, curl, servers on loopback):
// started from an argument vector through posix_spawn, never through a shell.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Starts argv[0] (looked up in PATH) with the given standard output: a file
// written from the start when outPath is not empty, else the test's own.
// The child's id, or -1 when it could not be started.
pid_t SpawnProgram(const std::vector<std::string>& argv, const std::string& outPath = std::string());

// Starts argv[0] with its standard output (and its standard error, with
// withErrors) going into a pipe whose read end is stored in outOutput, for
// the caller to read and close. The child's id, or -1 (and no pipe) when it
// could not be started.
pid_t SpawnProgramPiped(const std::vector<std::string>& argv, int& outOutput, bool withErrors = false);

// Waits for the child to end; its exit status, or -1 when it did not exit
// normally.
int WaitProgram(pid_t pid);

// Runs argv to its end, its standard output (and standard error, with
// withErrors) collected into output when given; true when it exits with 0.
bool RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr, bool withErrors = false);
