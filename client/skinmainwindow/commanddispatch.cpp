// Forwarded commands and the termination signals.
#include <QStringList>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "base_ui/utils/commonutils.h"
#include "base_ui/utils/singleapplication.h"
#include "client/guard/guardsupervisor.h"
#include "client/skinmainwindow/commandtokens.h"
#include "client/skinmainwindow/skinmainwindow.h"
#include "client/widgets/tray/traywidget.h"
#include "foundation/log.h"
#include "foundation/thread.h"

using CommonUtils::ToAString;

namespace {

// The signal handler reads and writes these two atomics, which a handler may only do when they are
// lock-free; the build stops here otherwise.
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free int");
static_assert(std::atomic<KY::Semaphore*>::is_always_lock_free,
              "the signal handler needs a lock-free pointer");

}  // namespace

std::atomic<int> SkinMainWindow::s_signalNumber{0};
// Set by Init_Signal; while it is null an accepted signal is recorded in s_signalNumber but wakes
// nobody.
std::atomic<KY::Semaphore*> SkinMainWindow::s_signalSemaphore{nullptr};

// Each token of a forwarded command line, and what acts on it.
const SkinMainWindow::CommandEntry SkinMainWindow::s_commands[] = {
    {KyCommand::SHOW_MAIN, &SkinMainWindow::Cmd_Show_Main},
    {KyCommand::SHOW_MAIN_ZERO, &SkinMainWindow::Cmd_Show_Main},
    {KyCommand::UPDATE_RIX, &SkinMainWindow::Cmd_Update_Rix},
    {KyCommand::UPDATE_LOG_LEVEL, &SkinMainWindow::Cmd_Update_Log_Level},
    {KyCommand::FORCE_QUIT, &SkinMainWindow::Cmd_Force_Quit},
    {KyCommand::TRAY_QUIT, &SkinMainWindow::Cmd_Tray_Quit},
    {KyCommand::FAST_SCAN, &SkinMainWindow::Cmd_Fast_Scan},
    {KyCommand::FULL_SCAN, &SkinMainWindow::Cmd_Full_Scan},
    {KyCommand::CUSTOM_SCAN, &SkinMainWindow::Cmd_Custom_Scan},
    {KyCommand::CUSTOM_SCAN_FILE, &SkinMainWindow::Cmd_Custom_Scan_File},
    {KyCommand::HIDE_WINDOW, &SkinMainWindow::Cmd_Hide_Window},
    {KyCommand::UPDATE_UNFIX_VUL, &SkinMainWindow::Cmd_Update_Unfix_Vul},
    {KyCommand::ELEVATION, &SkinMainWindow::Cmd_Show},
    {KyCommand::SHOW, &SkinMainWindow::Cmd_Show},
    {KyCommand::COMPATIBILITY_START, &SkinMainWindow::Cmd_Compatibility_Start},
    {KyCommand::COMPATIBILITY_STOP, &SkinMainWindow::Cmd_Compatibility_Stop},
    {KyCommand::SERVER_UPDATE, &SkinMainWindow::Cmd_Server_Update},
};

// Splits a forwarded command line on CMD_SEPARATOR and runs the handler of each token found in
// s_commands. Each handler returns how many following tokens it consumed, and those are skipped.
// An empty message only shows the window, and a released window ignores every message.
void SkinMainWindow::receiveIpcMessage(QString message) {
    KYLOG_TRACE << "Receive ipc message is : " << ToAString(message);
    if (m_released) {
        return;
    }
    if (message.isEmpty()) {
        onShowWidget();
        return;
    }
    const QStringList tokens =
        message.split(SingleApplication::CMD_SEPARATOR, Qt::KeepEmptyParts, Qt::CaseSensitive);
    for (int i = 0; i < tokens.size(); ++i) {
        // Anything not in the table is no command of ours.
        for (const CommandEntry& command : s_commands) {
            if (tokens.at(i) == command.token) {
                // Example: "/fastscan7 /server" gives tokens 0 and 1; Server_Scan returns 1, i
                // becomes 1, the loop's ++i makes it 2, and "/server" is never looked up as a
                // command.
                i += (this->*command.handler)(tokens, i);
                break;
            }
        }
        // An exit path ran: nothing after it acts on a released window.
        if (m_released) {
            return;
        }
    }
}

int SkinMainWindow::Cmd_Show_Main(const QStringList&, int) {
    show();
    onShowWidget();
    return 0;
}

int SkinMainWindow::Cmd_Update_Rix(const QStringList& tokens, int index) {
    if (m_virusPage != nullptr) {
        m_virusPage->Get_Virus_Version();
    } else {
        KYLOG_TRACE << "no virus page for " << ToAString(tokens.at(index));
    }
    return 0;
}

// With a following token, that token is always consumed as the level, whatever it holds; alone,
// nothing is consumed.
int SkinMainWindow::Cmd_Update_Log_Level(const QStringList& tokens, int index) {
    if (index + 1 < tokens.size()) {
        // Not a number: 0, FATAL only.
        CommonUtils::Set_Log_Level(tokens.at(index + 1).toInt());
        return 1;
    }
    CommonUtils::Update_Log_ini();
    return 0;
}

