// One worker thread running posted jobs in order. The pages use it for whatever may
// wait on the scan adapter or the settings store, so that the GUI thread never does.
// Results go back to the GUI thread by the job's own queued call.
//
// Stop lets the jobs already posted run, then the thread ends; the destructor
// stops and joins. A job that throws is logged and the next one runs.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace KY {
class Thread;
}

class CJobThread {
public:
    explicit CJobThread(const char* name);
    ~CJobThread();
    CJobThread(const CJobThread&) = delete;
    CJobThread& operator=(const CJobThread&) = delete;

    // Starts the thread once; false (logged) when the system refuses one. Jobs posted
    // before run once it starts.
    bool Start();
    bool Is_Started() const;
    // False once Stop was called: the job is dropped.
    bool Post(std::function<void()> job);
    // Lets the posted jobs run, then ends the thread.
    void Stop();
    // Waits for the end (after Stop).
    void Join();
    // True when no job is waiting or running within `milliseconds` (tests, benches).
    bool Wait_Idle(int milliseconds);
    // Jobs waiting, not counting the one running.
    int Pending() const;

private:
    static unsigned int ThreadProc(void* arg);
    void Run();

    const char* m_name;
    std::unique_ptr<KY::Thread> m_thread;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    bool m_running = false;
    bool m_started = false;
};
