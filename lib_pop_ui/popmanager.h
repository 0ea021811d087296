// The notice router and the owner of every notice window: the main window's
// notice handler. It takes each notice text on the GUI thread, splits texts that hold several
// messages, chooses the window by "method" "pop" and "type", keeps one common window per type (and
// one vulnerability-fix window) that later notices join, places windows in the bottom-right corner
// of the work area of the screen with the tray icon (or centred), follows work-area changes, and
// closes everything on Release.
//
// Bad input is logged as one WARN line ("pop msg dropped: <reason>" or
// "pop msg key ignored: <keys>") and shows nothing when dropped.
#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <string>
#include <vector>

#include "base_ui/utils/noticehandler.h"
#include "lib_pop_ui/commonpop/mainwindow.h"
#include "lib_pop_ui/commonpop/popmessage.h"
#include "lib_pop_ui/commonpop/popwindowbase.h"
#include "lib_pop_ui/dazovivov/dazovivovwidget.h"

class QScreen;
struct PopScreenArea;
class SystemHooks;

class CPopManager : public QObject, public INoticeHandler {
    Q_OBJECT

public:
    using ReplySender = CPopWindowBase::ReplySender;

    static constexpr int DEFAULT_COUNTDOWN = 20;
    // The close countdown a configured value stands for (below 1: the default).
    static int Effective_Countdown(int configured);
    // The box of a "warning" notice (not shown yet): freed when it closes.
    static QWidget* Make_Warning_Box(const pop_warning_info& info, int countdown);

    explicit CPopManager(QObject* parent = nullptr);
    ~CPopManager() override;

    // INoticeHandler: the window hands each notice with where replies go, the close
    // countdown, the tray icon's place and its hooks; the latest of these hold for
    // every window opened after.
    void On_Notice(const QString& message, const NoticeEnv& env) override;
    // Closes every notice window, without replies; later notices are not shown.
    void Close_All() override { Release(); }
    void Release();

    // The close countdown of the latest notice (the default before any).
    int Countdown() const { return m_countdown; }
    // Every notice window open now, oldest first.
    QList<QWidget*> Windows() const;
    MainWindow* Common_Window(const QString& type) const;
    dazovivovwidget* Vulfix_Window() const { return m_vulfix.data(); }

    // Puts every window not moved by the user back in its place (after the work
    // area changed).
    void Place_Windows();

signals:
    // A window was shown or a notice joined it.
    void sigWindowShown(QWidget* window);

public slots:
    void onPopCloseMsg(QString type);

private slots:
    void onWindowClosed(CPopWindowBase* window);

private:
    void Take_Env(const NoticeEnv& env);
    void Route(const std::string& text);
    void Route_Common(const virus_info& info, std::vector<std::string>& ignored);
    void Show_Warning(const pop_warning_info& info);
    void Show_Window(CPopWindowBase* window);
    // The work area of the screen with the tray icon (the primary one when unknown).
    bool Tray_Screen_Area(PopScreenArea& area) const;
    // Bottom-right of that work area, clear of every panel.
    void placeNearTaskbar(QWidget* window);
    void Place(QWidget* window, CPopWindowBase::Placement kind);
    void Follow_Screen(QScreen* screen);

    ReplySender m_sender;
    int m_countdown = DEFAULT_COUNTDOWN;
    QRect m_trayGeometry;
    SystemHooks* m_hooks = nullptr;
    bool m_released = false;
    QMap<QString, QPointer<MainWindow>> m_commonWindows;
    QPointer<dazovivovwidget> m_vulfix;
    QList<QPointer<QWidget>> m_windows;
};
