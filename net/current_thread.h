#pragma once

#include <pthread.h>

#include "base/types.h"

// True when the calling thread is the thread with id `id`.
inline bool IsEqualCurrentThread(OS_THREAD_ID id)
{
    return pthread_equal(id, pthread_self()) != 0;
}
