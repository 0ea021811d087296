// The push button of every dialog and notice window: one frame of a picture strip
// chosen by the button's state, with its caption drawn over it. It can count down in
// its caption and report when the count has run out (buttons that press themselves).
//
// Frames of a strip of N frames of width w, by state:
//   normal, released      frame 0
//   hover, emphasised     frame 1
//   pressed               frame 2 (frame 1 when N == 2)
//   disabled              frame 3 when N == 4, else frame 2
// A frame beyond the strip falls back to its last frame, so short strips still show
// something. Without a picture the button paints a plain placeholder per state.
#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QWidget>

class QTimer;

class CCommonButton : public QWidget {
    Q_OBJECT

public:
    enum State {
        STATE_NORMAL = 0,
        STATE_PRESSED = 1,
        STATE_RELEASED = 2,
        STATE_HOVER = 3,
        STATE_DISABLED = 5,
        STATE_EMPHASISED = 6,
    };

    // An empty path leaves the strip empty (the placeholder is painted). A frame count
    // below 1 is refused and taken as 1.
    explicit CCommonButton(const QString& picturePath = QString(), int frameCount = 4,
                           QWidget* parent = nullptr);
    ~CCommonButton() override;

    // Separate pictures per state instead of a strip; empty paths are skipped. The
    // widget takes the size of the last picture loaded.
    void setPixmaps(const QString& normal, const QString& hover, const QString& pressed,
                    const QString& disabled);

    void setText(const QString& text);
    QString text() const { return m_text; }
    void setTextColor(const QColor& color);
    QColor textColor() const { return m_textColor; }
    void setFont(const QFont& font);
    QFont font() const { return m_font; }

    void setDisabledState(bool disabled);
    bool isDisabledState() const { return m_state == STATE_DISABLED; }

    // For owners that mark a button themselves (emphasised), and for showing states.
    void setState(int state);
    int state() const { return m_state; }

    // Counts down from `seconds` in the caption: "<caption>(Ns)", then signalTimerend().
    void setBtnTimeOut(int seconds, const QString& caption);
    int countdownSeconds() const { return m_seconds; }
    // Holds a running countdown where it is (caption and seconds kept), and lets it
    // go on from there.
    void pauseBtnTimeOut();
    void resumeBtnTimeOut();
    // Stops it for good.
    void stopBtnTimeOut();
    bool isCountingDown() const;

    int frameCount() const { return m_frameCount; }
    // Left edge of the strip frame that `state` paints, or -1 when no strip is loaded.
    int frameOffsetForState(int state) const;

signals:
    void clicked();
    void signalTimerend();

public slots:
    void slotUpdateButtonText();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    QSize sizeHint() const override { return m_frameRect.size(); }

private:
    void updateCursor();
    const QPixmap* separatePixmap(int state) const;

    QTimer* m_timer = nullptr;
    QPixmap m_strip;
    QPixmap m_normal;
    QPixmap m_hover;
    QPixmap m_pressed;
    QPixmap m_disabled;
    int m_state = STATE_NORMAL;
    QString m_text;
    QRect m_frameRect;
    QFont m_font;
    QColor m_textColor;
    bool m_separatePixmaps = false;
    int m_seconds = 0;
    QString m_baseText;
    int m_frameCount = 1;
};
