// Media callbacks come many times a second: their trace line is written at
// most once per interval, process-wide. The first call only starts the
// clock. Any thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "napi/js_trace.h"
#include "platform/tick.h"

class MediaTrace
{
public:
    MediaTrace(const char* name, int64_t intervalMs) : m_name(name), m_interval(intervalMs) {}

    void Write()
    {
        const int64_t now = Tick();
        int64_t last = m_last.load();
        if (last == 0) {
            m_last.compare_exchange_strong(last, now);
            return;
        }
        if (now - last > m_interval && m_last.compare_exchange_strong(last, now)) {
            TraceJsCall(m_name);
        }
    }

private:
    const char* m_name;
    const int64_t m_interval;
    std::atomic<int64_t> m_last{0};
};
