/*
 * Delivers notice texts to a local-socket endpoint on a worker thread, so callers never wait on
 * the endpoint. Send queues a text under m_mutex and wakes the thread through an eventfd. Run
 * polls that eventfd and up to two reply connections, passes each newline-ended reply line to the
 * callback, and then sends queued notices from the front; each is popped only after its
 * acknowledgement. After a failure it waits longer before each retry. Start must run first, since
 * it creates the eventfd that Send and Stop write to; Stop wakes the thread, joins it and closes
 * the eventfd.
 */
#include "product/guard/notifier.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "foundation/local_socket.h"
#include "foundation/log.h"
#include "foundation/string_util.h"

namespace kyguard {

namespace {

using Clock = std::chrono::steady_clock;

// Bounds each of the two connects in SendOne.
constexpr unsigned kConnectMs = 2000;
// Used twice: as the socket send timeout in whole seconds (5000 / 1000 = 5 s) and as the total
// time allowed for the acknowledgement to arrive.
constexpr unsigned kAckMs = 5000;
// Cap on the unfinished text kept per reply connection; past 1 MiB without a newline the text is
// thrown away.
constexpr std::size_t kReplyLimit = 1u << 20;
// The acknowledgement must match these bytes exactly; sizeof kAck - 1 leaves out the terminating
// NUL.
const char kAck[] = "ZEMKOCOMMMSG";

}  // namespace

Notifier::Notifier(std::string endpoint, std::function<void(const std::string&)> onReply)
    : m_endpoint(std::move(endpoint)), m_onReply(std::move(onReply)) {}

Notifier::~Notifier() {
    Stop();
}

bool Notifier::Start() {
    // Non-blocking, so Run's read never stalls. The counter adds up every write, and one read
    // clears them all.
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) {
        KYLOG_ERROR << "notifier: eventfd fails, ErrNum:" << errno;
        return false;
    }
    m_thread = std::thread([this] { Run(); });
    return true;
}

// The flag is set before the wake, so the thread sees it once poll returns. The reply connections
// are released only after the join, when no other thread uses them. A second call finds nothing to
// join and the descriptor already -1.
void Notifier::Stop() {
    if (m_thread.joinable()) {
        m_stop = true;
        const uint64_t one = 1;
        if (write(m_wakeFd, &one, sizeof one) < 0) {
            KYLOG_ERROR << "notifier: wake fails, ErrNum:" << errno;
        }
        m_thread.join();
    }
    if (m_wakeFd >= 0) {
        close(m_wakeFd);
        m_wakeFd = -1;
    }
    m_replies[0].reset();
    m_replies[1].reset();
}

void Notifier::Send(std::string notice) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The queue never holds more than kQueueLimit texts: the oldest is dropped to make room
        // for the newest.
        if (m_queue.size() >= kQueueLimit) {
            m_queue.pop_front();
            KYLOG_ERROR << "notice dropped: " << kQueueLimit << " notices wait for the endpoint";
        }
        m_queue.push_back(std::move(notice));
    }
    // The wake is written after the lock is released, so the thread can take the lock as soon as
    // it wakes.
    const uint64_t one = 1;
    if (write(m_wakeFd, &one, sizeof one) < 0) {
        KYLOG_ERROR << "notifier: wake fails, ErrNum:" << errno;
    }
}

std::size_t Notifier::Waiting() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queue.size();
}

