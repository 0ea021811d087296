// Forwarded commands and the termination signals.
#include <QStringList>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "base_ui/utils/commonutils.h"
#include "client/skinmainwindow/mainwindow_internal.h"
#include "client/skinmainwindow/skinmainwindow.h"
#include "client/widgets/tray/traywidget.h"
#include "foundation/log.h"
#include "foundation/thread.h"

using CommonUtils::ToAString;

namespace {

// Lock-free, so the handler may touch them.
std::atomic<int> g_signalNumber{0};
std::atomic<KY::Semaphore*> g_signalSemaphore{nullptr};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free int");
static_assert(std::atomic<KY::Semaphore*>::is_always_lock_free,
              "the signal handler needs a lock-free pointer");

}  // namespace

namespace MainWindowInternal {

void Attach_Signal_Semaphore(KY::Semaphore* semaphore) {
    g_signalSemaphore.store(semaphore);
}

int Accepted_Signal() {
    return g_signalNumber.load();
}

}  // namespace MainWindowInternal

void SkinMainWindow::receiveIpcMessage(QString message) {
    KYLOG_TRACE << "Receive ipc message is : " << ToAString(message);
    if (m_released) {
        return;
    }
    if (message.isEmpty()) {
        onShowWidget();
        return;
    }
    const QStringList tokens = message.split(CMD_SEPARATOR, Qt::KeepEmptyParts, Qt::CaseSensitive);
    const int count = static_cast<int>(tokens.size());
    for (int i = 0; i < count; ++i) {
        const QString& token = tokens.at(i);
        const bool hasNext = i + 1 < count;

        if (token == QLatin1String("/kymain") || token == QLatin1String("0")) {
            show();
            onShowWidget();
        } else if (token == QLatin1String("-UpdateRIX")) {
            if (m_virusPage != nullptr) {
                m_virusPage->Get_Virus_Version();
            } else {
                KYLOG_TRACE << "no virus page for " << ToAString(token);
            }
        } else if (token == QLatin1String("-UpdateLogLevel")) {
            if (hasNext) {
                ++i;
                CommonUtils::Set_Log_Level(tokens.at(i).toInt());
            } else {
                CommonUtils::Update_Log_ini();
            }
        } else if (token == QLatin1String("-forcequit")) {
            if (m_tray != nullptr) {
                m_tray->hide();
            }
            if (m_virusPage != nullptr) {
                m_virusPage->Force_Quit_Scan_Deal();
            }
            Release();
            Exit_Application(1);
            return;
        } else if (token == QLatin1String("-trayquit")) {
            onBtnClose();
            if (m_released) {
                return;
            }
        } else if (token == QLatin1String("/fastscan7") || token == QLatin1String("/fullscan8")) {
            const bool quick = token == QLatin1String("/fastscan7");
            Select_Page(PAGE_VIRUS);
            if (m_virusPage == nullptr) {
                KYLOG_TRACE << "no virus page for " << ToAString(token);
                continue;
            }
            // Refused (a scan or a disposal runs): the next token is a command of its own.
            if (!m_virusPage->Is_Scan_Condition(true)) {
                continue;
            }
            m_virusPage->Set_Server_Scan(true);
            bool server = false;
            if (hasNext) {
                ++i;
                server = tokens.at(i) == QLatin1String("/server");
            }
            const int type = quick ? (server ? SCAN_TYPE_SERVER_QUICK : SCAN_TYPE_QUICK)
                                   : (server ? SCAN_TYPE_SERVER_FULL : SCAN_TYPE_FULL);
            m_virusPage->Ipc_Call_Custom_Scan(type, QString());
        } else if (token == QLatin1String("-customscan") ||
                   token == QLatin1String("-customscanfile")) {
            const bool fromFile = token == QLatin1String("-customscanfile");
            show();
            onShowWidget();
            if (!hasNext) {
                continue;
            }
            ++i;
            const QString& first = tokens.at(i);
            Select_Page(PAGE_VIRUS);
            if (m_virusPage == nullptr) {
                KYLOG_TRACE << "no virus page for " << ToAString(token);
                continue;
            }
            if (!m_virusPage->Is_Scan_Condition(false)) {
                continue;
            }
            int type = SCAN_TYPE_CUSTOM;
            QString pathToken = first;
            if (first == QLatin1String("/server") && i + 1 < count) {
                ++i;
                type = SCAN_TYPE_SERVER_CUSTOM;
                pathToken = tokens.at(i);
            }
            // A list file may be slow or hostile to read: the page reads it off this thread.
            if (fromFile) {
                m_virusPage->Ipc_Call_Custom_Scan_File(type, pathToken);
            } else {
                m_virusPage->Ipc_Call_Custom_Scan(type, pathToken);
            }
        } else if (token == QLatin1String("-hidewindow")) {
            if (!isHidden()) {
                hide();
                m_bWidgetShow = false;
            }
        } else if (token == QLatin1String("-updateunfixvul")) {
            if (hasNext) {
                ++i;
                if (m_virusPage != nullptr) {
                    m_virusPage->Update_Unfix_Vul(tokens.at(i).toInt());
                } else {
                    KYLOG_TRACE << "no virus page for " << ToAString(token);
                }
            }
        } else if (token == QLatin1String("-elevation") || token == QLatin1String("Show")) {
            onShowWidget();
        } else if (token == QLatin1String("-compatibilitystart")) {
            Set_Realtime_Item_Visible(false);
        } else if (token == QLatin1String("-compatibilitystop")) {
            Set_Realtime_Item_Visible(true);
        } else if (token == QLatin1String("-serverupdate")) {
            if (s_currentPage == PAGE_REALTIME && m_realtimePage != nullptr) {
                m_realtimePage->onChangeTabPageClicked(0);
            } else if (s_currentPage == PAGE_SYSTEM_SETTING && m_settingPage != nullptr) {
                m_settingPage->onChangeTabPageClicked(0);
            }
        }
        // Anything else is no command of ours.
    }
}

