// The management server switch: the user enters an IPv4 address (four-part editor)
// or an IPv6 address, and a port; the dialog first has the settings library try a
// TCP connection to it, then switch to it. Both steps run on worker threads, each
// with its own copy of the address, so the dialog stays responsive; the inputs are
// locked while one runs. Closing the dialog drops whatever is still running: a test
// that ends after the close switches nothing. On success the dialog reports the new
// address and closes itself a second later.
#pragma once

#include <QString>

#include "base_ui/dialogs/skindialog.h"

class CCommonButton;
class CSettingGuard;
class CSettingWorkers;
class IConfigInterface;
class IpAddrEdit;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QTabBar;

class CServerIpSwitchWidget : public CSkinDialog {
    Q_OBJECT

public:
    enum AddressType { TYPE_IPV4 = 0, TYPE_IPV6 = 1 };
    // The status line's states (its "state" property, for the style sheet and tests).
    enum Status { STATUS_IDLE, STATUS_TESTING, STATUS_SWITCHING, STATUS_FAILED, STATUS_DONE };

    // guard: runs the boxes and holds the settings interface; workers: the page's
    // threads (they outlive the dialog).
    CServerIpSwitchWidget(CSettingGuard* guard, CSettingWorkers* workers,
                          QWidget* parent = nullptr);
    ~CServerIpSwitchWidget() override;

    // Fills the fields from a stored "host:port".
    void Set_Current_Address(const QString& stored);

    Status Current_Status() const { return m_status; }
    bool Is_Busy() const { return m_status == STATUS_TESTING || m_status == STATUS_SWITCHING; }
    QString Composed_Address() const { return m_address; }

    // Object names (style sheet and tests).
    static const char* const TYPE_TABS_NAME;
    static const char* const IPV4_EDIT_NAME;
    static const char* const IPV6_EDIT_NAME;
    static const char* const PORT_EDIT_NAME;
    static const char* const STATUS_NAME;
    static const char* const CONFIRM_NAME;

signals:
    void sigNetworkConnectResult(bool ok);
    void sigServerSwitchResult(bool ok);
    void sigServerIpSwitchResult(QString address);

public slots:
    void onBtnCloseClicked();
    void onBtnConfirmSwitchClicked();
    void onShowNetworkConnectResult(bool ok);
    void onShowServerSwitchResult(bool ok);
    void onChangeIPTypeClicked(int type);

private:
    void Set_Status(Status status, int textId);
    void Set_Inputs_Enabled(bool enabled);
    // Runs `step` (the test or the switch of `address`) on a worker; its answer comes
    // back to `done` on this thread, unless the dialog is gone by then.
    bool Start_Step(bool test);

    CSettingGuard* m_guard;
    CSettingWorkers* m_workers;
    QTabBar* m_typeTabs = nullptr;
    QStackedWidget* m_addressStack = nullptr;
    IpAddrEdit* m_ipv4Edit = nullptr;
    QLineEdit* m_ipv6Edit = nullptr;
    QLineEdit* m_portEdit = nullptr;
    QLabel* m_statusLabel = nullptr;
    CCommonButton* m_confirmButton = nullptr;
    CCommonButton* m_cancelButton = nullptr;
    CCommonButton* m_closeButton = nullptr;
    QString m_address;
    Status m_status = STATUS_IDLE;
};
