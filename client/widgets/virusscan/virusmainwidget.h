// The virus page's home: the protection state, the last scan, untreated and handled
// threats, the four scan kinds, the tools (trust zone, quarantine, scan logs,
// vulnerabilities), and the definition and program versions. The numbers come from
// the settings library, read on the page's own worker thread.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "base_ui/dialogs/infomessagebox.h"
#include "client/widgets/virusscan/jobthread.h"
#include "client/widgets/virusscan/rebootnotice.h"
#include "client/widgets/virusscan/virushooks.h"

class QLabel;
class QPushButton;

// One of the four scan kinds: picture, name and what it checks; the whole card is
// the button.
class CScanCard : public QWidget {
    Q_OBJECT

public:
    CScanCard(int pictureId, int titleId, int textId, QWidget* parent = nullptr);
    QLabel* Title() const { return m_title; }
    QLabel* Text() const { return m_text; }

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* m_picture;
    QLabel* m_title;
    QLabel* m_text;
};

// A tool: picture and caption.
class CHomeToolButton : public QWidget {
    Q_OBJECT

public:
    CHomeToolButton(int pictureId, const QString& caption, QWidget* parent = nullptr);
    void Set_Caption(const QString& caption);
    QLabel* Caption() const { return m_caption; }

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QLabel* m_picture;
    QLabel* m_caption;
};

class VirusMainWidget : public QWidget {
    Q_OBJECT

public:
    explicit VirusMainWidget(const VirusPageContext& context, QWidget* parent = nullptr);
    ~VirusMainWidget() override;

    // Reads the unfixed vulnerabilities, the versions and the threat counts.
    void Set_Config_Interface_Handle(IConfigInterface* config);
    // The home view again: counts and the last scan time.
    void Update_Page_Show();
    // Seconds since 1970 of the last scan; 0: none yet.
    void Set_Scan_Time_State(qint64 time);
    // Reads the virus definition version again.
    void Get_Virus_Version();
    // Tells the user why a scan did not start (codes of VirusScanWidget::Is_Scan_Ready).
    void Scan_NoReady_Msg(int code);
    // Closes an open chooser (a forwarded scan takes over).
    void Close_File_Browser();
    bool Is_Choosing() const { return m_choosing; }

    int Undealt() const { return m_undealt; }
    int Dealt() const { return m_dealt; }
    int Unfix_Vul() const { return m_unfixVul; }
    QString Virus_Version_Shown() const { return m_lastVersion; }
    CInfoMessageBox* Start_Failure_Box() const { return m_failureBox.data(); }
    CRebootNotice* Reboot_Notice() const { return m_rebootNotice.data(); }
    CJobThread& Worker() { return m_worker; }
    QLabel* State_Title() const { return m_stateTitle; }
    QLabel* Last_Scan_Label() const { return m_lastScan; }
    QLabel* Undealt_Label() const { return m_undealtLabel; }
    QLabel* Dealt_Label() const { return m_dealtLabel; }
    QPushButton* Undealt_Link() const { return m_undealtLink; }
    QLabel* Version_Label() const { return m_versionLabel; }
    QLabel* App_Version_Label() const { return m_appVersionLabel; }
    CScanCard* Card(int kind) const;
    CHomeToolButton* Vul_Button() const { return m_vulButton; }

signals:
    void sigSetUnfixVulNum(int count);
    void sigSetVirusVersion(QString version);
    void sigScanWidget(int type, QStringList paths);
    void sigSetUndealBugNum();
    void sigRestart();
    // Read on the worker: untreated and handled threats.
    void sigThreatCounts(int undealt, int dealt);
    void sigAppVersion(QString version);

public slots:
    void Set_Undeal_Bug_Num();
    void onInsulateBtnClicked();
    void onKillLogBtnClicked();
    void onTrustZoneBtnClicked();
    void onUnDealVulNumClicked();
    void onAllScanBtnClicked();
    void onSpecifyScanBtnClicked();
    void onQuickScanBtnClicked();
    void onMacroVirusScanBtnClicked();
    void slt_restartWidget();
    void slt_setVirusVersion(QString version);
    void slt_UndealClick();
    void slt_setUnfixVulNum(int count);
    void slt_rebootSystem();

private:
    void Build_Widgets();
    void Show_State();
    void onThreatCounts(int undealt, int dealt);
    void Start_Program(const char* log, const QString& name);

    VirusPageContext m_context;
    IConfigInterface* m_config = nullptr;
    CJobThread m_worker;
    QString m_lastVersion;
    int m_undealt = 0;
    int m_dealt = 0;
    int m_unfixVul = 0;
    bool m_countsKnown = false;
    bool m_choosing = false;

    QLabel* m_stateIcon;
    QLabel* m_stateTitle;
    QLabel* m_lastScan;
    QLabel* m_undealtLabel;
    QPushButton* m_undealtLink;
    QLabel* m_dealtLabel;
    QList<CScanCard*> m_cards;
    CHomeToolButton* m_trustButton;
    CHomeToolButton* m_quarantineButton;
    CHomeToolButton* m_logButton;
    CHomeToolButton* m_vulButton;
    QLabel* m_versionLabel;
    QLabel* m_appVersionLabel;
    QPointer<CInfoMessageBox> m_failureBox;
    QPointer<CRebootNotice> m_rebootNotice;
};
