#include "tests/support/held_off_meter.h"

#include <dirent.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>

namespace {

constexpr auto kLookEvery = std::chrono::milliseconds(10);
// glibc waits for a lock another thread took with the lock's word at 2;
// for a condition, with the condition's own count.
constexpr unsigned long long kLockTakenWithWaiters = 2;

std::string TaskFile(pid_t thread, const char* name)
{
    return "/proc/self/task/" + std::to_string(thread) + "/" + name;
}

// The run-queue wait so far of the thread whose schedstat file that is.
std::chrono::nanoseconds RunQueueWaitIn(const std::string& schedstat)
{
    unsigned long long ran = 0;
    unsigned long long waited = 0;
    FILE* stat = std::fopen(schedstat.c_str(), "r");
    if (stat == nullptr) {
        return {};
    }
    if (std::fscanf(stat, "%llu %llu", &ran, &waited) != 2) {
        waited = 0;
    }
    std::fclose(stat);
    return std::chrono::nanoseconds(waited);
}

}  // namespace

std::chrono::nanoseconds RunQueueWait()
{
    return RunQueueWaitIn("/proc/thread-self/schedstat");
}

std::chrono::nanoseconds RunQueueWaitOf(pid_t thread)
{
    return RunQueueWaitIn(TaskFile(thread, "schedstat"));
}

std::vector<pid_t> ThreadsOfProcess()
{
    std::vector<pid_t> threads;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        return threads;
    }
    while (const dirent* task = readdir(tasks)) {
        if (task->d_name[0] != '.') {
            threads.push_back(static_cast<pid_t>(std::stoi(task->d_name)));
        }
    }
    closedir(tasks);
    std::sort(threads.begin(), threads.end());
    return threads;
}

pid_t LockHolderOf(pid_t thread)
{
    // The system call the thread is blocked in and its arguments; "running"
    // while it runs.
    FILE* call = std::fopen(TaskFile(thread, "syscall").c_str(), "r");
    if (call == nullptr) {
        return 0;
    }
    long number = -1;
    unsigned long long word = 0;
    unsigned long long operation = 0;
    unsigned long long value = 0;
    unsigned long long timeout = 0;
    const int read = std::fscanf(call, "%ld %llx %llx %llx %llx", &number, &word, &operation, &value, &timeout);
    std::fclose(call);
    const unsigned long long command = operation & FUTEX_CMD_MASK;
    if (read != 5 || number != SYS_futex || (command != FUTEX_WAIT && command != FUTEX_WAIT_BITSET) ||
        value != kLockTakenWithWaiters || timeout != 0) {
        return 0;
    }
    // The word begins the mutex, which names the thread holding it. Read
    // as the kernel reads it: the lock may be gone by now.
    pid_t holder = 0;
    iovec into{&holder, sizeof holder};
    iovec from{reinterpret_cast<void*>(word + offsetof(pthread_mutex_t, __data.__owner)), sizeof holder};
    if (process_vm_readv(getpid(), &into, 1, &from, 1, 0) != static_cast<ssize_t>(sizeof holder) || holder <= 0 ||
        holder == thread) {
        return 0;
    }
    return access(TaskFile(holder, "").c_str(), F_OK) == 0 ? holder : 0;
}

HeldOffMeter::HeldOffMeter() : HeldOffMeter(gettid()) {}

HeldOffMeter::HeldOffMeter(pid_t watched) : m_watched(watched), m_thread([this] { Watch(); }) {}

HeldOffMeter::~HeldOffMeter()
{
    m_stop = true;
    m_thread.join();
}

double HeldOffMeter::HeldMs(Clock::time_point from, Clock::time_point to) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    double within = 0;
    for (auto stretch = m_held.rbegin(); stretch != m_held.rend() && stretch->to > from; ++stretch) {
        const std::chrono::duration<double> overlap = std::min(to, stretch->to) - std::max(from, stretch->from);
        if (overlap.count() > 0) {
            within += std::chrono::duration<double, std::milli>(stretch->length).count() *
                      (overlap / (stretch->to - stretch->from));
        }
    }
    return within;
}

void HeldOffMeter::Held(Clock::time_point from, Clock::time_point to, Clock::duration length)
{
    if (length > Clock::duration{}) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held.push_back({from, to, length});
    }
}

void HeldOffMeter::Watch()
{
    std::chrono::nanoseconds stoodBefore = RunQueueWaitOf(m_watched);
    Clock::time_point lookedAt = Clock::now();
    LockWait wait;
    while (!m_stop) {
        std::this_thread::sleep_for(kLookEvery);
        const Clock::time_point at = Clock::now();
        const std::chrono::nanoseconds stood = RunQueueWaitOf(m_watched);
        const std::chrono::nanoseconds own = stood - stoodBefore;
        // The kernel counts a wait once the thread runs again: one longer
        // than the look lay before it.
        Held(std::min(lookedAt, at - own), at, own);
        wait.watchedStood += own;
        if (wait.holder != 0) {
            // A thread that ends takes its figures along: the last seen.
            wait.holderStood = std::max(wait.holderStood, RunQueueWaitOf(wait.holder) - wait.holderStoodBefore);
        }
        const pid_t holder = LockHolderOf(m_watched);
        if (wait.holder != 0 && holder != wait.holder) {
            // The wait ended since the last look. The holder's wait shows
            // once it runs again, as it lets go of the lock: what it stood
            // ready to run since the first look found the watched thread
            // waiting on it, no more than that one waited meanwhile.
            Held(wait.from, at, std::min<Clock::duration>(wait.holderStood, at - wait.from - wait.watchedStood));
            wait = LockWait();
        }
        if (holder != 0 && wait.holder == 0) {
            wait = {holder, lookedAt, RunQueueWaitOf(holder), {}, own};
        }
        stoodBefore = stood;
        lookedAt = at;
    }
}
