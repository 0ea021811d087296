// The frame of the windows that list notices of one type and answer for all of
// them at once (the common notice window and the vulnerability-fix window): the
// caption, the icon and headline on the band ("#" in the headline becomes the
// number of notices), a sub-headline, a check box, up to three buttons with their
// countdowns, and the window-level reply.
#pragma once

#include <QList>
#include <QString>

#include "lib_pop_ui/commonpop/popmessage.h"
#include "lib_pop_ui/commonpop/popwindowbase.h"

class QCheckBox;
class QLabel;
class CCommonButton;
class CSkinLabel;

class CPopNoticeWindow : public CPopWindowBase {
    Q_OBJECT

public:
    static constexpr int WIDTH = 336;
    static constexpr int HEIGHT = 440;
    static constexpr int LIST_TOP = 140;

    // The headline of first_title for `count` notices.
    static QString Headline_Text(const QString& firstTitle, int count);

    int Notice_Count() const { return Heads(); }
    bool Check_Flag() const { return m_checkFlag; }

    QLabel* Icon_Label() const { return m_icon; }
    QLabel* Headline_Label() const;
    QLabel* Sub_Headline_Label() const { return m_subHeadline; }
    QCheckBox* Check_Box() const { return m_checkBox; }
    CCommonButton* Left_Button() const { return m_left; }
    CCommonButton* Right_Button() const { return m_right; }
    CCommonButton* Middle_Button() const { return m_middle; }

public slots:
    void onWindowCloseBtnClicked();
    void onLeftBtnClicked();
    void onMiddleBtnClicked();
    void onRightBtnClicked();
    void onCheckBoxClicked(bool checked);

protected:
    // `logName` names the window in its log lines ("pop widget", "dazovivov widget").
    CPopNoticeWindow(const pop_notice_head& first, ReplySender sender, int closeCountdown,
                     const char* logName, QWidget* parent);

    virtual int Heads() const = 0;
    virtual const pop_notice_head& Head(int index) const = 0;

    // After a notice was added: caption, icon, headline and sub-headline from it,
    // its button times restarted, the check box cleared.
    void Refresh_From(const pop_notice_head& head);
    // The headline again (after an entry went).
    void Refresh_Headline();
    // The bottom of the room between the band and the check box or buttons.
    int List_Bottom() const { return m_listBottom; }
    // The reply about every notice listed, for a window button's key ("" for the
    // close control and the automatic close).
    void Send_Window_Reply(const char* key);

    void onCloseControl() override { onWindowCloseBtnClicked(); }

private:
    void Build(const pop_notice_head& first);
    void Press(const char* key);

    const char* m_logName;
    QString m_firstTitle;
    QLabel* m_icon = nullptr;
    CSkinLabel* m_headline = nullptr;
    QLabel* m_subHeadline = nullptr;
    QCheckBox* m_checkBox = nullptr;
    CCommonButton* m_left = nullptr;
    CCommonButton* m_right = nullptr;
    CCommonButton* m_middle = nullptr;
    int m_listBottom = HEIGHT;
    bool m_checkFlag = false;
};
