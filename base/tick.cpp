/*
 * Derives a 32-bit millisecond tick from the monotonic clock and a resettable base, and times
 * scopes with it: CFuncExeTick takes a tick when built and logs the difference when destroyed.
 */
#include "base/tick.h"

#include <atomic>
#include <cerrno>
#include <ctime>

#include "base/log_wrapper.h"
#include "base/time_value_wrapper.h"

namespace {

std::atomic<int64_t> s_process_tick{0};

int64_t MonotonicMsec()
{
    return CTimeValueWrapper::GetTimeOfDay().GetTotalInMsec();
}

}  // namespace

DWORD get_tick_count()
{
    // The subtraction is done in 64 bits and then cut to the low 32, so 4294967301 ms reads as 5.
    return static_cast<DWORD>(MonotonicMsec() - s_process_tick.load(std::memory_order_relaxed));
}

void ResetTickCountBase()
{
    const int64_t base = MonotonicMsec();
    s_process_tick.store(base, std::memory_order_relaxed);
    RV_LOG_INFO("ResetTickCountBase, s_process_tick=" << static_cast<long long>(base));
}

void Sleep(DWORD ms)
{
    timespec request{};
    request.tv_sec = ms / 1000;
    // The remainder keeps tv_nsec below one second, as nanosleep requires: 1500 ms becomes 1 s and
    // 500000000 ns.
    request.tv_nsec = static_cast<long>(ms % 1000) * 1000000;
    timespec remaining{};
    while (nanosleep(&request, &remaining) != 0) {
        if (errno == EINTR) {
            request = remaining;
        } else {
            RV_ASSERT(FALSE);
        }
    }
}

CFuncExeTick::CFuncExeTick(const std::string& name) : m_start(get_tick_count()), m_name(name) {}

CFuncExeTick::~CFuncExeTick()
{
    char buffer[4096];
    CLogWrapper::CRecorder recorder(buffer, sizeof(buffer));
    recorder << m_name << " cost " << static_cast<long long>(get_tick_count()) - static_cast<long long>(m_start)
             << "ms.";
    CLogWrapper::Instance()->WriteLog(CLogWrapper::kLevelInfo, 0, recorder);
}
