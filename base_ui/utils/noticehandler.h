// Where the notice windows plug into the main window: the window receives every
// notice the product's services send to its endpoint and hands it, on the GUI thread,
// to the one INoticeHandler of its context (MainWindowContext::noticeHandler), with
// what a notice window needs to answer and place itself.
#pragma once

#include <QByteArray>
#include <QRect>
#include <QString>

#include <functional>

class SystemHooks;

// Handed with each notice; copy what you keep.
struct NoticeEnv {
    // Sends a reply to the service that raised the notice (the endpoint's write
    // pipe). False, logged, when no service listens or the endpoint is down. Valid
    // for the life of the process.
    std::function<bool(const QByteArray& reply)> sendReply;
    // Seconds a notice window counts down before it closes by itself (PopCfg.ini).
    int countdown = 20;
    // The tray icon on the screen, to place a window beside it; empty when the
    // desktop does not tell.
    QRect trayGeometry;
    // The window's hooks: programs to start, dialogs to run. Outlives the handler's
    // windows.
    SystemHooks* hooks = nullptr;
};

class INoticeHandler {
public:
    virtual ~INoticeHandler() = default;
    // One notice text as the service sent it, in arrival order, on the GUI thread.
    virtual void On_Notice(const QString& message, const NoticeEnv& env) = 0;
    // The main window's Release: every notice window still open goes.
    virtual void Close_All() = 0;
};
