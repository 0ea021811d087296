// The result page: how the scan that just ended went (time, files, threats handled,
// left and trusted, files that could not be scanned and why), whether results are
// uploaded, and back to the home page.
#pragma once

#include <QWidget>

#include "client/widgets/virusscan/virusscantypes.h"

class QCheckBox;
class QLabel;
class QTimer;
class CCommonButton;
class CCustomizeGifLabel;
class CSkinLabel;
class IConfigInterface;
class SystemHooks;

class VirusDoneWidget : public QWidget {
    Q_OBJECT

public:
    // `hooks` runs the list of files not scanned; required, not owned.
    explicit VirusDoneWidget(SystemHooks* hooks, QWidget* parent = nullptr);
    ~VirusDoneWidget() override;

    void Set_Config_Interface_Handle(IConfigInterface* config) { m_config = config; }
    void onDealDoneWidgetShow(const ResultWidgetStruct& result);
    // The upload box from ENUM_CONFIG_SCAN_UPLOAD, and back.
    void Get_Check_State();
    void Set_Check_State();

    QLabel* State_Label() const { return m_state; }
    QLabel* Title_Label() const { return m_title; }
    QLabel* Time_Label() const { return m_time; }
    QLabel* Files_Label() const { return m_files; }
    QLabel* Dealt_Label() const { return m_dealt; }
    QLabel* Undealt_Label() const { return m_undealt; }
    QLabel* Trusted_Label() const { return m_trusted; }
    QCheckBox* Upload_Box() const { return m_upload; }
    CCommonButton* Done_Button() const { return m_done; }
    CCustomizeGifLabel* Picture() const { return m_picture; }
    const ResultWidgetStruct& Result() const { return m_result; }

signals:
    void sigMainWidget();

public slots:
    void onDealDoneClicked();
    void onShowNotScanned();

private:
    void Place();

    SystemHooks* m_hooks;
    IConfigInterface* m_config = nullptr;
    ResultWidgetStruct m_result;
    CCustomizeGifLabel* m_picture;
    QTimer* m_pictureTimer;
    QLabel* m_title;
    QLabel* m_state;
    QLabel* m_time;
    QLabel* m_files;
    QLabel* m_dealt;
    QLabel* m_undealt;
    QLabel* m_trusted;
    QLabel* m_notScanned;
    CSkinLabel* m_notScannedLink;
    QCheckBox* m_upload;
    CCommonButton* m_done;
};
