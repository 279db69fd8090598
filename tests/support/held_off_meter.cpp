#include "tests/support/held_off_meter.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr auto kLookEvery = std::chrono::milliseconds(10);

// Each thread's run-queue wait so far, by thread id.
std::map<std::string, std::chrono::nanoseconds> RunQueueWaits()
{
    std::map<std::string, std::chrono::nanoseconds> waits;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        return waits;
    }
    while (const dirent* task = readdir(tasks)) {
        if (task->d_name[0] == '.') {
            continue;
        }
        const std::string path = std::string("/proc/self/task/") + task->d_name + "/schedstat";
        if (FILE* stat = std::fopen(path.c_str(), "r")) {
            unsigned long long ran = 0;
            unsigned long long waited = 0;
            if (std::fscanf(stat, "%llu %llu", &ran, &waited) == 2) {
                waits[task->d_name] = std::chrono::nanoseconds(waited);
            }
            std::fclose(stat);
        }
    }
    closedir(tasks);
    return waits;
}

}  // namespace

HeldOffMeter::HeldOffMeter() : m_thread([this] { Watch(); }) {}

HeldOffMeter::~HeldOffMeter()
{
    m_stop = true;
    m_thread.join();
}

double HeldOffMeter::HeldMs(Clock::time_point from, Clock::time_point to) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    double held = 0;
    for (const Look& look : m_looks) {
        const std::chrono::duration<double> within = std::min(to, look.to) - std::max(from, look.from);
        if (within.count() > 0) {
            held += std::chrono::duration<double, std::milli>(look.held).count() * (within / (look.to - look.from));
        }
    }
    return held;
}

void HeldOffMeter::Watch()
{
    std::map<std::string, std::chrono::nanoseconds> before = RunQueueWaits();
    Clock::time_point lookedAt = Clock::now();
    while (!m_stop) {
        std::this_thread::sleep_for(kLookEvery);
        std::map<std::string, std::chrono::nanoseconds> now = RunQueueWaits();
        const Clock::time_point at = Clock::now();
        Clock::duration held{};
        for (const auto& [task, waited] : now) {
            const auto was = before.find(task);
            held = std::max<Clock::duration>(held, waited - (was == before.end() ? std::chrono::nanoseconds{} : was->second));
        }
        held = std::min(held, at - lookedAt);
        if (held > Clock::duration{}) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_looks.push_back({lookedAt, at, held});
        }
        before = std::move(now);
        lookedAt = at;
    }
}