void SkinMainWindow::receiveQuitSignal() {
    KYLOG_TRACE << "Receive quit signal.";
}

// Any thread the system picks: store the number, post the semaphore, nothing else.
void SkinMainWindow::SignalHandler(int signalNumber) {
    if (signalNumber != SIGTERM && signalNumber != SIGINT) {
        return;
    }
    int none = 0;
    if (!g_signalNumber.compare_exchange_strong(none, signalNumber)) {
        return;  // only the first one counts
    }
    const int savedErrno = errno;
    if (KY::Semaphore* semaphore = g_signalSemaphore.load()) {
        try {
            semaphore->Notify();
        } catch (...) {
            // sem_post cannot fail on a valid semaphore; nothing else is safe here.
        }
    }
    errno = savedErrno;
}

unsigned int SkinMainWindow::SignalThreadProc(void* arg) {
    auto* window = static_cast<SkinMainWindow*>(arg);
    if (window != nullptr && g_signalNumber.load() == 0) {
        try {
            window->m_signalSemaphore.Wait(KY::Semaphore::Infinite);
        } catch (const KY::SystemException& e) {
            KYLOG_FATAL << "Signal handle wait infinite failed"
                        << ", ErrNum:" << e.GetErrNum();
        }
    }
    const int number = g_signalNumber.load();
    if (window != nullptr && number != 0) {
        emit window->sigForceQuit(number);
    }
    return 0;
}

int SkinMainWindow::Init_Signal() {
    MainWindowInternal::Attach_Signal_Semaphore(&m_signalSemaphore);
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

void SkinMainWindow::onForceQuitSignal(int signalNumber) {
    KYLOG_TRACE << "begin force quit.Recv SIG No:" << signalNumber;
    if (m_virusPage != nullptr) {
        m_virusPage->Force_Quit_Scan_Deal();
    }
    Release();
    Exit_Application(1);
}
