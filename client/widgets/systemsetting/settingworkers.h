// The settings page's background threads (the server test and switch, which wait on
// the network). Each runs one piece of work; all are joined when the page goes, so no
// thread is still inside the settings library when the window unloads it.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

class CSettingWorkers {
public:
    CSettingWorkers() = default;
    ~CSettingWorkers();
    CSettingWorkers(const CSettingWorkers&) = delete;
    CSettingWorkers& operator=(const CSettingWorkers&) = delete;

    // Runs `work` on a thread of its own. False when no thread could be made (logged
    // as "thread start failed.").
    [[nodiscard]] bool Run(std::function<void()> work);
    // Waits for every thread started so far.
    void Join_All();
    // Threads started and not yet joined.
    int Pending();

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void Join_Finished();

    std::mutex m_lock;
    std::list<Worker> m_workers;
};
