// The system settings page (side-bar page 400): a tab per category of the page
// description ("linux_systemsetting.xml" of the language folder) that its show flag
// lets through, each a CSystemSettingSubitem. Built on the first visit (Init_Page);
// every visit, tab change and server refresh reads the shown tab again.
//
// Made by the window's page factory (client/zul_main/main.cpp). Every setting
// written is reported with sigConfigChanged, so the window follows compatibility mode
// and the real-time monitor follows its switches at once.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include "client/config_interface/config_define.h"
#include "client/skinmainwindow/mainpages.h"
#include "client/widgets/settingcommon/settingguard.h"
#include "client/widgets/systemsetting/settingworkers.h"

class CSystemSettingSubitem;
class IConfigInterface;
class STabBar;
class SystemHooks;

class SystemSettingWidget : public QWidget, public ISystemSettingPage {
    Q_OBJECT

public:
    static constexpr int PAGE_WIDTH = 674;
    static constexpr int PAGE_HEIGHT = 530;

    // descriptionFile: empty for "linux_systemsetting.xml" of the language folder.
    SystemSettingWidget(SystemHooks* hooks, IConfigInterface* config, QWidget* parent = nullptr,
                        const QString& descriptionFile = QString());
    ~SystemSettingWidget() override;

    void Set_Config_Interface_Handle(IConfigInterface* config) override;
    void Init_Page() override;
    void Refresh_Page() override;
    void Set_Realtime_Visible(bool visible) override;

    QList<CSystemSettingSubitem*> Category_Pages() const { return m_pages; }

    static const char* const TAB_BAR_NAME;

signals:
    void sigConfigChanged(__ENUM_CONFIG_INFO_INT__ id);

public slots:
    // Shows the category of that page type and reads it again; 0: the one shown.
    void onChangeTabPageClicked(int index) override;

private:
    // Which categories show, and builds their tabs.
    int initSysShow();
    CSystemSettingSubitem* Current_Category() const;

    QString m_descriptionFile;
    CSettingGuard m_guard;
    // Declared after the pages' owner (this widget) and joined in the destructor
    // before the pages go: no worker outlives the settings library.
    CSettingWorkers m_workers;
    STabBar* m_tabBar = nullptr;
    QList<CSystemSettingSubitem*> m_pages;
    bool m_initialised = false;
    bool m_realtimeVisible = true;
};
