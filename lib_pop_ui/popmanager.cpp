/*
 * Turns incoming notice text into windows: each piece is parsed, its envelope read, and by method
 * "pop" and type a window is made, reused or the piece dropped with a WARN line. Every shown
 * window is tracked through a QPointer in m_windows. One common MainWindow is kept per type, and a
 * single dazovivov window takes in later notices of its kind. Windows go to the corner or centre
 * of the tray's screen and are placed again whenever screens or work areas change. A window
 * reports its end through sigClosed, then it is forgotten and deleted later. Release closes
 * everything and turns away later notices.
 */
#include "lib_pop_ui/popmanager.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <string_view>

#include "base_ui/dialogs/infomessagebox.h"
#include "base_ui/tools/controlsetting.h"
#include "foundation/log.h"
#include "foundation/string_util.h"
#include "lib_pop_ui/commonpop/mainwindow.h"
#include "lib_pop_ui/commonpop/popmessage.h"
#include "lib_pop_ui/dazovivov/dazovivovwidget.h"
#include "lib_pop_ui/media/mediawindows.h"
#include "lib_pop_ui/notify/weakpasswidget.h"
#include "lib_pop_ui/popplacement.h"
#include "lib_pop_ui/updateexe/updateexewidget.h"

namespace {

constexpr int kTextWarningTitle = 1120;
// Key paths named in one WARN line; the rest are counted.
constexpr std::size_t kKeysNamed = 10;

// "a, b, c (and 4 more)", each path once, in the order found. A message may
// note millions of paths (a long array of non-objects): no pairwise comparison.
std::string Key_List(const std::vector<std::string>& keys) {
    // Holds pointers into keys: the first ten distinct paths in order. Each check scans at most
    // ten entries, so the cost stays linear in the number of keys.
    std::vector<const std::string*> named;
    for (const std::string& key : keys) {
        if (named.size() == kKeysNamed) {
            break;
        }
        if (std::none_of(named.begin(), named.end(),
                         [&key](const std::string* seen) { return *seen == key; })) {
            named.push_back(&key);
        }
    }
    // Counts distinct paths by sorting views of the keys and applying unique. For keys a, b, a, c
    // the result is "a, b, c"; with twelve distinct paths, ten are named and " (and 2 more)" is
    // added.
    std::vector<std::string_view> sorted(keys.begin(), keys.end());
    std::sort(sorted.begin(), sorted.end());
    const auto distinct =
        static_cast<std::size_t>(std::unique(sorted.begin(), sorted.end()) - sorted.begin());
    std::string out;
    for (std::size_t i = 0; i < named.size(); ++i) {
        out += (i == 0 ? "" : ", ") + *named[i];
    }
    // Named paths are themselves distinct, so the difference is exactly the count left unnamed.
    if (distinct > named.size()) {
        out += " (and " + std::to_string(distinct - named.size()) + " more)";
    }
    return out;
}

AString Log_Text(const std::string& text) {
    return KY::EscapeLogText(KY::FromUtf8(text));
}

void Log_Dropped(const std::string& reason) {
    KYLOG_WARN << "pop msg dropped: " << Log_Text(reason);
}

void Log_Ignored(const std::vector<std::string>& ignored) {
    if (!ignored.empty()) {
        KYLOG_WARN << "pop msg key ignored: " << Log_Text(Key_List(ignored));
    }
}

PopScreenArea Area_Of(const QScreen* screen) {
    return {screen->geometry(), screen->availableGeometry()};
}

}  // namespace

int CPopManager::Effective_Countdown(int configured) {
    // Zero or a negative value falls back to DEFAULT_COUNTDOWN, so 0 gives the default and 5 stays
    // 5.
    return configured < 1 ? DEFAULT_COUNTDOWN : configured;
}

CPopManager::CPopManager(QObject* parent) : QObject(parent) {
    // Panels come and go, screens too: windows follow the work area.
    for (QScreen* screen : QGuiApplication::screens()) {
        Follow_Screen(screen);
    }
    // A new screen is followed at once, and every window is placed again.
    connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        Follow_Screen(screen);
        Place_Windows();
    });
    // Queued, so placing runs from the event loop after the removal signal has returned.
    connect(qApp, &QGuiApplication::screenRemoved, this, &CPopManager::Place_Windows,
            Qt::QueuedConnection);
}

