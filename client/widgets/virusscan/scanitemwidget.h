// The scan page's middle: the strip of scan items (one label per item the adapter
// named for this scan kind, the one being scanned animated) and, once the first
// threat is found, the threat list that slides in while the strip shrinks to a row.
// The first-threat animation holds the adapter's reports (the page waits for
// sig_AnimationFinish); a 900 ms timer ends it should the animations not report.
#pragma once

#include <QLabel>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

#include "client/scan_interface/scan_interface.h"

class QParallelAnimationGroup;
class QTimer;
class CCustomizeGifLabel;
class CScanVirusListWidget;
class CSwitchPageBtn;
class CThreatBook;

// One item: its picture and name; normal, being scanned (animated) or done.
class CScanItemLabel : public QLabel {
    Q_OBJECT

public:
    enum State { STATE_NORMAL = 0, STATE_SCAN = 1, STATE_SAFE = 2 };

    CScanItemLabel(const QString& key, const QString& shown, const QString& picture,
                   QWidget* parent = nullptr);

    const QString& Key() const { return m_key; }
    int State() const { return m_state; }
    void Set_State(int state);
    // Full: picture over the name; compact: a small picture beside it.
    void Set_Compact(bool compact);
    bool Is_Compact() const { return m_compact; }
    static QSize Full_Size();
    static QSize Compact_Size();

signals:
    void sig_LabelAnimationFinish();

public slots:
    // Moves to `target` over 500 ms; reports the end.
    void Set_Move_Animation(const QRect& target);
    void Set_Scan_State();
    void onResizeWindow();
    void Slt_Change_State();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Place_Parts();

    QString m_key;
    QLabel* m_picture;
    QLabel* m_name;
    CCustomizeGifLabel* m_busy;
    QString m_picturePath;
    QPixmap m_fullPixmap;
    QPixmap m_compactPixmap;
    int m_state = STATE_NORMAL;
    bool m_compact = false;
};

// The strip: as many labels as fit, paged with previous and next when there are more.
class CShowToolsWidget : public QWidget {
    Q_OBJECT

public:
    explicit CShowToolsWidget(QWidget* parent = nullptr);

    void Set_Labels(const QList<CScanItemLabel*>& labels);
    const QList<CScanItemLabel*>& Labels() const { return m_labels; }
    // Lays the labels out for the widget's size (full or compact).
    void Change_Tools_Window(bool compact);
    // Pages so that this label is visible.
    void Show_Label(CScanItemLabel* label);
    // Where each label goes when the strip is laid out compact at `size`.
    QList<QRect> Compact_Geometry(const QSize& size) const;
    int First_Shown() const { return m_first; }
    int Per_Page() const { return m_perPage; }

public slots:
    void onPrevClicked();
    void onNextClicked();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<QRect> Layout(const QSize& size, bool compact, int first, int* perPage) const;

    QList<CScanItemLabel*> m_labels;
    CSwitchPageBtn* m_prev;
    CSwitchPageBtn* m_next;
    int m_first = 0;
    int m_perPage = 0;
    int m_ToolWidth = 0;
    bool m_compact = false;
};

class CScanItemWidget : public QWidget {
    Q_OBJECT

public:
    CScanItemWidget(CThreatBook* book, QWidget* parent = nullptr);
    ~CScanItemWidget() override;

    // Builds the strip from the adapter's items (names matched against the scan-item
    // pool); false (logged) without the pool or without any item it knows.
    bool Init_Scan_Item_Show(const std::vector<ScanItem>& items);
    // Every label before the named one is done; the named one is being scanned.
    void Set_Item_Start(const QString& name);
    // All items done (the scan ended).
    void Set_All_Done();
    // The first threat: shrink the strip and bring in the list.
    void Set_Virus_Change();
    // Back to the strip alone (a new scan).
    void Reset();

    bool Is_List_Shown() const { return m_listShown; }
    CScanVirusListWidget* Virus_List() const { return m_list; }
    CShowToolsWidget* Tools() const { return m_tools; }
    QList<CScanItemLabel*> Labels() const;

signals:
    void sigTrustBtnClicked(int index);
    void sigFinishedDeal();
    void sig_AnimationFinish();

public slots:
    void resizeWindow();
    void slt_finishTakeVirus();
    void slt_setAutoState();
    void slt_scanAnimationFinish();
    void slt_scanAnimationTimerout();
    void slt_scanLabelAniFinish();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Place_Final();
    QRect Strip_Full_Rect() const;
    QRect Strip_Compact_Rect() const;
    QRect List_Rect() const;
    void Finish_Once();

    CShowToolsWidget* m_tools;
    CScanVirusListWidget* m_list;
    QPointer<QParallelAnimationGroup> m_group;
    QTimer* m_safetyTimer;
    int m_labelsPending = 0;
    bool m_labelAnimationDone = true;
    bool m_moveAnimationDone = true;
    bool m_finishEmitted = true;
    bool m_forced = false;
    bool m_autoState = false;
    bool m_listShown = false;
};

// The standard / high-speed switch: two buttons, one of them on.
class CSingleModeBtn : public QLabel {
    Q_OBJECT

public:
    explicit CSingleModeBtn(const QString& text, QWidget* parent = nullptr);
    void Set_On(bool on);
    bool Is_On() const { return m_on; }

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_on = false;
};

class CModeSelectBtn : public QWidget {
    Q_OBJECT

public:
    explicit CModeSelectBtn(QWidget* parent = nullptr);
    // Shows the mode without emitting.
    void Set_High(bool high);
    bool Is_High() const;
    CSingleModeBtn* Normal_Button() const { return m_normal; }
    CSingleModeBtn* High_Button() const { return m_high; }

signals:
    void sig_highBtnClicked(bool high);

public slots:
    void slt_highButClicked();
    void slt_normButClicked();

private:
    QLabel* m_caption;
    CSingleModeBtn* m_normal;
    CSingleModeBtn* m_high;
};
