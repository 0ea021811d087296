// The program's one modal box: information (mode 0 "notice", mode 1 "confirm") and
// the administrator password prompt (mode 2). Frameless, painted by itself, with
// its texts, pictures, colours and offsets from the string and picture pools.
//
// The prompt does not check the password: confirming emits sigPasswdString with the
// typed text; the owner checks it and answers synchronously through
// onPasswdIsRight(bool) — true accepts the box, false shows the error line and the
// prompt stays open for another try.
//
// exec() answers at once when a test answer is queued (CModalTestSeam).
#pragma once

#include <QString>

#include "base_ui/dialogs/skindialog.h"

class QLabel;
class QLineEdit;
class QTimer;
class CCommonButton;
class CSkinLabel;

class CInfoMessageBox : public CSkinDialog {
    Q_OBJECT

public:
    enum Mode { MODE_NOTICE = 0, MODE_CONFIRM = 1, MODE_PASSWORD = 2 };

    CInfoMessageBox(int mode, const QString& text, const QString& detail = QString(),
                    QWidget* parent = nullptr);
    ~CInfoMessageBox() override;

    void Set_Title_Text(const QString& text);
    void Set_Content_Center(bool center);
    void Set_Confirm_Button(const QString& text, bool visible);
    void Set_Cancel_Button(const QString& text, bool visible);
    void Hide_Cancel_Button();
    void Keep_Cancel_Only();
    // 0 to 3: pictures 5010, 5009, 5008, 5011; anything else 5008.
    void Set_Icon_Kind(int kind);
    void Set_User_Icon();
    void Set_Texts(const QString& text, const QString& detail);
    // The main text followed by the file's name and its folder, each cut to fit.
    void Set_File_Text(const QString& path);
    // The result of the title-bar close button (0, rejected, at first).
    void Set_Close_Code(int code);
    int Close_Code() const { return m_closeCode; }
    // Closes the box, rejected, on the tick that finds 0: seconds + 1 after the start.
    void Start_Countdown(int seconds);
    int Countdown() const { return m_countdown; }
    void Move_To_Center(QWidget* widget);

    int exec() override;

    int Mode() const { return m_mode; }
    QLabel* Title_Label() const { return m_titleLabel; }
    CSkinLabel* Content_Label() const { return m_contentLabel; }
    QLabel* Detail_Label() const { return m_detailLabel; }
    QLabel* Icon_Label() const { return m_iconLabel; }
    QLabel* Prompt_Label() const { return m_promptLabel; }
    QLabel* Error_Label() const { return m_errorLabel; }
    QLineEdit* Passwd_Edit() const { return m_lineEdit; }
    CCommonButton* Confirm_Button() const { return m_confirmButton; }
    CCommonButton* Cancel_Button() const { return m_cancelButton; }
    CCommonButton* Close_Button() const { return m_closeButton; }

signals:
    void sigPasswdString(const QString& password);

public slots:
    void onPasswdDoneClicked();
    void onPasswdIsRight(bool right);
    void Slot_Timer_Close();
    void onBtlCloseClicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Init_Frame();
    void Init_Close_Button();
    void Init_Title(int textId);
    void Init_Buttons();
    void Init_Info_Box(const QString& text, const QString& detail);
    void Init_Passwd_Box(const QString& text);
    void Place_Content(const QString& text, const QString& detail);
    void Place_Buttons();
    void Show_Icon(int pictureId);
    int Content_Bottom_Limit() const;

    QString m_mainText;
    QLabel* m_titleLabel = nullptr;
    CSkinLabel* m_contentLabel = nullptr;
    CCommonButton* m_cancelButton = nullptr;
    CCommonButton* m_confirmButton = nullptr;
    QLabel* m_errorLabel = nullptr;
    QLabel* m_iconLabel = nullptr;
    QLabel* m_detailLabel = nullptr;
    QLabel* m_promptLabel = nullptr;
    QLineEdit* m_lineEdit = nullptr;
    QTimer* m_countdownTimer = nullptr;
    int m_countdown = 0;
    int m_closeCode = 0;
    CCommonButton* m_closeButton = nullptr;
    int m_mode;
};
