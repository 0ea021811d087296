#include "foundation/semaphore.h"

#include <sched.h>
#include <time.h>

#include <cerrno>

namespace KY {

namespace {

// Leaves the waiter count as it found it, also when a cancelled thread unwinds.
struct WaiterGuard {
    std::atomic<int>& count;
    explicit WaiterGuard(std::atomic<int>& c) : count(c) { count.fetch_add(1); }
    ~WaiterGuard() { count.fetch_sub(1); }
};

[[noreturn]] void ThrowWaitFailed(int err) {
    throw SystemException(u"KY::Semaphore::Wait(...)#WaitForSingleObject fails.",
                          static_cast<std::uint32_t>(err));
}

}  // namespace

Semaphore::Semaphore() {
    Init();
}

Semaphore::~Semaphore() {
    if (m_initialised) {
        sem_destroy(&m_handle);
    }
}

void Semaphore::Init() {
    if (m_initialised) {
        return;
    }
    // Starts at 0; the count may grow to SEM_VALUE_MAX (2147483647).
    if (sem_init(&m_handle, 0, 0) != 0) {
        throw SystemException(u"KY::Semaphore::Init(...)#CreateSemaphore fails.",
                              static_cast<std::uint32_t>(errno));
    }
    m_initialised = true;
}

bool Semaphore::Wait(std::uint32_t timeoutMs) {
    WaiterGuard guard(m_waiters);
    if (timeoutMs == Infinite) {
        while (sem_wait(&m_handle) != 0) {
            if (errno != EINTR) {
                ThrowWaitFailed(errno);
            }
        }
        return true;
    }
    if (timeoutMs == 0) {
        while (sem_trywait(&m_handle) != 0) {
            if (errno == EAGAIN) {
                return false;
            }
            if (errno != EINTR) {
                ThrowWaitFailed(errno);
            }
        }
        return true;
    }
    // A monotonic deadline: changes of the wall clock neither shorten nor stretch it.
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(timeoutMs / 1000);
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    while (sem_clockwait(&m_handle, CLOCK_MONOTONIC, &deadline) != 0) {
        if (errno == ETIMEDOUT) {
            return false;
        }
        if (errno != EINTR) {
            ThrowWaitFailed(errno);
        }
    }
    return true;
}

void Semaphore::Notify() {
    if (sem_post(&m_handle) != 0) {
        throw SystemException(u"KY::Semaphore::Notify()#ReleaseSemaphore fails",
                              static_cast<std::uint32_t>(errno));
    }
}

void Semaphore::NotifyAll() {
    // Post only while the free counts are fewer than the waiters, so a slow waker
    // does not pile up thousands of spare counts for later Wait calls.
    while (m_waiters.load() > 0) {
        int value = 0;
        sem_getvalue(&m_handle, &value);
        if (value < m_waiters.load()) {
            Notify();
        } else {
            sched_yield();
        }
    }
}

}  // namespace KY