CPopManager::~CPopManager() {
    // Release closes the windows first; pointers to windows already deleted read as null, and
    // deleting null does nothing.
    Release();
    for (const QPointer<QWidget>& window : m_windows) {
        delete window.data();
    }
}

void CPopManager::Follow_Screen(QScreen* screen) {
    connect(screen, &QScreen::availableGeometryChanged, this, &CPopManager::Place_Windows);
    connect(screen, &QScreen::geometryChanged, this, &CPopManager::Place_Windows);
}

QList<QWidget*> CPopManager::Windows() const {
    QList<QWidget*> open;
    for (const QPointer<QWidget>& window : m_windows) {
        if (!window.isNull()) {
            open.append(window.data());
        }
    }
    return open;
}

MainWindow* CPopManager::Common_Window(const QString& type) const {
    // Null when no window of that type was made or it has since been deleted.
    return m_commonWindows.value(type).data();
}

void CPopManager::Take_Env(const NoticeEnv& env) {
    // Wraps the byte sender so a reply reports 0 on success and -1 on failure. Without sendReply,
    // later windows get a null sender.
    if (env.sendReply) {
        m_sender = [send = env.sendReply](const std::string& text) {
            return send(QByteArray::fromStdString(text)) ? 0 : -1;
        };
    } else {
        m_sender = nullptr;
    }
    // Each notice overwrites these. Windows take the sender by value, so those already open keep
    // the one they were given.
    m_countdown = Effective_Countdown(env.countdown);
    m_trayGeometry = env.trayGeometry;
    m_hooks = env.hooks;
}

void CPopManager::On_Notice(const QString& text, const NoticeEnv& env) {
    // After Release the notice is ignored whole, and its env is not even taken.
    if (m_released) {
        KYLOG_TRACE << "pop msg after release, not shown.";
        return;
    }
    Take_Env(env);
    const std::vector<std::string> pieces = Split_Pop_Texts(text.toStdString());
    // The loop below then does nothing; only the log line marks the drop.
    if (pieces.empty()) {
        Log_Dropped("empty message");
    }
    for (const std::string& piece : pieces) {
        Route(piece);
    }
}

