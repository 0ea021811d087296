/*
 * Runs posted std::function jobs one at a time, in posting order, on one KY::Thread. Start creates
 * the thread, and Post queues a job under m_lock and wakes the thread through m_wake. Stop refuses
 * further posts, while the thread still runs what is already queued and then exits; Join waits for
 * the thread and drops any queue left. m_idle together with m_running lets Wait_Idle block until
 * the queue is empty and no job is running. The destructor calls Stop and then Join.
 */
#include "client/widgets/virusscan/jobthread.h"

#include <chrono>
#include <exception>

#include "foundation/log.h"
#include "foundation/thread.h"

CJobThread::CJobThread(const char* name) : m_name(name) {}

CJobThread::~CJobThread() {
    Stop();
    Join();
}

bool CJobThread::Start() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // A thread already started answers true, while a stopped object that never started answers
        // false. m_started is set before the thread exists, so two concurrent calls cannot both
        // create one.
        if (m_started || m_stopping) {
            return m_started;
        }
        m_started = true;
    }
    m_thread = std::make_unique<KY::Thread>();
    try {
        if (m_thread->Start(&CJobThread::ThreadProc, this)) {
            return true;
        }
        KYLOG_ERROR << m_name << " thread start failed.";
    } catch (const KY::SystemException& e) {
        KYLOG_ERROR << m_name << " thread start failed." << e;
    }
    // On failure m_started goes back to false, so a later Start may try again.
    m_thread.reset();
    std::lock_guard<std::mutex> guard(m_lock);
    m_started = false;
    return false;
}

bool CJobThread::Is_Started() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_started;
}

bool CJobThread::Post(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_stopping) {
            return false;
        }
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
    return true;
}

void CJobThread::Stop() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
}

void CJobThread::Join() {
    if (m_thread) {
        try {
            m_thread->Join();
        } catch (const KY::SystemException& e) {
            KYLOG_ERROR << m_name << " thread join failed:" << e;
        }
        m_thread.reset();
    }
    // Never started: what was posted is dropped with the queue.
    std::lock_guard<std::mutex> guard(m_lock);
    m_jobs.clear();
    m_idle.notify_all();
}

bool CJobThread::Wait_Idle(int milliseconds) {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_idle.wait_for(lock, std::chrono::milliseconds(milliseconds),
                           [this]() { return m_jobs.empty() && !m_running; });
}

int CJobThread::Pending() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<int>(m_jobs.size());
}

unsigned int CJobThread::ThreadProc(void* arg) {
    static_cast<CJobThread*>(arg)->Run();
    return 0;
}

void CJobThread::Run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            // After Stop this wait ends at once, but queued jobs are still taken one by one; the
            // thread returns only when the queue is empty.
            m_wake.wait(lock, [this]() { return !m_jobs.empty() || m_stopping; });
            if (m_jobs.empty()) {
                m_idle.notify_all();
                return;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            // The job is marked running under the same lock as the pop, so Wait_Idle never sees an
            // empty queue while this job has not finished.
            m_running = true;
        }
        // The three listed exception types are logged, and the loop goes on with the next job.
        try {
            job();
        } catch (const KY::SystemException& e) {
            KYLOG_ERROR << m_name << " job failed:" << e;
        } catch (const KY::Error& e) {
            KYLOG_ERROR << m_name << " job failed:" << e;
        } catch (const std::exception& e) {
            KYLOG_ERROR << m_name << " job failed:" << e.what();
        }
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_running = false;
            if (m_jobs.empty()) {
                m_idle.notify_all();
            }
        }
    }
}
