#include "tests/support/held_off_meter.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

namespace {

constexpr auto kLookEvery = std::chrono::milliseconds(10);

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

// Each thread's run-queue wait so far, by thread id.
std::map<pid_t, std::chrono::nanoseconds> RunQueueWaits()
{
    std::map<pid_t, std::chrono::nanoseconds> waits;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        return waits;
    }
    while (const dirent* task = readdir(tasks)) {
        if (task->d_name[0] != '.') {
            waits[std::stoi(task->d_name)] =
                RunQueueWaitIn(std::string("/proc/self/task/") + task->d_name + "/schedstat");
        }
    }
    closedir(tasks);
    return waits;
}

// Whether the thread waits on another one (a lock, a condition) as the
// kernel says now.
bool WaitsOnAnother(pid_t task)
{
    std::ifstream channel("/proc/self/task/" + std::to_string(task) + "/wchan");
    std::string waitsIn;
    return std::getline(channel, waitsIn) && waitsIn.rfind("futex", 0) == 0;
}

}  // namespace

std::chrono::nanoseconds RunQueueWait()
{
    return RunQueueWaitIn("/proc/thread-self/schedstat");
}

HeldOffMeter::HeldOffMeter() : m_watched(gettid()), m_thread([this] { Watch(); }) {}

HeldOffMeter::~HeldOffMeter()
{
    m_stop = true;
    m_thread.join();
}

double HeldOffMeter::Within(const std::vector<Stretch>& stretches, Clock::time_point from, Clock::time_point to)
{
    double within = 0;
    // Kept in the order they end.
    for (auto stretch = stretches.rbegin(); stretch != stretches.rend() && stretch->to > from; ++stretch) {
        const std::chrono::duration<double> overlap = std::min(to, stretch->to) - std::max(from, stretch->from);
        if (overlap.count() > 0) {
            within += std::chrono::duration<double, std::milli>(stretch->length).count() *
                      (overlap / (stretch->to - stretch->from));
        }
    }
    return within;
}

double HeldOffMeter::HeldMs(Clock::time_point from, Clock::time_point to) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return Within(m_held, from, to);
}

void HeldOffMeter::Watch()
{
    const pid_t meter = gettid();
    std::map<pid_t, std::chrono::nanoseconds> before = RunQueueWaits();
    Clock::time_point lookedAt = Clock::now();
    while (!m_stop) {
        std::this_thread::sleep_for(kLookEvery);
        std::map<pid_t, std::chrono::nanoseconds> now = RunQueueWaits();
        const Clock::time_point at = Clock::now();
        Clock::duration others{};
        for (const auto& [task, wait] : now) {
            if (task == m_watched || task == meter) {
                continue;
            }
            const auto was = before.find(task);
            const std::chrono::nanoseconds since = was == before.end() ? std::chrono::nanoseconds{} : was->second;
            others = std::max<Clock::duration>(others, wait - since);
        }
        // A look that finds it blocked on a lock or a condition counts as
        // waited on the others throughout.
        const Clock::duration waitedOnOthers =
            std::max(Clock::duration(m_waitedOnOthers.exchange(0)),
                     WaitsOnAnother(m_watched) ? at - lookedAt : Clock::duration{});
        // The kernel counts a wait once the thread runs again: one longer
        // than the look lay before it. Of what the watched thread waited
        // on the others meanwhile, what their waits before did not hold.
        const Clock::time_point since = std::min(lookedAt, at - others);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_waited.push_back({lookedAt, at, waitedOnOthers});
        const std::chrono::duration<double, std::milli> unheld(Within(m_waited, since, at) -
                                                               Within(m_held, since, at));
        const Clock::duration held = std::min(others, std::chrono::duration_cast<Clock::duration>(unheld));
        if (held > Clock::duration{}) {
            m_held.push_back({since, at, held});
        }
        before = std::move(now);
        lookedAt = at;
    }
}
