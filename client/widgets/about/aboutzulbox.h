// The about box: the client's network identity as the settings library reports it
// (management server, local address, network card address, the administrator's
// telephone), the client identifier, the program and virus definition versions, copy
// links for the two addresses, and the one action: giving the client a new
// identifier.
//
// The reset is refused while one runs, while a scan runs or threats wait or are being
// handled (the virus page's state, asked through the function handed in), and needs
// the administrator password when the settings say so (a failed read counts as
// needed; with none stored every check fails). Once started, the library makes the
// new identifier at once; the link stays inactive while the worker waits for the
// management side (RESET_WAIT_MS, settable), then the new identifier is shown. A
// further request is refused until the reset interval of the settings has passed.
// While a reset is in that window the process-wide identity-reset flag of the common
// utilities is raised (the virus page will not scan then).
//
// The worker waits in short slices and ends as soon as the box goes: the destructor
// joins it, so leaving never waits for the wait, and no signal reaches a deleted box.
// Every text from the settings is shown as plain text.
#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "base_ui/dialogs/skindialog.h"
#include "client/skinmainwindow/mainpages.h"
#include "client/skinmainwindow/mainwindowcontext.h"

class QLabel;
class QTimer;
class CCommonButton;
class CInfoMessageBox;
class CLblBtnPair;
class CSkinLabel;
class IConfigInterface;
class SystemHooks;

namespace KY {
class Thread;
}  // namespace KY

class CAboutZulBox : public CSkinDialog, public IAboutBox {
    Q_OBJECT

public:
    // How long the worker waits after the library's reset before the identifier is
    // read again.
    static constexpr int RESET_WAIT_MS = 20000;
    // The interval used when the settings cannot tell it (the library's default).
    static constexpr int DEFAULT_RESET_INTERVAL_MS = 60000;

    // The virus page's state (mainpages.h MainScanStatus), or -1 without a virus page.
    using ScanStatusFunction = std::function<int()>;

    CAboutZulBox(IConfigInterface* config, SystemHooks* hooks, ScanStatusFunction scanStatus,
                 QWidget* parent = nullptr);
    ~CAboutZulBox() override;

    // The main window's about-box factory (MainWindowContext::aboutBoxFactory): a box
    // over the window's settings and hooks that asks the window's virus page.
    static QDialog* Create(const MainPageEnv& env);

    // IAboutBox
    void Set_Config_Interface_Handle(IConfigInterface* config) override;
    void Set_Virus_Version(const QString& version) override;

    // Reads the four addresses again; GetUuid the identifier.
    void setVersionInfor();
    void GetUuid();
    void Set_Reset_Wait_Ms(int milliseconds) { m_resetWaitMs = milliseconds; }
    bool Is_Resetting() const { return m_resetting; }

signals:
    void sigUpdateUuid();
    void sigPasswdIsRight(bool right);

public slots:
    void onResetUuidClicked();
    void onVerifyPasswd(QString password);
    void onTimerOut();
    void onUpdateUuid();
    void onIPCpyClic();
    void onMacCpyClic();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Center_Over(CInfoMessageBox& box);
    int Show_Box(int mode, const QString& text, const QString& title = QString());
    void Start_Reset();
    void onResetUuid();
    void Set_Link_Active(bool active);
    CSkinLabel* Add_Row(int captionId, const char* objectName, int y);
    static unsigned int ResetThreadProc(void* arg);
    void Reset_Uuid();

    IConfigInterface* m_config;
    SystemHooks* m_hooks;
    ScanStatusFunction m_scanStatus;
    int m_resetWaitMs = RESET_WAIT_MS;
    bool m_resetting = false;

    QLabel* m_productLabel = nullptr;
    QLabel* m_versionLabel = nullptr;
    CSkinLabel* m_serverLabel = nullptr;
    CSkinLabel* m_localIpLabel = nullptr;
    CSkinLabel* m_macLabel = nullptr;
    CSkinLabel* m_phoneLabel = nullptr;
    CSkinLabel* m_uuidLabel = nullptr;
    CLblBtnPair* m_copyIp = nullptr;
    CLblBtnPair* m_copyMac = nullptr;
    CLblBtnPair* m_resetLink = nullptr;
    CCommonButton* m_confirmButton = nullptr;
    QTimer* m_intervalTimer = nullptr;
    QString m_virusVersion;
    int m_captionWidth = 0;

    std::unique_ptr<KY::Thread> m_resetThread;
    std::atomic<bool> m_quitting{false};
    std::mutex m_wakeLock;
    std::condition_variable m_wake;
};
