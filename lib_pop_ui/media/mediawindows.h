// Removable-media notices: a medium was inserted ("medium_notify"), a medium must
// be registered ("medium_register", the form), a registration warning
// ("medium_regist_warning"). Each answers for its one notice.
#pragma once

#include <QList>

#include "lib_pop_ui/commonpop/popmessage.h"
#include "lib_pop_ui/commonpop/popwindowbase.h"

class QLabel;
class QLineEdit;

class MediaNotify : public CPopWindowBase {
    Q_OBJECT

public:
    MediaNotify(const pop_media_notify_info& info, ReplySender sender, int closeCountdown,
                QWidget* parent = nullptr);

    CCommonButton* Ok_Button() const { return m_ok; }
    // The icon of each line, in order (null where a line has none).
    QList<QLabel*> Line_Icons() const { return m_icons; }

public slots:
    void onCloseClicked();
    void onOkBtnClicked();
    // The line's icon: answers with its code, the window stays.
    void onIconBtnClicked(int line);

protected:
    void onCloseControl() override { onCloseClicked(); }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // "0", "button_click_id", "icon_click_id" (with the line).
    void SendMsg(const char* key, int line = -1);

    pop_media_notify_info m_info;
    CCommonButton* m_ok = nullptr;
    QList<QLabel*> m_icons;
};

class MediaRegister : public CPopWindowBase {
    Q_OBJECT

public:
    MediaRegister(const pop_media_register_info& info, ReplySender sender, int closeCountdown,
                  QWidget* parent = nullptr);

    QList<QLineEdit*> Fields() const { return m_fields; }
    QList<QLabel*> Hints() const { return m_hints; }
    CCommonButton* Left_Button() const { return m_left; }
    CCommonButton* Register_Button() const { return m_register; }

    // Shown: the first free field takes the keyboard.
    void Start();

public slots:
    void onCloseClicked();
    void onRightClicked();
    void onLeftClicked();

protected:
    void onCloseControl() override { onCloseClicked(); }

private:
    void SendMsg(const char* key);

    pop_media_register_info m_info;
    QList<QLineEdit*> m_fields;
    QList<QLabel*> m_hints;  // under the first two fields
    CCommonButton* m_left = nullptr;
    CCommonButton* m_register = nullptr;
};

class MediaRegisterWarn : public CPopWindowBase {
    Q_OBJECT

public:
    MediaRegisterWarn(const pop_register_warn_info& info, ReplySender sender, int closeCountdown,
                      QWidget* parent = nullptr);

    CCommonButton* Button() const { return m_button; }

public slots:
    void onCloseClicked();
    void onBtnClicked();

protected:
    void onCloseControl() override { onCloseClicked(); }

private:
    void SendMsg(const char* key);

    pop_register_warn_info m_info;
    CCommonButton* m_button = nullptr;
};
