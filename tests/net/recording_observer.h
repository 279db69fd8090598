// An observer that remembers how, when and where it was told.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstring>
#include <string>

#include "net/observer.h"

// Keeps the last topic match, result and thread in atomics, so a test thread may poll them while
// another thread calls OnObserve.
class RecordingObserver : public IObserver
{
public:
    void OnObserve(const char* inTopic, void* inData) override
    {
        m_topicMatches = std::strcmp(inTopic, "DnsManager") == 0;
        m_result = *static_cast<int*>(inData);
        m_thread = pthread_self();
        // Counted last, so a reader that sees Calls() rise also finds the result, topic and thread
        // of that call stored.
        ++m_calls;
    }

    int Calls() const { return m_calls.load(); }
    int Result() const { return m_result.load(); }
    bool TopicMatches() const { return m_topicMatches.load(); }
    bool ToldOn(pthread_t thread) const { return Calls() > 0 && pthread_equal(m_thread.load(), thread) != 0; }

private:
    std::atomic<int> m_calls{0};
    std::atomic<int> m_result{-1};
    std::atomic<bool> m_topicMatches{false};
    std::atomic<pthread_t> m_thread{};
};