// Exits with code 1 without the exit request that onBtnClose makes: the tray icon is hidden, the
// virus page's pending work is force-closed, then Release and Exit_Application run.
int SkinMainWindow::Cmd_Force_Quit(const QStringList&, int) {
    if (m_tray != nullptr) {
        m_tray->hide();
    }
    if (m_virusPage != nullptr) {
        m_virusPage->Force_Quit_Scan_Deal();
    }
    Release();
    Exit_Application(1);
    return 0;
}

int SkinMainWindow::Cmd_Tray_Quit(const QStringList&, int) {
    onBtnClose();
    return 0;
}

int SkinMainWindow::Cmd_Fast_Scan(const QStringList& tokens, int index) {
    return Server_Scan(tokens, index, SCAN_TYPE_QUICK, SCAN_TYPE_SERVER_QUICK);
}

int SkinMainWindow::Cmd_Full_Scan(const QStringList& tokens, int index) {
    return Server_Scan(tokens, index, SCAN_TYPE_FULL, SCAN_TYPE_SERVER_FULL);
}

// Shared by the fast and full scans. It always selects the virus page; then, if the page exists
// and allows it, marks it with Set_Server_Scan(true) and starts a scan with no paths. Example:
// "/fullscan8 /server" starts SCAN_TYPE_SERVER_FULL and returns 1; "/fullscan8" alone starts
// SCAN_TYPE_FULL and returns 0.
int SkinMainWindow::Server_Scan(const QStringList& tokens, int index, int localType,
                                int serverType) {
    Select_Page(PAGE_VIRUS);
    if (m_virusPage == nullptr) {
        KYLOG_TRACE << "no virus page for " << ToAString(tokens.at(index));
        return 0;
    }
    // Refused (a scan or a disposal runs): the next token is a command of its own.
    if (!m_virusPage->Is_Scan_Condition(true)) {
        return 0;
    }
    m_virusPage->Set_Server_Scan(true);
    // Whatever follows is taken: "/server" or not.
    const bool hasNext = index + 1 < tokens.size();
    const bool server = hasNext && tokens.at(index + 1) == KyCommand::SERVER;
    m_virusPage->Ipc_Call_Custom_Scan(server ? serverType : localType, QString());
    return hasNext ? 1 : 0;
}

int SkinMainWindow::Cmd_Custom_Scan(const QStringList& tokens, int index) {
    return Custom_Scan(tokens, index, false);
}

int SkinMainWindow::Cmd_Custom_Scan_File(const QStringList& tokens, int index) {
    return Custom_Scan(tokens, index, true);
}

// The window is shown in every case. Example: "-customscan /server C:\a|C:\b" at index 0 scans
// "C:\a|C:\b" as SCAN_TYPE_SERVER_CUSTOM and returns 2; "-customscan /server" scans the path
// "/server" as SCAN_TYPE_CUSTOM and returns 1.
int SkinMainWindow::Custom_Scan(const QStringList& tokens, int index, bool fromFile) {
    show();
    onShowWidget();
    if (index + 1 >= tokens.size()) {
        return 0;
    }
    // The token after the command is taken whether or not a scan starts.
    const QString& first = tokens.at(index + 1);
    Select_Page(PAGE_VIRUS);
    if (m_virusPage == nullptr) {
        KYLOG_TRACE << "no virus page for " << ToAString(tokens.at(index));
        return 1;
    }
    if (!m_virusPage->Is_Scan_Condition(false)) {
        return 1;
    }
    int used = 1;
    int type = SCAN_TYPE_CUSTOM;
    QString pathToken = first;
    // "/server" alone is a path like any other.
    if (first == KyCommand::SERVER && index + 2 < tokens.size()) {
        used = 2;
        type = SCAN_TYPE_SERVER_CUSTOM;
        pathToken = tokens.at(index + 2);
    }
    // A list file may be slow or hostile to read: the page reads it off this thread.
    if (fromFile) {
        m_virusPage->Ipc_Call_Custom_Scan_File(type, pathToken);
    } else {
        m_virusPage->Ipc_Call_Custom_Scan(type, pathToken);
    }
    return used;
}

int SkinMainWindow::Cmd_Hide_Window(const QStringList&, int) {
    // m_bWidgetShow is cleared only when hide() actually runs.
    if (!isHidden()) {
        hide();
        m_bWidgetShow = false;
    }
    return 0;
}

// The next token, when present, is always consumed as the count, and toInt gives 0 for a
// non-number. With no page the count is dropped.
int SkinMainWindow::Cmd_Update_Unfix_Vul(const QStringList& tokens, int index) {
    if (index + 1 >= tokens.size()) {
        return 0;
    }
    if (m_virusPage != nullptr) {
        m_virusPage->Update_Unfix_Vul(tokens.at(index + 1).toInt());
    } else {
        KYLOG_TRACE << "no virus page for " << ToAString(tokens.at(index));
    }
    return 1;
}

