// The real kytray on a real X server (Xvfb with a compositor and a panel's work
// area set in _NET_WORKAREA), sent each kind of notice by kytray-notify the way a
// product service sends it: the window is found by its title, its place is
// checked, it is rendered to PNG (<build>/pop_e2e/), and the reply bytes are
// compared. The close countdown is 2 (PopCfg.ini), so windows answer by themselves.
#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

#include <signal.h>

#include "tests/client/kytrayfixture.h"

namespace {

// Upper bound for kytray to start and for each kytray-notify run to finish.
constexpr int kWaitMs = 20000;
// A panel of 60 pixels on the right of a 1600 x 1000 screen.
const QRect kWorkArea(0, 0, 1540, 1000);

// The expected reply bytes must match what kytray-notify prints exactly: keys in alphabetical
// order and a trailing newline.
QByteArray Reply(const QString& type, const QString& address, int index, int operate,
                 const QString& device = QString(), const QString& user = QString()) {
    return QStringLiteral(
               "{\"Callback\":[{\"address\":\"%1\",\"device_name\":\"%2\","
               "\"device_user\":\"%3\",\"index\":%4,\"isDealDone\":false,"
               "\"isDelete\":false,\"isNotice\":false,\"operate\":%5}],"
               "\"method\":\"pop\",\"type\":\"%6\"}\n")
        .arg(address, device, user)
        .arg(index)
        .arg(operate)
        .arg(type)
        .toUtf8();
}

// The common window's reply about its one notice (isDealDone on the last).
QByteArray CommonReply(const QString& type, int index, int operate) {
    // Only isDealDone differs from the generic reply.
    QByteArray reply = Reply(type, "svc-e2e", index, operate);
    reply.replace("\"isDealDone\":false", "\"isDealDone\":true");
    return reply;
}

// The file path is sent base64-encoded; threeButtons false puts "NULL" as the middle text, and
// middleTime becomes button_middle_time.
QByteArray Common(const QString& type, const QString& caption, int index, int middleTime,
                  bool threeButtons = true) {
    return QStringLiteral(
               "{\"method\":\"pop\",\"type\":\"%1\",\"address\":\"svc-e2e\",\"index_id\":%2,"
               "\"title\":{\"title\":\"%3\",\"first_title\":\"Found # threats\","
               "\"second_title\":\"Blocked when it was written.\",\"background_color\":\"red\","
               "\"checkbox_text\":\"NULL\"},"
               "\"content\":[{\"descript_title\":\"File:\",\"descript\":\"%4\"}],"
               "\"button\":{\"button_left_text\":\"Ignore\",\"button_left_id\":10,"
               "\"button_middle_text\":\"%5\",\"button_middle_time\":%6,\"button_middle_id\":20,"
               "\"button_right_text\":\"Quarantine\",\"button_right_id\":30}}")
        .arg(type)
        .arg(index)
        .arg(caption, QString::fromLatin1(QByteArray("/home/user/eicar.com").toBase64()),
             threeButtons ? QStringLiteral("Delete") : QStringLiteral("NULL"))
        .arg(middleTime)
        .toUtf8();
}

}  // namespace

class TestPopE2E : public KytrayFixture {
    Q_OBJECT

private:
    QProcess* m_xvfb = nullptr;
    QProcess* m_compositor = nullptr;
    QString m_display;
    QProcess* m_instance = nullptr;
    QString m_pictures;

    // Every X tool and the compositor run against the test's own Xvfb display.
    QStringList XEnv() const {
        QStringList env = QProcess::systemEnvironment();
        env << "DISPLAY=" + m_display;
        return env;
    }

    // Runs an X tool to its end; its standard output.
    QByteArray X(const QString& program, const QStringList& args, int* exitCode = nullptr) {
        QProcess tool;
        tool.setEnvironment(XEnv());
        tool.start(program, args);
        // Bounded at 10 seconds; whatever the tool printed by then is returned.
        tool.waitForFinished(10000);
        if (exitCode != nullptr) {
            *exitCode = tool.exitCode();
        }
        return tool.readAllStandardOutput();
    }

    // Writes four 32-bit cardinals x, y, width, height; kWorkArea becomes "0, 0, 1540, 1000",
    // which initTestCase reads back.
    void SetWorkArea(const QRect& area) {
        X("xprop", {"-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA",
                    QStringLiteral("%1, %2, %3, %4")
                        .arg(area.x())
                        .arg(area.y())
                        .arg(area.width())
                        .arg(area.height())});
    }