void CPopManager::Route(const std::string& text) {
    Json::Value root;
    std::string reason;
    // A bad piece is dropped alone; the other pieces are still routed.
    if (!Parse_Pop_Text(text, root, reason)) {
        Log_Dropped(reason);
        return;
    }
    std::vector<std::string> ignored;
    // Each reader appends the keys it did not use, and they are logged once the window is decided.
    const pop_envelope envelope = Read_Envelope(root, ignored);
    const bool pop = envelope.method == "pop";
    const std::string& type = envelope.type;
    CPopWindowBase* window = nullptr;
    // The warning box is not a CPopWindowBase: it bypasses Show_Window and gets no sigClosed
    // connection.
    if (pop && type == "warning") {
        KYLOG_TRACE << "warn message box show";
        const pop_warning_info info = Read_Warning_Info(root, ignored);
        Log_Ignored(ignored);
        Show_Warning(info);
        return;
    }
    if (pop && type == "updateexe") {
        KYLOG_TRACE << "update exe message box show";
        window = new UpdateExeWidget(Read_Update_Info(root, ignored), m_sender, m_countdown);
    } else if (pop && type == "notify") {
        KYLOG_TRACE << "notify widget show";
        window = new WeakPassWidget(Read_Weakpass_Info(root, ignored), m_sender, m_countdown);
    } else if (pop && type == "medium_notify") {
        KYLOG_TRACE << "medium_notify widget show";
        window = new MediaNotify(Read_Media_Notify_Info(root, ignored), m_sender, m_countdown);
    } else if (pop && type == "medium_register") {
        KYLOG_TRACE << "medium_register widget show";
        const pop_media_register_info info = Read_Media_Register_Info(root, ignored);
        if (info.content.size() < 2) {
            // The reply names the device and its user: without both fields the
            // form could never be answered.
            Log_Dropped("register form with " + std::to_string(info.content.size()) +
                        " field(s), needs two");
            return;
        }
        auto* form = new MediaRegister(info, m_sender, m_countdown);
        Log_Ignored(ignored);
        // Start runs only after Show_Window, so the form is visible before a field takes the
        // keyboard.
        Show_Window(form);
        form->Start();
        return;
    } else if (pop && type == "medium_regist_warning") {
        KYLOG_TRACE << "medium_register warn widget show";
        window =
            new MediaRegisterWarn(Read_Register_Warn_Info(root, ignored), m_sender, m_countdown);
    } else if (pop && type == "dazovivov") {
        KYLOG_TRACE << "dazovivov widget show";
        const pop_vulfix_info info = Read_Vulfix_Info(root, ignored);
        Log_Ignored(ignored);
        // Only one such window exists at a time. A later notice is merged into it, its user move
        // is forgotten, and it is placed again and raised.
        if (m_vulfix.isNull()) {
            m_vulfix = new dazovivovwidget(info, m_sender, m_countdown);
            m_vulfix->InsertWidgetList(info);
            Show_Window(m_vulfix);
        } else {
            m_vulfix->InsertWidgetList(info);
            m_vulfix->Clear_User_Moved();
            Place(m_vulfix, m_vulfix->Place_Kind());
            m_vulfix->raise();
            emit sigWindowShown(m_vulfix);
        }
        return;
    } else {
        KYLOG_TRACE << "pop widget show";
        Route_Common(Read_Virus_Info(root, ignored), ignored);
        return;
    }
    // Reached only by the update, weak-password, media-notify and register-warning branches.
    Log_Ignored(ignored);
    Show_Window(window);
}

void CPopManager::Route_Common(const virus_info& info, std::vector<std::string>& ignored) {
    // With no caption nothing is shown, and the ignored keys go into the drop message instead.
    if (info.title.title.empty()) {
        Log_Dropped(ignored.empty() ? std::string("no caption")
                                    : "no caption (key ignored: " + Key_List(ignored) + ")");
        return;
    }
    Log_Ignored(ignored);
    const QString type = QString::fromStdString(info.type);
    MainWindow* window = m_commonWindows.value(type).data();
    // A window that is already closing is never reused; a new one takes its place in the map.
    if (window != nullptr && !window->Is_Closing()) {
        KYLOG_TRACE << "pop widget is exit,start insert data!";
        window->Clear_User_Moved();
        Place(window, window->Place_Kind());
        window->InsertWidgetList(info);
        window->raise();
        emit sigWindowShown(window);
        return;
    }
    KYLOG_TRACE << "first init pop widget!";
    window = new MainWindow(info, m_sender, m_countdown, m_hooks);
    // Replaces the entry of a closing window of the same type; onWindowClosed matches by pointer,
    // so the old window's close does not erase the new entry.
    m_commonWindows.insert(type, window);
    window->InsertWidgetList(info);
    Show_Window(window);
}

QWidget* CPopManager::Make_Warning_Box(const pop_warning_info& info, int countdown) {
    auto* box = new CInfoMessageBox(CInfoMessageBox::MODE_CONFIRM, Pop_Text(info.fileName),
                                    Pop_Text(info.warnDescript));
    const QString title = CControlSetting::Get_Text(kTextWarningTitle);
    box->Set_Title_Text(title);
    box->setWindowTitle(title);
    box->Set_Icon_Kind(1);
    box->Hide_Cancel_Button();
    box->setModal(false);
    // Freed when it closes (by its button, its close control or its countdown).
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setAttribute(Qt::WA_ShowWithoutActivating);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    // m_countdown has already passed through Effective_Countdown, so this second pass leaves it
    // unchanged.
    box->Start_Countdown(Effective_Countdown(countdown));
    return box;
}