// Serves both SHOW and ELEVATION; unlike Cmd_Show_Main it does not call show().
int SkinMainWindow::Cmd_Show(const QStringList&, int) {
    onShowWidget();
    return 0;
}

int SkinMainWindow::Cmd_Compatibility_Start(const QStringList&, int) {
    Set_Realtime_Item_Visible(false);
    return 0;
}

int SkinMainWindow::Cmd_Compatibility_Stop(const QStringList&, int) {
    Set_Realtime_Item_Visible(true);
    return 0;
}

// When the real-time or system-setting page is current and exists, it is switched to tab 0; other
// pages are left alone.
int SkinMainWindow::Cmd_Server_Update(const QStringList&, int) {
    if (m_currentPage == PAGE_REALTIME && m_realtimePage != nullptr) {
        m_realtimePage->onChangeTabPageClicked(0);
    } else if (m_currentPage == PAGE_SYSTEM_SETTING && m_settingPage != nullptr) {
        m_settingPage->onChangeTabPageClicked(0);
    }
    // The server may have changed the real-time switches too.
    if (m_guardSupervisor != nullptr) {
        m_guardSupervisor->Refresh();
    }
    return 0;
}

void SkinMainWindow::receiveQuitSignal() {
    KYLOG_TRACE << "Receive quit signal.";
}

// Any thread the system picks: store the number, post the semaphore, nothing else.
void SkinMainWindow::SignalHandler(int signalNumber) {
    // Only SIGTERM and SIGINT are acted on, the two signals Init_Signal installs this handler for.
    if (signalNumber != SIGTERM && signalNumber != SIGINT) {
        return;
    }
    int none = 0;
    // The number is stored only while the slot still holds 0. So after SIGINT then SIGTERM, only
    // SIGINT is kept and the semaphore is posted once.
    if (!s_signalNumber.compare_exchange_strong(none, signalNumber)) {
        return;  // only the first one counts
    }
    // Notify may change errno under the interrupted code, so errno is put back before returning.
    const int savedErrno = errno;
    if (KY::Semaphore* semaphore = s_signalSemaphore.load()) {
        try {
            semaphore->Notify();
        } catch (...) {
            // sem_post cannot fail on a valid semaphore; nothing else is safe here.
        }
    }
    errno = savedErrno;
}

// Waits on the window's semaphore, then emits sigForceQuit from this worker thread. The wait is
// skipped when a signal was already accepted. A post that lands between that check and the wait is
// still counted, so the wait returns. If the wait throws and no signal was accepted, nothing is
// emitted.
unsigned int SkinMainWindow::SignalThreadProc(void* arg) {
    auto* window = static_cast<SkinMainWindow*>(arg);
    if (window != nullptr && s_signalNumber.load() == 0) {
        try {
            window->m_signalSemaphore.Wait(KY::Semaphore::Infinite);
        } catch (const KY::SystemException& e) {
            KYLOG_FATAL << "Signal handle wait infinite failed"
                        << ", ErrNum:" << e.GetErrNum();
        }
    }
    const int number = s_signalNumber.load();
    if (window != nullptr && number != 0) {
        emit window->sigForceQuit(number);
    }
    return 0;
}

int SkinMainWindow::Init_Signal() {
    // Stored before the thread starts and before the handlers are installed, so any accepted
    // signal finds a semaphore to post.
    s_signalSemaphore.store(&m_signalSemaphore);
    // The thread is created once; later calls only store the semaphore and install the handlers
    // again. Failures are only logged, and 0 is always returned.
    if (m_signalThread == nullptr) {
        try {
            m_signalThread = new KY::Thread();
            if (!m_signalThread->Start(&SkinMainWindow::SignalThreadProc, this)) {
                KYLOG_ERROR << "thread start failed.";
            }
        } catch (const KY::SystemException& e) {
            KYLOG_FATAL << "Start signal handle thread fails"
                        << ", ErrNum:" << e.GetErrNum();
        }
    }
    if (std::signal(SIGTERM, &SkinMainWindow::SignalHandler) == SIG_ERR) {
        KYLOG_ERROR << "Signal SIGTERM fails. errNum:" << errno;
    }
    if (std::signal(SIGINT, &SkinMainWindow::SignalHandler) == SIG_ERR) {
        KYLOG_ERROR << "Signal SIGINT fails. errNum:" << errno;
    }
    return 0;
}

// The same exit as Cmd_Force_Quit, code 1, except that the tray icon is not hidden.
void SkinMainWindow::onForceQuitSignal(int signalNumber) {
    KYLOG_TRACE << "begin force quit.Recv SIG No:" << signalNumber;
    if (m_virusPage != nullptr) {
        m_virusPage->Force_Quit_Scan_Deal();
    }
    Release();
    Exit_Application(1);
}
