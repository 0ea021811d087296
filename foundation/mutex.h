// The in-process lock and its scope guard.
#pragma once

#include <mutex>

#include "foundation/errors.h"

namespace KY {

// Not recursive.
class Mutex {
public:
    Mutex() = default;
    virtual ~Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Lock();
    void Unlock() noexcept;
    bool TryLock() noexcept;

private:
    // A std::mutex, so locking it a second time on the same thread is undefined; Log takes it once
    // per call.
    std::mutex m_mutex;
};

class MutexLocker {
public:
    // Takes a borrowed Mutex; the Mutex must outlive the guard.
    explicit MutexLocker(Mutex* mutex);
    ~MutexLocker();
    MutexLocker(const MutexLocker&) = delete;
    MutexLocker& operator=(const MutexLocker&) = delete;

private:
    Mutex* m_mutex;
};

}  // namespace KY