    // The visible window of that title, 0 while there is none.
    qulonglong FindWindow(const QString& title) {
        // Anchored regex, so "Joined A" never matches a longer title; only the first matching id
        // is used.
        const QList<QByteArray> ids = X("xdotool", {"search", "--onlyvisible", "--name",
                                                    "^" + QRegularExpression::escape(title) + "$"})
                                          .split('\n');
        // No match gives an empty output, which splits into one empty piece and converts to 0.
        return ids.isEmpty() ? 0 : ids.front().trimmed().toULongLong();
    }

    // Parses xwininfo's absolute position and size; a missing field reads as 0.
    QRect Geometry(qulonglong id) {
        const QString info = QString::fromUtf8(X("xwininfo", {"-id", QString::number(id)}));
        auto value = [&](const char* key) {
            const QRegularExpression re(QString(key) + ":\\s+(-?\\d+)");
            return re.match(info).captured(1).toInt();
        };
        return QRect(value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"),
                     value("Height"));
    }

    // QRect::right() is x + width - 1, hence the + 1; a 400 x 200 window goes to (1140, 800) in
    // the corner and to (570, 400) when centred.
    static QPoint Expected(const QString& placement, const QSize& size) {
        if (placement == "corner") {
            return QPoint(kWorkArea.right() + 1 - size.width(),
                          kWorkArea.bottom() + 1 - size.height());
        }
        return QPoint(kWorkArea.x() + (kWorkArea.width() - size.width()) / 2,
                      kWorkArea.y() + (kWorkArea.height() - size.height()) / 2);
    }

    QProcess* Notify(const QByteArray& notice, int replySeconds, bool raw = false) {
        // A counter across all calls, so each notice gets its own file (notice1.json,
        // notice2.json, ...).
        static int count = 0;
        const QString file = m_root->filePath(QStringLiteral("notice%1.json").arg(++count));
        QFile out(file);
        // nullptr when the file cannot be written; callers check it or would crash on it.
        if (!out.open(QIODevice::WriteOnly)) {
            return nullptr;
        }
        out.write(notice);
        out.close();
        // replySeconds is how long the client keeps printing replies after the acknowledgement.
        QStringList args{"--replies", QString::number(replySeconds)};
        if (raw) {
            args << "--raw";
        }
        return Start(args << file, Bin() + "/kytray-notify");
    }

