// The real-time protection page (side-bar page 200): one tab per category of the
// page description whose name is one of the three category names of the string pool
// (file, system, network protection), each a CRealTimeProSubWiget of switch rows, and
// the button that opens the records of threats handled without asking.
//
// Made by the window's page factory (client/zul_main/main.cpp); the window hands it
// the settings interface and calls onChangeTabPageClicked(0) whenever the page is
// shown or the server asks for a refresh. Every switch written is reported with
// sigConfigChanged, so the window can start or stop the real-time monitor.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include "client/config_interface/config_define.h"
#include "client/skinmainwindow/mainpages.h"
#include "client/widgets/settingcommon/settingguard.h"

class CRealTimeProSubWiget;
class IConfigInterface;
class QPushButton;
class STabBar;
class SystemHooks;

class RealtimeProtectWidget : public QWidget, public IRealtimeProtectPage {
    Q_OBJECT

public:
    static constexpr int PAGE_WIDTH = 674;
    static constexpr int PAGE_HEIGHT = 530;

    // descriptionFile: empty for "linux_realtimepro.xml" of the language folder.
    RealtimeProtectWidget(SystemHooks* hooks, IConfigInterface* config, QWidget* parent = nullptr,
                          const QString& descriptionFile = QString());

    void Set_Config_Interface_Handle(IConfigInterface* config) override;

    // The category pages, in tab order.
    QList<CRealTimeProSubWiget*> Category_Pages() const { return m_pages; }
    CRealTimeProSubWiget* Current_Category() const;

    static const char* const TAB_BAR_NAME;
    static const char* const RECORD_BUTTON_NAME;

signals:
    void sigConfigChanged(__ENUM_CONFIG_INFO_INT__ id);

public slots:
    // Shows the category of that page type and reads it again; 0: the one shown.
    void onChangeTabPageClicked(int index) override;
    void onAutoInterceptListClicked();

private:
    void Build(const QString& descriptionFile);

    CSettingGuard m_guard;
    STabBar* m_tabBar = nullptr;
    QPushButton* m_recordButton = nullptr;
    QList<CRealTimeProSubWiget*> m_pages;
};
