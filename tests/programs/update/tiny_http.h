// A small HTTP/1.0 server on the loopback address for the update tests: each path
// answers with a status and a body, or with a body cut short after a promised length.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace kytest {

// Serves one connection at a time on its own thread. The route table is guarded by m_mutex, so a
// test can call Set or Clear while Serve is running, and the next request sees the change.
class TinyHttp {
public:
    struct Route {
        int status = 200;
        std::string body;
        // substr(0, npos) sends the whole body. A smaller value sends only that many body bytes
        // while the Content-Length header still gives the full size. For example, a 1000-byte body
        // with cutAfter 100 promises 1000 bytes, sends 100, then closes.
        std::size_t cutAfter = std::string::npos;  // send this much, then close
    };

    // addr is zeroed, so sin_port is 0 and bind lets the kernel pick a free loopback port;
    // getsockname reads that port back. The thread starts only after listen, so a client can
    // connect as soon as Base is known.
    TinyHttp() {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        listen(m_fd, 16);
        m_thread = std::thread([this] { Serve(); });
    }
    // m_stop must be set before shutdown. Shutdown makes the blocked accept4 fail, and the loop
    // then sees m_stop and returns, so join does not hang.
    ~TinyHttp() {
        m_stop = true;
        shutdown(m_fd, SHUT_RDWR);
        close(m_fd);
        m_thread.join();
    }

    // Route keys are matched exactly against the request target, so paths given to Set must
    // include this "/sigs" prefix as a client sends it.
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/sigs"; }
    void Set(const std::string& path, Route route) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_routes[path] = std::move(route);
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_routes.clear();
    }
    // Counts every accepted connection once its headers are read or the read ends, including
    // requests that got the 404 route.
    int Requests() const { return m_requests.load(); }

private:
    void Serve() {
        while (!m_stop) {
            // A failed accept just loops again; during destruction this is how Serve reaches the
            // m_stop check.
            int c = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) {
                continue;
            }
            std::string request;
            char buf[4096];
            // Reads only up to the blank line that ends the headers; any request body is ignored.
            // If the client closes first, the partial request is used as it is.
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = read(c, buf, sizeof buf);
                if (n <= 0) {
                    break;
                }
                request.append(buf, static_cast<std::size_t>(n));
            }
            ++m_requests;
            // Skips a four-character method plus space: "GET /sigs/x HTTP/1.0" gives "/sigs/x".
            std::string path = request.substr(4, request.find(' ', 4) - 4);
            Route route;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                auto it = m_routes.find(path);
                // The route is copied under the lock so that sending happens without holding it.
                route = it == m_routes.end() ? Route{404, "not here"} : it->second;
            }
            std::string head = "HTTP/1.0 " + std::to_string(route.status) +
                               " X\r\nContent-Length: " + std::to_string(route.body.size()) +
                               "\r\nConnection: close\r\n\r\n";
            std::string out = head + route.body.substr(0, route.cutAfter);
            for (std::size_t done = 0; done < out.size();) {
                // MSG_NOSIGNAL keeps a client that hangs up early from raising SIGPIPE in the test
                // process. The loop resends after partial writes and gives up on error.
                ssize_t n = send(c, out.data() + done, out.size() - done, MSG_NOSIGNAL);
                if (n <= 0) {
                    break;
                }
                done += static_cast<std::size_t>(n);
            }
            close(c);
        }
    }

    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    std::mutex m_mutex;
    std::map<std::string, Route> m_routes;
    std::thread m_thread;
};

}  // namespace kytest
