/*
 * Wraps a std::mutex, turning a std::system_error from lock into a SystemException with the same
 * error code. MutexLocker locks in its constructor and unlocks in its destructor.
 */
#include "foundation/mutex.h"

#include <system_error>

namespace KY {

void Mutex::Lock() {
    try {
        m_mutex.lock();
    } catch (const std::system_error& e) {
        throw SystemException(
            u"KY::Mutex::Lock()#EnterCriticalSection(LPCRITICAL_SECTION) throw exception. )",
            static_cast<std::uint32_t>(e.code().value()));
    }
}

// Unlocking a std::mutex reports no failure.
void Mutex::Unlock() noexcept {
    m_mutex.unlock();
}

bool Mutex::TryLock() noexcept {
    return m_mutex.try_lock();
}

MutexLocker::MutexLocker(Mutex* mutex) : m_mutex(mutex) {
    // A null mutex throws before anything is locked, and since construction never completes, the
    // destructor never runs.
    if (mutex == nullptr) {
        throw Error(u"KY::MutexLocker::MutexLocker(Mutex *)#Invalid Parameters.");
    }
    m_mutex->Lock();
}

MutexLocker::~MutexLocker() {
    try {
        m_mutex->Unlock();
    } catch (const SystemException&) {
    }
}

}  // namespace KY
