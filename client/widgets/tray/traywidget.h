// The notification-area icon and its panel: a menu of three widget actions (the
// protected-days counter, the shortcut rows, the quit label). Clicks on the icon
// itself are the main window's business (it connects activated()).
#pragma once

#include <QMenu>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QWidget>

#include "client/config_interface/config_define.h"

class QLabel;
class QVBoxLayout;
class QWidgetAction;
class CSwitchButton;
class CTrayStyleButton;
class IConfigInterface;
class SystemHooks;

class CTrayWidget : public QSystemTrayIcon {
    Q_OBJECT

public:
    static constexpr int PANEL_WIDTH = 152;
    static constexpr int PANEL_HEIGHT = 212;
    static constexpr int ROW_HEIGHT = 30;

    explicit CTrayWidget(QObject* parent = nullptr);
    ~CTrayWidget() override;

    // Not owned.
    void Set_Config_Interface_Handle(IConfigInterface* config);
    IConfigInterface* Get_Config_Interface_Handle() const { return m_config; }
    // Where the update row starts the updater. Not owned.
    void Set_System_Hooks(SystemHooks* hooks) { m_hooks = hooks; }
    // Refreshes what the panel shows before it opens.
    void Update_Config_Setting();
    // The integer setting, or -1 (logged) when it cannot be read.
    int Get_Config_State(__ENUM_CONFIG_INFO_INT__ id);
    void Set_Config_State(__ENUM_CONFIG_INFO_INT__ id, int value);

    // Whole days since the install time (negative spans count as 0); a year or more
    // is shown in years. unitTextId is 919 (days) or 923 (years).
    static void Compute_Day_Count(qint64 installTime, qint64 now, QString& count, int& unitTextId);

    // What the panel is made of, for the main window's tests and the screens.
    QMenu* Panel() const { return m_menu.data(); }
    QWidget* Top_Widget() const { return m_topWidget; }
    QWidget* Middle_Widget() const { return m_middleWidget; }
    QWidget* Bottom_Widget() const { return m_bottomWidget; }
    QLabel* Day_Count_Label() const { return m_dayCountLabel; }
    QLabel* Day_Unit_Label() const { return m_dayUnitLabel; }
    QLabel* Title_Label() const { return m_titleLabel; }
    QLabel* Quit_Label() const { return m_quitLabel; }
    QWidget* Realtime_Row() const { return m_rtRow; }
    QList<CTrayStyleButton*> Buttons() const { return m_buttons; }

signals:
    void scanVirusClicked();
    void sysSettingClicked();
    void openWindowClicked();
    void RtSwitchChanged(bool on);
    void sigPasswdIsRight(bool right);
    void sigAppQuit();
    void sigSetConfigInterface();

public slots:
    void onQuitBtnClicked();
    // Declared for the password handshake; the panel has nothing that asks for it.
    void onVerifyPasswd(QString password);
    void onConfigInterfaceReady();
    void onUpdate();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Init_Action();
    bool Init_TopWidget_Action();
    bool Init_MiddleWidget_Action();
    bool Init_BottomWidget_Action();
    void Init_config_Setting();
    // Sizes the top row's labels to their texts; once per change, while shown.
    void Fit_Top_Row();
    // The rows' icons and the real-time switch, read once the panel opens.
    void Show_Pictures();
    void Show_Realtime_Picture();
    void Update_Realtime_State();

    IConfigInterface* m_config = nullptr;
    SystemHooks* m_hooks = nullptr;
    // Guarded: whoever shows the panel on its own may delete it first.
    QPointer<QMenu> m_menu;
    QWidget* m_topWidget = nullptr;
    QWidget* m_middleWidget = nullptr;
    QWidget* m_bottomWidget = nullptr;
    QWidgetAction* m_topAction = nullptr;
    QWidgetAction* m_middleAction = nullptr;
    QWidgetAction* m_bottomAction = nullptr;
    QLabel* m_titleLabel = nullptr;
    QLabel* m_dayCountLabel = nullptr;
    QLabel* m_dayUnitLabel = nullptr;
    bool m_topFitted = false;
    QVBoxLayout* m_middleLayout = nullptr;
    QPointer<QWidget> m_rtRow;
    CSwitchButton* m_rtSwitch = nullptr;
    QLabel* m_bottomLabel = nullptr;
    QLabel* m_quitLabel = nullptr;
    QList<CTrayStyleButton*> m_buttons;
    QStringList m_buttonIcons;
    bool m_picturesShown = false;
    // The state the real-time row stands for, and the one its picture shows (-1: none).
    bool m_realtimeOn = true;
    int m_realtimePictured = -1;
};
