// The notice endpoint opened at start: the pop-up server library, the
// communication server on "KyTrayPop", the notice countdown, and the road of each
// received notice to the GUI thread.
#include <QByteArray>
#include <QCoreApplication>

#include "base_ui/utils/commonutils.h"
#include "client/skinmainwindow/mainwindow_internal.h"
#include "client/skinmainwindow/skinmainwindow.h"
#include "foundation/library.h"
#include "foundation/log.h"
#include "gui_communication/comm_server.h"
#include "product/popsvr/kypopsvr.h"

using CommonUtils::ToAString;

namespace {

const AChar* const kPopLibrary = u"./KyPopSvr.so";
const AChar* const kEndpointName = u"KyTrayPop";

}  // namespace

int SkinMainWindow::initPop() {
    // 1. The pop-up server library is optional: notices still arrive without it.
    bool started = false;
    try {
        m_popLibrary = new KY::Library(kPopLibrary);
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
    } else {
        CommonUtils::WriteIniInt(cfg, QStringLiteral("countdown"),
                                 QStringLiteral("default_countdown"), m_popCountdown);
    }

    // 4. Every notice goes to the GUI thread.
    connect(this, &SkinMainWindow::sigPopMsg, this, &SkinMainWindow::onPopMsg,
            Qt::UniqueConnection);
    if (m_commServer != nullptr) {
        m_commServer->SetCallback(&SkinMainWindow::PopRecvMsg, nullptr);
    }
    return 0;
}

// A server worker thread, two may run at once: make the text and hand it over.
void SkinMainWindow::PopRecvMsg(const char* data, int length, void*) {
    if (data == nullptr || length < 0) {
        return;
    }
    const QString text = QString::fromUtf8(data, length);
    KYLOG_TRACE << "receive msg is:" << KY::EscapeLogText(ToAString(text));
    std::lock_guard<std::mutex> guard(MainWindowInternal::InstanceLock());
    SkinMainWindow* window = MainWindowInternal::InstancePointer();
    if (window != nullptr && !IsQuitting()) {
        emit window->sigPopMsg(text);
    }
}

void SkinMainWindow::onPopMsg(QString message) {
    KYLOG_TRACE << "start create pop widget!";
    const auto& handler = MainWindowInternal::NoticeHandler();
    if (handler) {
        handler(message);
    } else {
        KYLOG_TRACE << "no notice window yet, notice not shown.";
    }
}