    bool Alive() const { return m_instance->state() == QProcess::Running; }

private slots:
    void initTestCase() {
        for (const char* tool : {"Xvfb", "xcompmgr", "xprop", "xdotool", "xwininfo", "import"}) {
            // A missing tool skips the whole test case rather than failing it.
            if (QStandardPaths::findExecutable(tool).isEmpty()) {
                QSKIP(qPrintable(
                    QString("%1 is not installed (scripts/setup installs it)").arg(tool)));
            }
        }
        // A free display of our own.
        for (int n = 90; n < 140 && m_xvfb == nullptr; ++n) {
            // A display with a socket or a lock file is taken; 90 to 139 are tried in turn.
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) ||
                QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))) {
                continue;
            }
            m_display = QStringLiteral(":%1").arg(n);
            m_xvfb = new QProcess(this);
            // No reset when the last client goes: the work area must stay set.
            m_xvfb->start("Xvfb", {m_display, "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
                                   "-noreset"});
            QVERIFY(m_xvfb->waitForStarted());
            // Waits until the socket appears or Xvfb has exited; an exited server is dropped and
            // the next number tried.
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) ||
                                         m_xvfb->state() != QProcess::Running,
                                     10000);
            if (m_xvfb->state() != QProcess::Running) {
                delete m_xvfb;
                m_xvfb = nullptr;
            }
        }
        // Fails when no display in the range could be started.
        QVERIFY(m_xvfb != nullptr);
        // Translucent windows are black without one.
        m_compositor = new QProcess(this);
        m_compositor->setEnvironment(XEnv());
        m_compositor->start("xcompmgr", QStringList());
        QVERIFY(m_compositor->waitForStarted());
        // Set before kytray starts, so its first windows already see the panel.
        SetWorkArea(kWorkArea);
        QVERIFY(X("xprop", {"-root", "_NET_WORKAREA"}).contains("0, 0, 1540, 1000"));

        m_extraEnv.insert("KY_FAKE_SETTINGS_DEFAULT_INT", "0");
        QVERIFY(MakeProgramDir(QStringLiteral(KY_FAKE_SETTINGS_PATH)));
        m_extraEnv.insert("QT_QPA_PLATFORM", "xcb");
        m_extraEnv.insert("DISPLAY", m_display);
        {
            // The braces end the QSettings objects here, which writes both files before kytray is
            // started.
            QSettings cfg(m_app + "/PopCfg.ini", QSettings::IniFormat);
            // A countdown of 2 makes windows without a button time close on their own.
            cfg.setValue("countdown/default_countdown", 2);
            QSettings ui(m_app + "/UiCommonSetting.ini", QSettings::IniFormat);
            ui.setValue("CommonSetting/Language", "English");
        }
        m_instance = Start({});
        // Windows can only be requested once kytray logs that its event loop runs.
        QTRY_VERIFY_WITH_TIMEOUT(Log().contains("Event loop running"), kWaitMs);
        m_pictures = qEnvironmentVariable("KY_BUILD_DIR") + "/pop_e2e";
        QVERIFY(QDir().mkpath(m_pictures));
    }

    void cleanupTestCase() {
        Clear_Processes();
        // Stopped after the kytray processes: terminate first, kill after 5 seconds.
        for (QProcess* process : {m_compositor, m_xvfb}) {
            if (process != nullptr && process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000)) {
                    process->kill();
                    process->waitForFinished(5000);
                }
            }
        }
    }

    void noticeKinds_data() {
        QTest::addColumn<QByteArray>("notice");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("placement");
        QTest::addColumn<bool>("focus");
        QTest::addColumn<QByteArray>("reply");
        // The middle button counts 3 and presses itself: its id goes back.
        QTest::newRow("common, middle button time 3")
            << Common("virus", "Real-time protection", 7, 3) << "Real-time protection"
            << "corner" << false << CommonReply("virus", 7, 20);
        // No button counts: the window closes on its own after 2 + 1 s, operate 0.
        QTest::newRow("common, no button time")
            << Common("device", "Device control", 8, -1, false) << "Device control"
            << "corner" << false << CommonReply("device", 8, 0);
        QTest::newRow("weak password")
            << QByteArray(
                   "{\"method\":\"pop\",\"type\":\"notify\",\"address\":\"svc-pw\","
                   "\"title\":\"Account security\",\"descript\":\"The password of alice "
                   "is weak\",\"explain\":\"Use twelve characters.\",\"btn_name\":\"Why?\","
                   "\"checkbox\":\"Do not remind me\",\"button\":{\"button_left_text\":"
                   "\"Later\",\"button_right_text\":\"Change\",\"button_right_id\":4}}")
            << "Account security"
            << "corner" << false << Reply("weakpassword", "svc-pw", 0, 0);
        QTest::newRow("removable medium")
            << QByteArray(
                   "{\"method\":\"pop\",\"type\":\"medium_notify\",\"address\":\"svc-usb\","
                   "\"title\":\"Removable media\",\"first_title\":\"A USB drive was "
                   "connected\",\"button_text\":\"OK\",\"button_id\":2,\"content\":[{"
                   "\"data_title\":\"Device:\",\"data_descript\":\"sdb1\",\"icon_text\":"
                   "\"Scan\",\"icon_id\":9}]}")
            << "Removable media"
            << "corner" << false << Reply("medium_notify", "svc-usb", 0, 0);
        QTest::newRow("register form")
            << QByteArray(
                   "{\"method\":\"pop\",\"type\":\"medium_register\",\"address\":\"svc-reg\","
                   "\"title\":\"Register device\",\"first_title\":\"Register it first\","
                   "\"button\":{\"button_left_text\":\"Not now\",\"button_right_text\":"
                   "\"Register\",\"button_right_id\":2},\"content\":[{\"data_title\":"
                   "\"Device\",\"data_descript\":\"USB disk\"},{\"data_title\":\"User\"}]}")
            << "Register device"
            << "centre" << true << Reply("medium_register", "svc-reg", 0, 0, "USB disk");
        QTest::newRow("register warning")
            << QByteArray(
                   "{\"method\":\"pop\",\"type\":\"medium_regist_warning\",\"address\":"
                   "\"svc-w\",\"title\":\"Unregistered device\",\"first_title\":\"Access "
                   "is blocked\",\"button_text\":\"OK\",\"button_id\":6}")
            << "Unregistered device"
            << "centre" << false << Reply("medium_regist_warning", "svc-w", 0, 0);
        // Built from a common notice whose content entry carries patch fields in place of the file
        // line.
        QByteArray vulfix = Common("dazovivov", "System updates", 4, -1, false);
        vulfix.replace("\"content\":[{\"descript_title\":\"File:\"",
                       "\"content\":[{\"patch_name\":\"openssl\",\"patch_num\":\"DSA-5532-1\"");
        QByteArray vulfixReply = CommonReply("dazovivov", 4, 0);
        QTest::newRow("vulnerability fix") << vulfix << "System updates"
                                           << "corner" << false << vulfixReply;
        QTest::newRow("update, right, button time 1")
            << QByteArray(
                   "{\"method\":\"pop\",\"type\":\"updateexe\",\"address\":\"svc-up\","
                   "\"title\":\"Update ready\",\"descript\":\"Version 2.4 is ready.\","
                   "\"position\":\"right\",\"button\":{\"button_left_text\":\"Later\","
                   "\"button_right_text\":\"Install\",\"button_right_time\":1,"
                   "\"button_right_id\":30}}")
            << "Update ready"
            << "corner" << false << Reply("updateexe", "svc-up", 0, 30);
        QTest::newRow("update, centred")
            << QByteArray(
                   "{\"method\":\"pop\",\"type\":\"updateexe\",\"address\":\"svc-up2\","
                   "\"title\":\"Update available\",\"descript\":\"Version 2.5.\","
                   "\"button\":{\"button_left_text\":\"Later\",\"button_right_text\":"
                   "\"Install\"}}")
            << "Update available"
            << "centre" << false << Reply("updateexe", "svc-up2", 0, 0);
        // The warning box sends no reply, so the client prints nothing.
        QTest::newRow("warning box")
            << QByteArray(
                   "{\"method\":\"pop\",\"type\":\"warning\",\"fileName\":\"/tmp/a.pdf.exe\","
                   "\"warnDescript\":\"Blocked: it pretends to be a document.\"}")
            << "Security warning"
            << "centre" << false << QByteArray();
    }
    void noticeKinds() {
        QFETCH(QByteArray, notice);
        QFETCH(QString, title);
        QFETCH(QString, placement);
        QFETCH(bool, focus);
        QFETCH(QByteArray, reply);
        QVERIFY(Alive());
        // Seven seconds of replies outlast the 2 s countdown and the 3 s middle button time.
        QProcess* notify = Notify(notice, 7);
        QVERIFY(notify != nullptr);
        qulonglong id = 0;
        // Assigning inside the retried condition leaves id holding the window that was found.
        QTRY_VERIFY_WITH_TIMEOUT((id = FindWindow(title)) != 0, 10000);
        const QRect geometry = Geometry(id);
        QCOMPARE(geometry.topLeft(), Expected(placement, geometry.size()));
        // Only the register form takes the keyboard.
        if (focus) {
            QTRY_COMPARE_WITH_TIMEOUT(X("xdotool", {"getwindowfocus"}).trimmed().toULongLong(), id,
                                      5000);
        } else {
            QVERIFY(X("xdotool", {"getwindowfocus"}).trimmed().toULongLong() != id);
        }
        // The data tag becomes a file name: "common, middle button time 3" gives
        // common_middle_button_time_3.png.
        const QString png =
            m_pictures + "/" +
            QString(QTest::currentDataTag()).replace(QRegularExpression("[^a-z0-9]+"), "_") +
            ".png";
        X("import", {"-window", QString::number(id), png});
        const QImage image(png);
        QVERIFY2(!image.isNull() && image.size() == geometry.size(), qPrintable(png));
        // A corner pixel must differ from one of two interior pixels, which fails on a uniformly
        // filled image such as an all-black one.
        QVERIFY(image.pixel(5, 5) != image.pixel(image.width() / 2, image.height() - 20) ||
                image.pixel(5, 5) != image.pixel(image.width() - 30, 15));
        QVERIFY(notify->waitForFinished(kWaitMs));
        QCOMPARE(notify->exitCode(), 0);
        QCOMPARE(notify->readAllStandardOutput(), reply);
        // The window must be gone once its reply has been printed.
        QTRY_COMPARE_WITH_TIMEOUT(FindWindow(title), qulonglong(0), 5000);
    }

    // A click on a real button answers with its id.
    void clickedButton() {
        // No button counts down, so only the click can give operate 10; ten seconds of replies
        // cover the wait.
        QProcess* notify = Notify(Common("click", "Click me", 11, -1), 10);
        qulonglong id = 0;
        QTRY_VERIFY_WITH_TIMEOUT((id = FindWindow("Click me")) != 0, 10000);
        const QRect geometry = Geometry(id);
        // The left button: 130 x 30 at (20, height - 44).
        const QPoint left = geometry.topLeft() + QPoint(20 + 65, geometry.height() - 44 + 15);
        X("xdotool", {"mousemove", QString::number(left.x()), QString::number(left.y())});
        // Lets the pointer move register before the press.
        QTest::qWait(200);
        X("xdotool", {"click", "1"});
        QVERIFY(notify->waitForFinished(kWaitMs));
        QCOMPARE(notify->readAllStandardOutput(), CommonReply("click", 11, 10));
    }

    // Newest on top; a panel that moves takes the corner with it.
    void stackingAndWorkArea() {
        // Both windows have no button time, so each closes itself by the countdown within its 12 s
        // reply window.
        QProcess* first = Notify(Common("one", "First notice", 1, -1), 12);
        qulonglong firstId = 0;
        QTRY_VERIFY_WITH_TIMEOUT((firstId = FindWindow("First notice")) != 0, 10000);
        QProcess* second = Notify(Common("two", "Second notice", 2, -1), 12);
        qulonglong secondId = 0;
        QTRY_VERIFY_WITH_TIMEOUT((secondId = FindWindow("Second notice")) != 0, 10000);
        // The root's children, bottom to top.
        const QString tree = QString::fromUtf8(X("xwininfo", {"-root", "-children"}));
        // The trailing space stops an id such as 0x1a matching inside 0x1a0.
        const qsizetype firstAt = tree.indexOf(QStringLiteral("0x%1 ").arg(firstId, 0, 16));
        const qsizetype secondAt = tree.indexOf(QStringLiteral("0x%1 ").arg(secondId, 0, 16));
        QVERIFY(firstAt >= 0 && secondAt >= 0);
        QVERIFY2(secondAt < firstAt, qPrintable(tree));  // xwininfo lists the top first
        // The panel moves to the bottom, 60 pixels high.
        const QRect bottomPanel(0, 0, 1600, 940);
        SetWorkArea(bottomPanel);
        const QSize size = Geometry(secondId).size();
        // With the panel at the bottom the corner is (1600 - width, 940 - height).
        QTRY_COMPARE_WITH_TIMEOUT(Geometry(secondId).topLeft(),
                                  QPoint(1600 - size.width(), 940 - size.height()), 5000);
        SetWorkArea(kWorkArea);
        // Restoring the work area must bring the window back to its first corner.
        QTRY_COMPARE_WITH_TIMEOUT(Geometry(secondId).topLeft(), Expected("corner", size), 5000);
        QVERIFY(first->waitForFinished(kWaitMs));
        QVERIFY(second->waitForFinished(kWaitMs));
    }

    // Malformed notices leave the client alive and serving.
    void malformedNoticesLeaveItServing() {
        // Plain text, deep nesting, an array, a pop with no type, and two notices joined in one
        // send.
        const QList<QByteArray> bad = {
            "hello", QByteArray(100000, '[') + QByteArray(100000, ']'), "[1,2]",
            "{\"method\":\"pop\",\"title\":\"x\"}",
            Common("a", "Joined A", 1, -1) + Common("b", "Joined B", 2, -1)};
        for (const QByteArray& notice : bad) {
            // --raw passes every case unchecked to kytray; 0 seconds of replies means the client
            // stops after the acknowledgement.
            QProcess* notify = Notify(notice, 0, true);
            QVERIFY(notify->waitForFinished(kWaitMs));
            QCOMPARE(notify->exitCode(), 0);  // acknowledged
        }
        QVERIFY(Alive());
        // Both halves of the joined read were shown.
        QTRY_VERIFY_WITH_TIMEOUT(FindWindow("Joined A") != 0 && FindWindow("Joined B") != 0, 10000);
        // The joined pair is shown, so the four other entries are expected in the drop log.
        QTRY_VERIFY_WITH_TIMEOUT(Log().count("pop msg dropped:") >= 4, 5000);
        // Replies go to the newest reply peer: let those two answer before it comes.
        QTRY_VERIFY_WITH_TIMEOUT(FindWindow("Joined A") == 0 && FindWindow("Joined B") == 0, 10000);
        // Sent only after the joined windows closed, so their replies cannot reach this client.
        QProcess* notify = Notify(Common("after", "Still serving", 3, -1), 7);
        QTRY_VERIFY_WITH_TIMEOUT(FindWindow("Still serving") != 0, 10000);
        QVERIFY(notify->waitForFinished(kWaitMs));
        // A window shown after the bad notices still answers by its countdown with operate 0.
        QCOMPARE(notify->readAllStandardOutput(), CommonReply("after", 3, 0));
        QVERIFY(Alive());
    }
};

QTEST_GUILESS_MAIN(TestPopE2E)
#include "test_pop_e2e.moc"
