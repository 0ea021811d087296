// What every notice window shares: a frameless tool window with a coloured top
// band, a caption, a close control, buttons that may press themselves after a
// countdown, an automatic close when none does, dragging, and the reply path.
//
// Countdowns: a shown button with a time N shows "(Ns)" and presses itself on the
// (N+1)-th tick; when no button counts down, the window acts as its close control
// on tick N+1 of the close countdown. Buttons that are not shown never count.
// While a box of the window is open nothing counts and nothing is started.
#pragma once

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>

class QLabel;
class QTimer;
class CCommonButton;
class CSkinLabel;
struct pop_reply_info;

class CPopWindowBase : public QWidget {
    Q_OBJECT

public:
    // Hands one reply text to the requesters; negative (or a KY exception) when it
    // could not. Empty: nobody to answer, nothing is sent.
    using ReplySender = std::function<int(const std::string&)>;

    enum Placement { PLACE_CORNER, PLACE_CENTRE };

    static constexpr int BAND_HEIGHT = 110;

    CPopWindowBase(const QSize& size, ReplySender sender, int closeCountdown, QWidget* parent);
    ~CPopWindowBase() override;

    // What the router files the window under; the reply's type for most.
    QString Type() const { return m_type; }
    Placement Place_Kind() const { return m_placement; }
    bool Takes_Focus() const { return m_takesFocus; }
    // The user dragged it: later placements leave it where it is.
    bool User_Moved() const { return m_userMoved; }
    void Clear_User_Moved() { m_userMoved = false; }
    bool Is_Closing() const { return m_closing; }

    int Close_Countdown() const { return m_countdown; }
    bool Close_Timer_Running() const;
    int Replies_Sent() const { return m_repliesSent; }
    CCommonButton* Close_Control() const { return m_closeControl; }
    QLabel* Caption_Label() const;

    // Closes without a reply (the program is going).
    void Release();

signals:
    // When the window has closed; the router forgets it and deletes it later.
    void Emit_PopWindow_Close(QString type);
    void sigClosed(CPopWindowBase* window);

public slots:
    // One tick of the close countdown: at 0 the window acts as its close control.
    void Slot_Timer_Close();

protected:
    // The band's colours: "red", "yellow", "blue", anything else.
    void Set_Scheme(const QString& scheme);
    void Set_Caption(const QString& caption);
    void Set_Type(const QString& type) { m_type = type; }
    void Set_Place_Kind(Placement placement) { m_placement = placement; }
    void Set_Takes_Focus(bool takes);

    // A skinned button of the window (picture 5115 when primary, else 5114).
    CCommonButton* Make_Button(bool primary);
    // The caption a countdown counts behind.
    static void Set_Button_Caption(CCommonButton* button, const QString& caption);
    // Shown buttons with a time above 0 count down from it; the close countdown
    // runs (from its start) when none does. Held while a box is open.
    void Arm_Countdowns(const QList<QPair<CCommonButton*, int>>& times);
    void Stop_Countdowns();
    // Around a box of the window's own: nothing counts meanwhile.
    void Hold_Countdowns();
    void Resume_Countdowns();
    bool Countdowns_Held() const { return m_held; }

    // Sends one reply; logs `what` + " send message" + the text at DEBUG. A reply
    // that cannot be delivered is logged at FATAL; false then.
    bool Send_Reply(const pop_reply_info& reply, const char* what);
    bool Has_Sender() const { return static_cast<bool>(m_sender); }
    // The reply of the windows that answer for one notice: method "pop", index 0.
    bool Send_Single_Reply(const std::string& type, const std::string& address, int operate,
                           bool isNotice, const char* what, const std::string& deviceName = {},
                           const std::string& deviceUser = {});

    // The window's picture on the band, at (16, 44), and a bold headline right of
    // it that wraps onto two lines; and a body text below the band.
    QLabel* Add_Band_Picture(int pictureId);
    QLabel* Add_Band_Headline(const QString& text, int x);
    QLabel* Add_Body_Text(const QString& text, const QRect& room);
    // A caption colour a message may set ("button_left_color"), if Qt knows it.
    static void Apply_Caption_Color(CCommonButton* button, const std::string& color);

    // Stops every countdown, hides the window and tells the router. Once.
    void CloseWindow();
    // What every button and close control does: stop counting, answer, close.
    template <class Send>
    void Answer_And_Close(Send send) {
        if (Is_Closing()) {
            return;
        }
        Stop_Countdowns();
        send();
        CloseWindow();
    }
    // The close control and the automatic close.
    virtual void onCloseControl() = 0;
    // Called by Release before the window goes (a box to close, say).
    virtual void Release_Boxes() {}

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Start_Close_Timer();

    ReplySender m_sender;
    QString m_type;
    QString m_scheme;
    Placement m_placement = PLACE_CORNER;
    bool m_takesFocus = false;
    bool m_userMoved = false;
    bool m_closing = false;
    bool m_dragging = false;
    QPoint m_dragOffset;

    CSkinLabel* m_caption = nullptr;
    CCommonButton* m_closeControl = nullptr;

    int m_closeStart;
    int m_countdown;
    QTimer* m_closeTimer = nullptr;
    QList<QPointer<CCommonButton>> m_counting;  // buttons counting now (or held)
    bool m_held = false;
    bool m_closeTimerWasRunning = false;
    // Asked for while held: applied when the box closes.
    bool m_pendingArm = false;
    QList<QPair<QPointer<CCommonButton>, int>> m_pendingTimes;
    int m_repliesSent = 0;
};

// True when a button caption means a button: neither "NULL" nor empty.
bool Pop_Has_Button(const std::string& caption);
// A text of the message as shown (more than a screen holds is cut there).
QString Pop_Text(const std::string& text);
// The same for texts where "NULL" means none: empty then.
QString Pop_Optional_Text(const std::string& text);
