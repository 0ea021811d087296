/*
 * Keeps a list of started threads, each with a shared flag that its lambda sets once the work has
 * returned. Run and Pending join the flagged threads first. Join_All, which the destructor also
 * calls, waits for every thread.
 */
#include "client/widgets/systemsetting/settingworkers.h"

#include <system_error>

#include "foundation/log.h"

CSettingWorkers::~CSettingWorkers() {
    Join_All();
}

bool CSettingWorkers::Run(std::function<void()> work) {
    Join_Finished();
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
        // The flag is set only after work() returns, so a flagged thread has little left to do
        // before it exits, and joining it is quick.
        std::thread thread([work = std::move(work), done]() {
            work();
            done->store(true);
        });
        std::lock_guard<std::mutex> lock(m_lock);
        m_workers.push_back(Worker{std::move(thread), done});
    } catch (const std::system_error& e) {
        KYLOG_ERROR << "thread start failed. " << e.what();
        return false;
    }
    return true;
}

void CSettingWorkers::Join_Finished() {
    std::list<Worker> finished;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (auto it = m_workers.begin(); it != m_workers.end();) {
            if (it->done->load()) {
                // Finished entries are moved out while the lock is held and joined after it is
                // released, so the mutex is never held during a join.
                finished.splice(finished.end(), m_workers, it++);
            } else {
                ++it;
            }
        }
    }
    for (Worker& worker : finished) {
        worker.thread.join();
    }
}

void CSettingWorkers::Join_All() {
    std::list<Worker> all;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The list is emptied before any join, so a thread started in the meantime goes into the
        // fresh list.
        all.swap(m_workers);
    }
    for (Worker& worker : all) {
        worker.thread.join();
    }
}

int CSettingWorkers::Pending() {
    Join_Finished();
    std::lock_guard<std::mutex> lock(m_lock);
    return static_cast<int>(m_workers.size());
}
