// The virus page of the main window: one of its three pages shown at a time (home,
// scan, result), and the entry points through which the window and forwarded
// commands start scans.
#pragma once

#include <QStringList>
#include <QWidget>

#include "client/skinmainwindow/mainpages.h"
#include "client/widgets/virusscan/jobthread.h"
#include "client/widgets/virusscan/virushooks.h"
#include "client/widgets/virusscan/virusscantypes.h"

// Forward declarations of the three pages this widget owns.
class VirusMainWidget;
class VirusScanWidget;
class VirusDoneWidget;

// The main window drives the page through IVirusKillPage. Its forwarded scan commands arrive
// through the Ipc_ entry points.
class VirusKillWidget : public QWidget, public IVirusKillPage {
    Q_OBJECT

public:
    // Used by Show_Page and m_pageIndex to choose the single visible page.
    enum { PAGE_HOME = 0, PAGE_SCAN = 1, PAGE_RESULT = 2 };

    explicit VirusKillWidget(const VirusPageContext& context, QWidget* parent = nullptr);
    ~VirusKillWidget() override;

    // IVirusKillPage
    void Set_Config_Interface_Handle(IConfigInterface* config) override;
    void Load_Scan_Sdk() override;
    void Update_Page_Show() override;
    int Get_Widget_Status() override;
    void Force_Quit_Scan_Deal() override;
    bool Is_Scan_Condition(bool serverScan) override;
    void Set_Server_Scan(bool serverScan) override;
    void Ipc_Call_Custom_Scan(int scanType, const QString& paths) override;
    void Ipc_Call_Custom_Scan_File(int scanType, const QString& listFile) override;
    void Get_Virus_Version() override;
    void Update_Unfix_Vul(int count) override;

    int Current_Page() const { return m_pageIndex; }
    VirusMainWidget* Home_Page() const { return m_home; }
    VirusScanWidget* Scan_Page() const { return m_scan; }
    VirusDoneWidget* Result_Page() const { return m_done; }
    bool Is_Reading_List() const { return m_readingList; }
    CJobThread& List_Reader() { return m_listReader; }

signals:
    void sigSetVirusVersion(QString version);

public slots:
    void slt_startScan(int type, QStringList paths);
    void slt_startDone(ResultWidgetStruct result);
    void slt_startMain();
    void slt_startRefused(int code, bool server);

private:
    void Show_Page(int index);

    // A copy of the context the page was built with. Set_Config_Interface_Handle replaces its
    // config.
    VirusPageContext m_context;
    VirusMainWidget* m_home;
    VirusScanWidget* m_scan;
    VirusDoneWidget* m_done;
    // Starts at home, matching the pages hidden in the constructor.
    int m_pageIndex = PAGE_HOME;
    // The thread that reads scan list files.
    CJobThread m_listReader;
    // True from posting a list read until its queued outcome runs. Is_Scan_Condition refuses every
    // scan while it is set.
    bool m_readingList = false;
};
