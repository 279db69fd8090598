/*
 * Runs a reference player as a child for a fixed window and takes its CPU time from the kernel
 * when reaping it; the sink tallies our own player's output instead.
 */
#include "benchmarks/playout_cpu.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <thread>

#include "tests/support/child_process.h"

double ProgramCpuPerSecond(const std::vector<std::string>& argv, std::chrono::seconds window)
{
    const pid_t pid = SpawnProgram(argv, "/dev/null");
    if (pid <= 0)
        return 0;
    std::this_thread::sleep_for(window);
    kill(pid, SIGTERM);
    int status = 0;
    rusage usage{};
    // wait4 reports this child alone, not earlier ones; 2 s of user plus system time over a 10-s
    // window gives 0.2.
    if (wait4(pid, &status, 0, &usage) != pid)
        return 0;
    const double cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                       usage.ru_stime.tv_usec / 1e6;
    return cpu / window.count();
}

CountingSink::CountingSink(int pcmRate) : m_device(pcmRate, 1)
{
    SetAudioDevice(&m_device);
}

void CountingSink::OnAudio(DWORD, const BYTE*, DWORD length, WORD)
{
    pcmBytes += length;
    m_device.Push(length);
}

void CountingSink::OnVideo(DWORD, const BYTE*, DWORD, DWORD, DWORD, BYTE)
{
    ++pictures;
}

std::vector<std::string> FfmpegPlayout(const std::vector<std::string>& input)
{
    // ffmpeg applies -threads and -re to the input that follows them; -ar and -ac, placed after
    // it, shape the output.
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-threads", "1", "-re"};
    argv.insert(argv.end(), input.begin(), input.end());
    argv.insert(argv.end(), {"-ar", std::to_string(kPcmRate), "-ac", "1", "-f", "null", "-"});
    return argv;
}