bool Notifier::SendOne(const std::string& notice) {
    const AString base = KY::FromUtf8(m_endpoint);
    try {
        // Replies first: the endpoint answers on its newest reply connection.
        auto replies = std::make_unique<KY::LocalSocket::Client>((base + u"_write").c_str());
        if (replies->Connect(kConnectMs) != 0) {
            return false;
        }
        KY::LocalSocket::Client sender((base + u"_read").c_str());
        if (sender.Connect(kConnectMs) != 0) {
            return false;
        }
        // Rotation: the old newest connection and its partial text move to slot 1, and the old
        // slot 1 is dropped. Slot 0 gets the new connection with an empty buffer.
        m_replies[1] = std::move(m_replies[0]);
        m_partial[1].swap(m_partial[0]);
        m_replies[0] = std::move(replies);
        m_partial[0].clear();

        KY::LOCALSOCKET::NamedPipe* pipe = sender.GetPipe();
        timeval timeout{kAckMs / 1000, 0};
        setsockopt(pipe->GetHandle(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        pipe->Write(notice.data(), notice.size());
        std::string ack;
        const auto deadline = Clock::now() + std::chrono::milliseconds(kAckMs);
        // Each read asks only for the bytes the acknowledgement still lacks, so nothing past it is
        // consumed. Every round shares one deadline: if 5 bytes come and then 7, the second wait
        // gets only what is left of the 5 s.
        while (ack.size() < sizeof kAck - 1) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            if (left <= 0 || !pipe->WaitForData(static_cast<unsigned>(left))) {
                KYLOG_WARN << "notice not acknowledged within " << kAckMs << " ms";
                return false;
            }
            char buffer[sizeof kAck];
            ack.append(buffer, pipe->Read(buffer, sizeof kAck - 1 - ack.size()));
        }
        if (ack != kAck) {
            KYLOG_WARN << "notice endpoint answered something else than the acknowledgement";
            return false;
        }
        return true;
    } catch (const KY::SystemException& e) {
        KYLOG_TRACE << "notice endpoint " << m_endpoint << ": " << e;
    } catch (const KY::Error& e) {
        KYLOG_ERROR << "notice endpoint " << m_endpoint << ": " << e;
    }
    return false;
}

// One read per poll wake-up. Complete lines go to the callback on this thread with no lock held;
// the remainder waits in m_partial for the rest of its line.
void Notifier::ReadReplies(std::size_t which) {
    KY::LocalSocket::Client* client = m_replies[which].get();
    std::string& partial = m_partial[which];
    char buffer[8192];
    try {
        partial.append(buffer, client->Read(buffer, sizeof buffer));
    } catch (const KY::SystemException&) {
        // The client went away (or restarted): its windows and their answers went with it.
        m_replies[which].reset();
        partial.clear();
        return;
    }
    for (std::size_t end; (end = partial.find('\n')) != std::string::npos;) {
        std::string line = partial.substr(0, end);
        partial.erase(0, end + 1);
        if (!line.empty()) {
            m_onReply(line);
        }
    }
    if (partial.size() > kReplyLimit) {
        KYLOG_ERROR << "reply longer than " << kReplyLimit << " bytes dropped";
        partial.clear();
    }
}

void Notifier::Run() {
    auto retryAt = Clock::now();
    int failures = 0;
    while (!m_stop.load()) {
        bool waiting;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            waiting = !m_queue.empty();
        }
        // With nothing queued, poll waits with no time limit for a wake or a reply. Otherwise it
        // waits until retryAt, at least 0 ms.
        int timeout = -1;
        if (waiting) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(retryAt - Clock::now())
                    .count();
            timeout = static_cast<int>(std::max<long long>(0, left));
        }
        // A slot with no connection keeps fd -1, which poll ignores.
        pollfd fds[3] = {{m_wakeFd, POLLIN, 0}, {-1, POLLIN, 0}, {-1, POLLIN, 0}};
        for (std::size_t i = 0; i < 2; ++i) {
            if (m_replies[i]) {
                fds[1 + i].fd = m_replies[i]->GetPipe()->GetHandle();
            }
        }
        // EINTR only means poll is called again; any other error ends the thread.
        if (poll(fds, 3, timeout) < 0 && errno != EINTR) {
            KYLOG_ERROR << "notifier: poll fails, ErrNum:" << errno;
            return;
        }
        if (fds[0].revents & POLLIN) {
            uint64_t count = 0;
            if (read(m_wakeFd, &count, sizeof count) < 0 && errno != EAGAIN) {
                KYLOG_ERROR << "notifier: read fails, ErrNum:" << errno;
            }
        }
        for (std::size_t i = 0; i < 2; ++i) {
            // Any event, including a hang-up or an error, leads to a read.
            if (fds[1 + i].fd >= 0 && fds[1 + i].revents != 0 && m_replies[i]) {
                ReadReplies(i);
            }
        }
        if (m_stop.load() || Clock::now() < retryAt) {
            continue;
        }
        // The front is copied, not popped, and sent without the lock, so Send is not blocked
        // meanwhile. It is popped only after the acknowledgement, so order is kept across
        // failures.
        for (;;) {
            std::string notice;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_queue.empty()) {
                    break;
                }
                notice = m_queue.front();
            }
            if (!SendOne(notice)) {
                // No client yet, or it is starting: try again later, less and less often.
                int pause = std::min(30, 1 << std::min(failures, 5));
                if (failures++ == 0) {
                    KYLOG_WARN << "notice endpoint " << m_endpoint << " not reachable; "
                               << Waiting() << " notices wait, retried in " << pause << " s";
                }
                retryAt = Clock::now() + std::chrono::seconds(pause);
                break;
            }
            if (failures > 0) {
                KYLOG_TRACE << "notice endpoint reachable again";
            }
            failures = 0;
            m_delivered++;
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_queue.empty()) {
                m_queue.pop_front();
            }
        }
    }
}

}  // namespace kyguard
