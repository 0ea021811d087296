// Test double of SystemHooks: records every call and answers from a script, so a
// test sees what the window or a page asked of the world and nothing reaches it.
//
//   FakeSystemHooks hooks;
//   context.hooks = &hooks;
//   hooks.Push_Modal(QDialog::Accepted);             // the next dialog is confirmed
//   hooks.Push_Modal([](QDialog& box) { ...; return QDialog::Rejected; });
//   ... run the window ...
//   QCOMPARE(hooks.exitCodes, QList<int>{0});
//   QCOMPARE(hooks.started, QStringList{"KyUpdate.exe|"});
//
// A modal dialog without a scripted answer is rejected at once (recorded as
// "modal(unscripted)"). GUI thread only.
#pragma once

#include <QDialog>
#include <QList>
#include <QQueue>
#include <QStringList>
#include <QUrl>

#include <functional>

#include "base_ui/utils/systemhooks.h"

class FakeSystemHooks : public SystemHooks {
public:
    using ModalAnswer = std::function<int(QDialog&)>;

    // ---- what was asked, in order ----
    // Every call: "exit(1)", "start(KyUpdate.exe|)", "reboot", "url(<url>)",
    // "folder(<path>)", "modal(<class name>)", "choose(<kind>)", "cancelchoice".
    QStringList calls;
    QList<int> exitCodes;
    // "<name>|<argument>" of each program start.
    QStringList started;

    // ---- the script ----
    // Each modal dialog takes the next answer: a result it ends with, or a function
    // that is handed the dialog (to type into it, press its buttons) and returns the
    // result. Answers are used in the order pushed.
    void Push_Modal(int result);
    void Push_Modal(ModalAnswer answer);
    int Pending_Modals() const { return static_cast<int>(m_modals.size()); }
    // Sees every modal dialog before it is answered (what it shows, what it asks).
    std::function<void(QDialog&)> onModal;
    // Each Choose_Paths takes the next list; none left: cancelled (empty).
    void Push_Paths(const QStringList& paths) { m_paths.enqueue(paths); }
    bool startResult = true;
    bool rebootResult = true;
    bool openResult = true;

    // ---- SystemHooks ----
    void Exit_Loop(int code) override;
    [[nodiscard]] bool Start_Program(const QString& name, const QString& argument) override;
    [[nodiscard]] bool Request_Reboot() override;
    [[nodiscard]] bool Open_Url(const QUrl& url) override;
    [[nodiscard]] bool Open_Folder(const QString& path) override;
    int Exec_Modal(QDialog& dialog) override;
    QStringList Choose_Paths(const PathChoice& choice) override;
    void Cancel_Choice() override;

private:
    QQueue<ModalAnswer> m_modals;
    QQueue<QStringList> m_paths;
};
