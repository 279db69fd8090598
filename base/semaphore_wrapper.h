// A counting semaphore private to the process.
#pragma once

#include <semaphore.h>

#include "base/types.h"

class CSemaphoreWrapper
{
public:
    explicit CSemaphoreWrapper(long value);
    ~CSemaphoreWrapper();
    CSemaphoreWrapper(const CSemaphoreWrapper&) = delete;
    CSemaphoreWrapper& operator=(const CSemaphoreWrapper&) = delete;

    int Wait() const;
    // Posts count times; stops at the first failure.
    int Post(int count) const;
    // Wait that also logs a failure.
    int Lock() const;
    int Unlock() const { return Post(1); }

private:
    mutable sem_t m_semaphore;
};