void CPopManager::Show_Warning(const pop_warning_info& info) {
    QWidget* box = Make_Warning_Box(info, m_countdown);
    // Without a sigClosed connection, the deleted box remains here as a null pointer that
    // Place_Windows skips and Release clears.
    m_windows.append(box);
    Place(box, CPopWindowBase::PLACE_CENTRE);
    box->show();
    box->raise();
    emit sigWindowShown(box);
}

void CPopManager::Show_Window(CPopWindowBase* window) {
    m_windows.append(window);
    connect(window, &CPopWindowBase::sigClosed, this, &CPopManager::onWindowClosed);
    connect(window, &CPopWindowBase::Emit_PopWindow_Close, this, &CPopManager::onPopCloseMsg);
    Place(window, window->Place_Kind());
    window->show();
    // Newest on top; only the register form takes the keyboard.
    window->raise();
    // Other windows are raised without being activated.
    if (window->Takes_Focus()) {
        window->activateWindow();
    }
    emit sigWindowShown(window);
}

// With no screens it returns false, and callers leave the window where it is.
bool CPopManager::Tray_Screen_Area(PopScreenArea& area) const {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty()) {
        return false;
    }
    QList<PopScreenArea> areas;
    for (const QScreen* screen : screens) {
        areas.append(Area_Of(screen));
    }
    // If the primary screen is not in the list, indexOf gives -1 and the first screen is used.
    const int primary = std::max<int>(0, screens.indexOf(QGuiApplication::primaryScreen()));
    area = areas[Pop_Tray_Screen(areas, m_trayGeometry, primary)];
    return true;
}

void CPopManager::placeNearTaskbar(QWidget* window) {
    PopScreenArea area;
    if (Tray_Screen_Area(area)) {
        // Uses the window's current size, so the size must be final before placing.
        window->move(Pop_Corner_Position(area, window->size()));
    }
}

void CPopManager::Place(QWidget* window, CPopWindowBase::Placement kind) {
    if (kind == CPopWindowBase::PLACE_CORNER) {
        placeNearTaskbar(window);
        return;
    }
    PopScreenArea area;
    if (Tray_Screen_Area(area)) {
        window->move(Pop_Centre_Position(area, window->size()));
    }
}

void CPopManager::Place_Windows() {
    for (const QPointer<QWidget>& window : m_windows) {
        if (window.isNull()) {
            continue;
        }
        // Windows that are not notices, such as the warning box, are always re-centred. Notices
        // the user moved, or that are closing, stay put.
        auto* notice = qobject_cast<CPopWindowBase*>(window.data());
        if (notice == nullptr) {
            Place(window, CPopWindowBase::PLACE_CENTRE);
        } else if (!notice->User_Moved() && !notice->Is_Closing()) {
            Place(notice, notice->Place_Kind());
        }
    }
}

void CPopManager::onPopCloseMsg(QString type) {
    KYLOG_TRACE << "close pop widget!pop type is:" << KY::EscapeLogText(type.toStdU16String());
}

void CPopManager::onWindowClosed(CPopWindowBase* window) {
    // Forgotten by what it is, not by its type (which may be empty or reused).
    for (auto it = m_commonWindows.begin(); it != m_commonWindows.end();) {
        // Also sweeps out entries whose window is already gone.
        if (it.value().isNull() || it.value().data() == window) {
            it = m_commonWindows.erase(it);
            KYLOG_TRACE << "erase pop widget!";
        } else {
            ++it;
        }
    }
    if (m_vulfix.data() == window) {
        m_vulfix.clear();
    }
    m_windows.removeAll(QPointer<QWidget>(window));
    // A button of the window may be the caller.
    window->deleteLater();
}

void CPopManager::Release() {
    m_released = true;
    // Iterates over a copy, because Release or close can lead to onWindowClosed, which removes
    // entries from m_windows during the loop.
    const QList<QPointer<QWidget>> windows = m_windows;
    for (const QPointer<QWidget>& window : windows) {
        if (window.isNull()) {
            continue;
        }
        if (auto* notice = qobject_cast<CPopWindowBase*>(window.data())) {
            notice->Release();
        } else {
            window->close();
        }
    }
    // Drops the null pointers left by windows that have already been deleted.
    m_windows.removeAll(QPointer<QWidget>());
}
