// The notice endpoint opened at start: the pop-up server library, the
// communication server on "KyTrayPop", the notice countdown, and the road of each
// received notice to the GUI thread and the context's notice handler.
#include <QByteArray>
#include <QCoreApplication>

#include "base_ui/utils/commonutils.h"
#include "client/skinmainwindow/skinmainwindow.h"
#include "client/widgets/tray/traywidget.h"
#include "foundation/library.h"
#include "foundation/log.h"
#include "gui_communication/comm_server.h"
#include "sdk/pop_server.h"

using CommonUtils::ToAString;

namespace {

const AChar* const kEndpointName = u"KyTrayPop";

}  // namespace

int SkinMainWindow::initPop() {
    // 1. The pop-up server library is optional: notices still arrive without it.
    bool started = false;
    try {
        m_popLibrary = new KY::Library(ToAString(m_context.popServerLibrary).c_str());
        if (m_popLibrary->Load()) {
            auto init =
                reinterpret_cast<PFUNC_INIT_POP_SERVER>(m_popLibrary->Resolve("InitPopServer"));
            auto uninit =
                reinterpret_cast<PFUNC_UNINIT_POP_SERVER>(m_popLibrary->Resolve("UninitPopServer"));
            if (init != nullptr && uninit != nullptr && init() != 0) {
                m_pfnUninitPopServer = uninit;
                started = true;
            }
        }
    } catch (const KY::Error& e) {
        KYLOG_ERROR << e;
    }
    if (!started) {
        KYLOG_WARN << "mKpopServer.Init failed .";
    }

    // 2. The endpoint.
    try {
        m_commServer = CCommServer::GetInstance(kEndpointName);
    } catch (const KY::SystemException& e) {
        KYLOG_ERROR << "notice endpoint failed:" << e;
    } catch (const KY::Error& e) {
        KYLOG_ERROR << "notice endpoint failed:" << e;
    }

    // 3. The countdown of the notice windows, written back when missing.
    const QString cfg = QStringLiteral("%1/PopCfg.ini").arg(QCoreApplication::applicationDirPath());
    int countdown = 0;
    if (CommonUtils::ReadIniInt(cfg, QStringLiteral("countdown"),
                                QStringLiteral("default_countdown"), countdown)) {
        m_popCountdown = countdown;
    } else if (!CommonUtils::WriteIniInt(cfg, QStringLiteral("countdown"),
                                         QStringLiteral("default_countdown"), m_popCountdown)) {
        // The default holds for this run; the next start tries again.
        KYLOG_WARN << "default countdown not written to " << ToAString(cfg);
    }

    // 4. Every notice goes to the GUI thread.
    connect(this, &SkinMainWindow::sigPopMsg, this, &SkinMainWindow::onPopMsg,
            Qt::UniqueConnection);
    if (m_commServer != nullptr) {
        m_commServer->SetCallback(&SkinMainWindow::PopRecvMsg, this);
    }
    return 0;
}

// A server worker thread, two may run at once: make the text and hand it over. The
// server runs callbacks under its lock, and Release clears ours before the window
// goes, so the context pointer is alive here.
void SkinMainWindow::PopRecvMsg(const char* data, int length, void* context) {
    auto* window = static_cast<SkinMainWindow*>(context);
    if (window == nullptr || data == nullptr || length < 0) {
        return;
    }
    const QString text = QString::fromUtf8(data, length);
    KYLOG_TRACE << "receive msg is:" << KY::EscapeLogText(ToAString(text));
    if (!window->Is_Quitting()) {
        emit window->sigPopMsg(text);
    }
}

void SkinMainWindow::onPopMsg(QString message) {
    KYLOG_TRACE << "start create pop widget!";
    if (m_released) {
        return;
    }
    if (m_context.noticeHandler == nullptr) {
        KYLOG_TRACE << "no notice window yet, notice not shown.";
        return;
    }
    NoticeEnv env;
    CCommServer* server = m_commServer;
    env.sendReply = [server](const QByteArray& reply) {
        if (server == nullptr) {
            KYLOG_ERROR << "no notice endpoint, reply not sent.";
            return false;
        }
        try {
            server->SendMsg(reply.constData(), static_cast<int>(reply.size()));
            return true;
        } catch (const KY::SystemException& e) {
            KYLOG_ERROR << "send reply failed:" << e;
        } catch (const KY::Error& e) {
            KYLOG_ERROR << "send reply failed:" << e;
        }
        return false;
    };
    env.countdown = m_popCountdown;
    if (m_tray != nullptr) {
        env.trayGeometry = m_tray->geometry();
    }
    env.hooks = m_context.hooks;
    m_context.noticeHandler->On_Notice(message, env);
}
