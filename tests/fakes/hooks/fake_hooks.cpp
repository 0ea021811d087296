/*
 * Records each hook call as a text in calls, in order, and answers from the queues filled by
 * Push_Modal and Push_Paths, or from the startResult, rebootResult and openResult flags. Programs,
 * URLs, folders, reboots and exits are only noted and never carried out, so a test can compare the
 * calls list and the started or exitCodes lists after running the window.
 */
#include "tests/fakes/hooks/fake_hooks.h"

void FakeSystemHooks::Push_Modal(int result) {
    m_modals.enqueue([result](QDialog&) { return result; });
}

void FakeSystemHooks::Push_Modal(ModalAnswer answer) {
    m_modals.enqueue(std::move(answer));
}

void FakeSystemHooks::Exit_Loop(int code) {
    calls << QStringLiteral("exit(%1)").arg(code);
    exitCodes << code;
}

bool FakeSystemHooks::Start_Program(const QString& name, const QString& argument) {
    calls << QStringLiteral("start(%1|%2)").arg(name, argument);
    started << name + QStringLiteral("|") + argument;
    return startResult;
}

bool FakeSystemHooks::Request_Reboot() {
    calls << QStringLiteral("reboot");
    return rebootResult;
}

bool FakeSystemHooks::Open_Url(const QUrl& url) {
    calls << QStringLiteral("url(%1)").arg(url.toString());
    return openResult;
}

bool FakeSystemHooks::Open_Folder(const QString& path) {
    calls << QStringLiteral("folder(%1)").arg(path);
    return openResult;
}

// onModal runs first, even for a dialog with no scripted answer, so a caller such as PageHooks
// sees the text of every box.
int FakeSystemHooks::Exec_Modal(QDialog& dialog) {
    if (onModal) {
        onModal(dialog);
    }
    if (m_modals.isEmpty()) {
        calls << QStringLiteral("modal(unscripted)");
        dialog.done(QDialog::Rejected);
        return QDialog::Rejected;
    }
    // The dialog's class name is recorded only when an answer is waiting; otherwise the call is
    // recorded as "modal(unscripted)" and the dialog is rejected.
    calls << QStringLiteral("modal(%1)").arg(QString::fromLatin1(dialog.metaObject()->className()));
    const int result = m_modals.dequeue()(dialog);
    // Ended as exec() would leave it: hidden, its finished() sent.
    if (dialog.isVisible() || dialog.result() != result) {
        dialog.done(result);
    }
    return result;
}

QStringList FakeSystemHooks::Choose_Paths(const PathChoice& choice) {
    static const char* const kinds[] = {"file", "files", "folder", "filesandfolders"};
    // choice.kind indexes the four names directly, so it must lie between 0 and 3.
    calls << QStringLiteral("choose(%1)").arg(QLatin1String(kinds[choice.kind]));
    return m_paths.isEmpty() ? QStringList() : m_paths.dequeue();
}

void FakeSystemHooks::Cancel_Choice() {
    calls << QStringLiteral("cancelchoice");
}
