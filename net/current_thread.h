// Thread checks shared by the connectors, acceptors and transports.
#pragma once

#include <pthread.h>

#include "base/thread_manager.h"
#include "base/thread_wrapper.h"
#include "base/types.h"

// True when the calling thread is the thread with id `id`.
inline bool IsEqualCurrentThread(OS_THREAD_ID id)
{
    return pthread_equal(id, pthread_self()) != 0;
}

inline bool IsNetworkThread(const CThreadWrapper* thread)
{
    return thread != nullptr && thread->GetType() == CThreadManager::TT_NETWORK;
}
