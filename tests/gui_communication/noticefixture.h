// What the notice endpoint tests share: private runtime and temporary folders
// with the log inside them, a callback that records the notices, and a reply
// send that reports instead of throwing.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>
#include <mutex>
#include <vector>

#include "foundation/log.h"
#include "gui_communication/comm_server.h"

// Sockets and locks go below dir; the log is written to dir + "/test.out".
inline bool UsePrivateFolders(const QString& dir) {
    if (!QDir().mkpath(dir + "/run")) {
        return false;
    }
    qputenv("XDG_RUNTIME_DIR", (dir + "/run").toUtf8());
    qputenv("TMPDIR", dir.toUtf8());
    KY::Log::SetLogPath((dir + "/test").toStdU16String());
    return true;
}

// The endpoint's callback may run on two workers at once.
struct NoticeRecorder {
    std::mutex lock;
    std::vector<QByteArray> messages;

    static void Callback(const char* data, int length, void* context) {
        auto* self = static_cast<NoticeRecorder*>(context);
        std::lock_guard<std::mutex> g(self->lock);
        self->messages.emplace_back(data, length);
    }
    std::size_t Count() {
        std::lock_guard<std::mutex> g(lock);
        return messages.size();
    }
    QByteArray First() {
        std::lock_guard<std::mutex> g(lock);
        return messages.empty() ? QByteArray() : messages.front();
    }
    QByteArray Last() {
        std::lock_guard<std::mutex> g(lock);
        return messages.empty() ? QByteArray() : messages.back();
    }
    void Clear() {
        std::lock_guard<std::mutex> g(lock);
        messages.clear();
    }
};

// False while no reply peer is there, or when the write to it fails.
inline bool TrySend(CCommServer* server, const QByteArray& text) {
    try {
        server->SendMsg(text.constData(), static_cast<int>(text.size()));
        return true;
    } catch (const KY::Error&) {
    } catch (const KY::SystemException&) {
    }
    return false;
}
