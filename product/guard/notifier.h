// The road to the client's notice endpoint, on a thread of its own so that a slow or
// absent client never holds up scanning: notices are queued, sent in order (each
// acknowledged with "ZEMKOCOMMMSG"), retried with a growing pause while no endpoint
// answers, and the replies read from the endpoint's reply pipe.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace KY {
namespace LocalSocket {
class Client;
}
}  // namespace KY

namespace kyguard {

class Notifier {
public:
    // Notices waiting beyond this are dropped, oldest first (and logged).
    static constexpr std::size_t kQueueLimit = 256;

    // `endpoint` is the base name ("KyTrayPop"); `onReply` runs on the notifier's
    // thread with each reply text.
    Notifier(std::string endpoint, std::function<void(const std::string&)> onReply);
    ~Notifier();
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    bool Start();
    void Stop();
    void Send(std::string notice);

    std::size_t Delivered() const { return m_delivered.load(); }
    std::size_t Waiting();

private:
    void Run();
    bool SendOne(const std::string& notice);
    void ReadReplies(std::size_t which);

    std::string m_endpoint;
    std::function<void(const std::string&)> m_onReply;
    std::thread m_thread;
    int m_wakeFd = -1;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::deque<std::string> m_queue;
    std::atomic<std::size_t> m_delivered{0};
    // The newest reply connection (the endpoint answers on the newest) and the one
    // before it, which may still carry answers already on their way.
    std::unique_ptr<KY::LocalSocket::Client> m_replies[2];
    std::string m_partial[2];
};

}  // namespace kyguard
