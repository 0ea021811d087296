// A thread running one procedure.
#pragma once

#include <pthread.h>

#include <memory>
#include <mutex>

#include "foundation/errors.h"

namespace KY {

typedef unsigned int (*THREAD_PROC_PTR)(void*);

enum ThreadState { NotStarted = 0, Running = 1, Finished = 2 };

class Thread {
public:
    Thread();
    // Neither joins nor cancels: a thread still running goes on, detached.
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // False when the thread was started before, whether or not it has finished.
    bool Start(THREAD_PROC_PTR proc, void* arg);
    // Waits for the procedure to end; returns at once when never started.
    void Join();
    // Asks the thread to end. It ends at its next cancellation point (a sleep, a
    // blocking read or wait), unwinding its stack; Join waits for that.
    void Cancel();
    ThreadState GetState() const;

    struct Control;

private:
    std::shared_ptr<Control> m_control;
    pthread_t m_handle{};
    bool m_hasHandle = false;
    std::mutex m_handleLock;
};

}  // namespace KY
