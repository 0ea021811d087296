#include "foundation/thread.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <exception>

#include "foundation/string_util.h"

namespace KY {

// Shared by the Thread object and the running thread, so that a Thread destroyed
// while its procedure runs leaves nothing dangling behind.
struct Thread::Control {
    std::atomic<int> state{NotStarted};
    THREAD_PROC_PTR proc = nullptr;
    void* arg = nullptr;
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
};

namespace {

// Marks the end of the procedure, also when the thread unwinds on cancellation.
struct FinishGuard {
    Thread::Control* control;
    ~FinishGuard() {
        {
            std::lock_guard<std::mutex> g(control->lock);
            control->finished = true;
            control->state.store(Finished);
        }
        control->done.notify_all();
    }
};

extern "C" void* ThreadTrampoline(void* param) {
    if (param == nullptr) {
        return nullptr;
    }
    auto* holder = static_cast<std::shared_ptr<Thread::Control>*>(param);
    std::shared_ptr<Thread::Control> control = std::move(*holder);
    delete holder;
    control->state.store(Running);
    FinishGuard guard{control.get()};
    // An exception leaving a thread would end the process: report it instead.
    // No catch-all: the forced unwind of a cancellation must pass through.
    try {
        if (control->proc != nullptr) {
            control->proc(control->arg);
        }
    } catch (const SystemException& e) {
        WriteStdErr(u"KY::Thread#Uncaught exception: " + DescribeException(e) + u"\n");
    } catch (const Exception& e) {
        WriteStdErr(u"KY::Thread#Uncaught exception: " + AString(e.GetMessage()) + u"\n");
    } catch (const Error& e) {
        WriteStdErr(u"KY::Thread#Uncaught error: " +
                    AString(e.GetMessage() != nullptr ? e.GetMessage() : u"") + u"\n");
    } catch (const std::exception& e) {
        WriteStdErr(u"KY::Thread#Uncaught exception: " + FromUtf8(e.what()) + u"\n");
    }
    return nullptr;
}

}  // namespace

Thread::Thread() : m_control(std::make_shared<Control>()) {}

Thread::~Thread() {
    std::lock_guard<std::mutex> g(m_handleLock);
    if (m_hasHandle) {
        pthread_detach(m_handle);
    }
}

bool Thread::Start(THREAD_PROC_PTR proc, void* arg) {
    if (proc == nullptr) {
        throw Error(u"Thread::Start(THREAD_PROC_PTR, void*)#Parameter fails.");
    }
    std::lock_guard<std::mutex> g(m_handleLock);
    if (m_hasHandle) {
        return false;
    }
    m_control->proc = proc;
    m_control->arg = arg;
    if (m_control->state.load() == Running) {
        return false;
    }
    auto* holder = new std::shared_ptr<Control>(m_control);
    int rc = pthread_create(&m_handle, nullptr, ThreadTrampoline, holder);
    if (rc != 0) {
        delete holder;
        throw SystemException(u"Thread::Start(THREAD_PRCO_PTR, void*)#CreateThread fails.",
                              static_cast<std::uint32_t>(rc));
    }
    m_hasHandle = true;
    return true;
}

void Thread::Join() {
    pthread_t handle;
    {
        std::lock_guard<std::mutex> g(m_handleLock);
        if (!m_hasHandle) {
            return;
        }
        handle = m_handle;
    }
    if (pthread_equal(handle, pthread_self())) {
        throw SystemException(u"Thread::Join()#WaitForSingleObject fails.", EDEADLK);
    }
    // The thread is reaped only when this object goes (detach), so Cancel never
    // meets a recycled handle.
    std::unique_lock<std::mutex> lock(m_control->lock);
    m_control->done.wait(lock, [this] { return m_control->finished; });
}

void Thread::Cancel() {
    std::lock_guard<std::mutex> g(m_handleLock);
    if (!m_hasHandle) {
        throw SystemException(u"Thread::Cancel()#TerminateThread fails.", ESRCH);
    }
    int rc = pthread_cancel(m_handle);
    if (rc != 0 && !(rc == ESRCH && m_control->state.load() == Finished)) {
        throw SystemException(u"Thread::Cancel()#TerminateThread fails.",
                              static_cast<std::uint32_t>(rc));
    }
}

ThreadState Thread::GetState() const {
    return static_cast<ThreadState>(m_control->state.load());
}

}  // namespace KY
