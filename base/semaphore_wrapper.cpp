/*
 * Wraps an unnamed POSIX semaphore and turns its results into RV_ codes; the count inside it is
 * the only state.
 */
#include "base/semaphore_wrapper.h"

#include <cerrno>

#include "base/log_wrapper.h"

CSemaphoreWrapper::CSemaphoreWrapper(long value)
{
    sem_init(&m_semaphore, 0, static_cast<unsigned int>(value));
}

CSemaphoreWrapper::~CSemaphoreWrapper()
{
    sem_destroy(&m_semaphore);
}

int CSemaphoreWrapper::Wait() const
{
    // A failure, such as EINTR from a signal handler, means that no count was taken, so the caller
    // must not Post in return.
    return sem_wait(&m_semaphore) == 0 ? RV_OK : RV_ERROR_FAILURE;
}

int CSemaphoreWrapper::Post(int count) const
{
    for (int i = 0; i < count; ++i) {
        if (sem_post(&m_semaphore) != 0) {
            return RV_ERROR_FAILURE;
        }
    }
    return RV_OK;
}

int CSemaphoreWrapper::Lock() const
{
    if (sem_wait(&m_semaphore) != 0) {
        RV_LOG_ERROR("CSemaphoreWrapper::Lock, sem_wait() failed! err=" << errno);
        return RV_ERROR_FAILURE;
    }
    return RV_OK;
}
