// A counting semaphore whose Notify may be called from a signal handler.
#pragma once

#include <semaphore.h>

#include <atomic>
#include <cstdint>

#include "foundation/errors.h"

namespace KY {

class Semaphore {
public:
    static constexpr std::uint32_t Infinite = 0xFFFFFFFFu;

    Semaphore();
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    void Init();
    // True when a count was taken, false on time-out. Infinite waits without limit.
    bool Wait(std::uint32_t timeoutMs = Infinite);
    // Releases one count; async-signal-safe when it succeeds.
    void Notify();
    // Releases counts until every thread inside Wait has left it. Returns at once
    // when nobody waits.
    void NotifyAll();
    int GetWaiterCount() const { return m_waiters.load(); }

private:
    sem_t m_handle;
    std::atomic<int> m_waiters{0};
    bool m_initialised = false;
};

}  // namespace KY
