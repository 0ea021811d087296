// The about box over the settings double and the hooks double: what it shows and how,
// the copy links, the identity reset's refusals, its password, its worker and its
// end, and that the title menu's "about" opens it.
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QtTest>

#include <memory>

#include "base_ui/controls/lblbtnpair.h"
#include "base_ui/controls/skinlabel.h"
#include "base_ui/dialogs/infomessagebox.h"
#include "base_ui/tools/controlsetting.h"
#include "base_ui/utils/commonutils.h"
#include "client/config_interface/config_interface.h"
#include "client/widgets/about/aboutzulbox.h"
#include "tests/base_ui/tools/logcapture.h"
#include "tests/client/skinmainwindow/smwfixture.h"

using SmwTest::Number;
using SmwTest::SetText;

namespace {

QString Text(int id) {
    return CControlSetting::Get_Text(id);
}

// What each box the about box opens said: its main text, or the prompt of a
// password box.
struct BoxLog {
    QStringList texts;
    void Watch(FakeSystemHooks& hooks) {
        hooks.onModal = [this](QDialog& dialog) {
            auto* box = qobject_cast<CInfoMessageBox*>(&dialog);
            if (box == nullptr) {
                texts << QString::fromLatin1(dialog.metaObject()->className());
            } else if (box->Mode() == CInfoMessageBox::MODE_PASSWORD) {
                texts << box->Prompt_Label()->text();
            } else {
                texts << box->Content_Label()->fullText();
            }
        };
    }
};

// Types a password into the prompt and confirms it; the prompt's answer is the
// owner's verdict. `stillOpen` tells whether the prompt stayed open with its error
// line after a wrong one.
FakeSystemHooks::ModalAnswer TypeOnce(const QString& password, bool* stillOpen = nullptr) {
    return [password, stillOpen](QDialog& dialog) {
        auto* box = qobject_cast<CInfoMessageBox*>(&dialog);
        if (box == nullptr || box->Passwd_Edit() == nullptr) {
            return int(QDialog::Rejected);
        }
        box->setResult(QDialog::Rejected);
        box->Passwd_Edit()->setText(password);
        box->onPasswdDoneClicked();
        if (stillOpen != nullptr) {
            *stillOpen = box->result() != QDialog::Accepted && box->Error_Label()->isVisibleTo(box);
        }
        return box->result() == QDialog::Accepted ? int(QDialog::Accepted) : int(QDialog::Rejected);
    };
}

CSkinLabel* Value(QWidget* box, const char* name) {
    return box->findChild<CSkinLabel*>(QLatin1String(name));
}

CLblBtnPair* Link(QWidget* box, const char* name) {
    return box->findChild<CLblBtnPair*>(QLatin1String(name));
}

void ClickLink(CLblBtnPair* link) {
    QTest::mouseClick(link->button(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
}

}  // namespace

class TestAboutBox : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<LogCapture> m_log;
    std::unique_ptr<FakeSettingsControl> m_fake;
    std::unique_ptr<ConfigInterface> m_config;
    FakeSystemHooks m_hooks;
    int m_status = -1;

    std::unique_ptr<CAboutZulBox> Box() {
        auto box =
            std::make_unique<CAboutZulBox>(m_config.get(), &m_hooks, [this]() { return m_status; });
        box->Set_Reset_Wait_Ms(0);
        return box;
    }

private slots:
    void initTestCase() {
        m_log = std::make_unique<LogCapture>();
        QVERIFY(SmwTest::LoadResources());
        m_fake = std::make_unique<FakeSettingsControl>();
        m_config = std::make_unique<ConfigInterface>(u"" KY_FAKE_SETTINGS_PATH);
    }

    void init() {
        m_fake->Reset();
        m_hooks = FakeSystemHooks();
        m_status = -1;
        m_fake->SetInt(Number(ENUM_CONFIG_BASIC_RESET_UUID), 1);
        m_fake->SetInt(Number(ENUM_CONFIG_BASIC_UUID_RESET_TIME_INTERVAL), 60000);
        SetText(*m_fake, ENUM_CONFIG_OTHER_UUID, "0b6c2a0e-old");
    }

    // Settings texts are shown as they are: never as markup, cut in the middle with the
    // whole value as tool tip; a failed read leaves its field empty.
    void fieldsArePlainText() {
        const QString markup = "<b>10.0.0.1</b>:443<img src=x>";
        const QString longPhone = QString("+86 ").append(QString(120, QLatin1Char('9')));
        SetText(*m_fake, ENUM_CONFIG_BASIC_CLOUD_IP, markup);
        SetText(*m_fake, ENUM_CONFIG_ABOUT_LOCALIP, "192.168.1.20");
        SetText(*m_fake, ENUM_CONFIG_ABOUT_SERVERPHONE, longPhone);
        m_fake->Fail(FAKE_CALL_GET_STRING, Number(ENUM_CONFIG_ABOUT_MAC), -1);
        m_log->Mark();
        auto box = Box();
        box->show();
        CSkinLabel* server = Value(box.get(), "AboutServer");
        QCOMPARE(server->textFormat(), Qt::PlainText);
        QCOMPARE(server->text(), markup);
        QCOMPARE(Value(box.get(), "AboutLocalIp")->fullText(), QString("192.168.1.20"));
        QCOMPARE(Value(box.get(), "AboutMac")->fullText(), QString());
        CSkinLabel* phone = Value(box.get(), "AboutPhone");
        QVERIFY(phone->isElided());
        QCOMPARE(phone->toolTip(), longPhone);
        QCOMPARE(phone->fullText(), longPhone);
        QCOMPARE(Value(box.get(), "AboutUuid")->fullText(), QString("0b6c2a0e-old"));
        QVERIFY(m_log->Since().contains("get ENUM_CONFIG_ABOUT_MAC fail."));
    }

    void failedIdentityRead() {
        m_fake->Fail(FAKE_CALL_GET_STRING, Number(ENUM_CONFIG_OTHER_UUID), -1);
        m_log->Mark();
        auto box = Box();
        QCOMPARE(Value(box.get(), "AboutUuid")->fullText(), QString());
        QVERIFY(m_log->Since().contains("About page get uuid failed ."));
    }

    void copyLinks() {
        SetText(*m_fake, ENUM_CONFIG_ABOUT_LOCALIP, "192.168.1.20");
        SetText(*m_fake, ENUM_CONFIG_ABOUT_MAC, "52:54:00:12:34:56");
        auto box = Box();
        box->show();
        ClickLink(Link(box.get(), "AboutCopyIp"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("192.168.1.20"));
        ClickLink(Link(box.get(), "AboutCopyMac"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("52:54:00:12:34:56"));
    }

    // The reset request, in order: a reset running, the virus page busy, the
    // password (a failed read asks for it; with none stored nothing is right; empty
    // and over-long are wrong unchecked), the confirmation.
    void resetRequests_data() {
        QTest::addColumn<bool>("running");      // a reset already runs
        QTest::addColumn<int>("status");        // the virus page's state, -1 none
        QTest::addColumn<int>("needPassword");  // -1: the read fails
        QTest::addColumn<QString>("stored");    // administrator password, empty: none
        QTest::addColumn<QString>("answer");    // "yes", "no", or a password typed once
        QTest::addColumn<int>("shown");         // text of the box shown
        QTest::addColumn<bool>("resets");
        QTest::addColumn<bool>("checked");  // the library was asked to check

        QTest::newRow("reset running") << true << -1 << 0 << ""
                                       << "yes" << 2029 << false << false;
        QTest::newRow("scanning") << false << 10 << 0 << ""
                                  << "yes" << 2030 << false << false;
        QTest::newRow("threats wait") << false << 11 << 0 << ""
                                      << "yes" << 2031 << false << false;
        QTest::newRow("threats handled") << false << 12 << 0 << ""
                                         << "yes" << 2031 << false << false;
        QTest::newRow("scan done, confirmed") << false << 13 << 0 << ""
                                              << "yes" << 2032 << true << false;
        QTest::newRow("no virus page, cancelled") << false << -1 << 0 << ""
                                                  << "no" << 2032 << false << false;
        QTest::newRow("password right") << false << -1 << 1 << "s3cret!"
                                        << "s3cret!" << 2033 << true << true;
        QTest::newRow("password wrong") << false << -1 << 1 << "s3cret!"
                                        << "guess" << 2033 << false << true;
        QTest::newRow("none stored") << false << -1 << 1 << ""
                                     << "anything" << 2033 << false << true;
        QTest::newRow("empty") << false << -1 << 1 << ""
                               << "" << 2033 << false << false;
        QTest::newRow("over-long")
            << false << -1 << 1 << QString(300, 'a') << QString(300, 'a') << 2033 << false << false;
        QTest::newRow("need unknown: asked") << false << -1 << -1 << "s3cret!"
                                             << "s3cret!" << 2033 << true << true;
        QTest::newRow("need unknown, none stored") << false << -1 << -1 << ""
                                                   << "" << 2033 << false << false;
    }
    void resetRequests() {
        QFETCH(bool, running);
        QFETCH(int, status);
        QFETCH(int, needPassword);
        QFETCH(QString, stored);
        QFETCH(QString, answer);
        QFETCH(int, shown);
        QFETCH(bool, resets);
        QFETCH(bool, checked);
        auto box = Box();
        if (running) {
            m_fake->SetInt(Number(ENUM_CONFIG_GET_DEFINED_NEED_PASSWORD_UUID), 0);
            m_hooks.Push_Modal(QDialog::Accepted);
            box->onResetUuidClicked();
            QVERIFY(box->Is_Resetting());
        }
        m_status = status;
        if (needPassword >= 0) {
            m_fake->SetInt(Number(ENUM_CONFIG_GET_DEFINED_NEED_PASSWORD_UUID), needPassword);
        } else {
            m_fake->Fail(FAKE_CALL_GET_INT, Number(ENUM_CONFIG_GET_DEFINED_NEED_PASSWORD_UUID), -1);
        }
        m_fake->SetPassword(stored.isEmpty() ? nullptr : stored.toStdU16String().c_str());
        const int resetsBefore = m_fake->Calls(FAKE_CALL_GET_INT);
        const int checksBefore = m_fake->Calls(FAKE_CALL_CHECK);
        BoxLog boxes;
        boxes.Watch(m_hooks);
        if (answer == "yes" || answer == "no") {
            m_hooks.Push_Modal(answer == "yes" ? QDialog::Accepted : QDialog::Rejected);
        } else {
            m_hooks.Push_Modal(TypeOnce(answer));
        }
        const bool wasResetting = box->Is_Resetting();
        box->onResetUuidClicked();
        QCOMPARE(boxes.texts, QStringList{Text(shown)});
        QCOMPARE(box->Is_Resetting(), resets || wasResetting);
        QCOMPARE(CommonUtils::IsIdentityResetting(), resets || wasResetting);
        QCOMPARE(Link(box.get(), "AboutResetLink")->isButtonEnabled(), !resets && !wasResetting);
        QCOMPARE(m_fake->Calls(FAKE_CALL_CHECK) > checksBefore, checked);
        if (!resets) {
            // Only the need-password read, no reset read.
            QVERIFY(m_fake->Calls(FAKE_CALL_GET_INT) - resetsBefore <= 1);
        }
        box.reset();
        QVERIFY(!CommonUtils::IsIdentityResetting());
    }

    // A wrong password keeps the prompt open with its error; the right one then
    // starts the reset at once.
    void wrongThenRightPassword() {
        m_fake->SetInt(Number(ENUM_CONFIG_GET_DEFINED_NEED_PASSWORD_UUID), 1);
        m_fake->SetPassword(u"s3cret!");
        auto box = Box();
        bool stillOpen = false;
        m_hooks.Push_Modal([&stillOpen](QDialog& dialog) {
            (void)TypeOnce("wrong", &stillOpen)(dialog);
            if (!stillOpen) {
                return int(QDialog::Rejected);
            }
            return TypeOnce("s3cret!")(dialog);
        });
        box->onResetUuidClicked();
        QVERIFY(stillOpen);
        QVERIFY(box->Is_Resetting());
    }

    // The whole reset: link inactive and the flag raised while it runs, clicks on the
    // inactive link do nothing, the new identifier at the end, a request before the
    // interval has passed refused, accepted again after it.
    void resetRunsAndShowsNewIdentity() {
        m_fake->SetInt(Number(ENUM_CONFIG_GET_DEFINED_NEED_PASSWORD_UUID), 0);
        m_fake->SetInt(Number(ENUM_CONFIG_BASIC_UUID_RESET_TIME_INTERVAL), 1500);
        auto box = Box();
        box->Set_Reset_Wait_Ms(200);
        box->show();
        BoxLog boxes;
        boxes.Watch(m_hooks);
        CLblBtnPair* link = Link(box.get(), "AboutResetLink");
        QCOMPARE(link->buttonText(), Text(2028));
        m_hooks.Push_Modal(QDialog::Accepted);
        ClickLink(link);
        QCOMPARE(boxes.texts, QStringList{Text(2032)});
        QCOMPARE(link->buttonText(), Text(2027));
        QVERIFY(!link->isButtonEnabled());
        QCOMPARE(link->button()->cursor().shape(), Qt::ArrowCursor);
        QVERIFY(CommonUtils::IsIdentityResetting());
        // The library made a new identifier; the box shows it when the worker is done.
        SetText(*m_fake, ENUM_CONFIG_OTHER_UUID, "7d1e9f30-new");
        ClickLink(link);
        QCOMPARE(boxes.texts.size(), 1);
        QCOMPARE(Value(box.get(), "AboutUuid")->fullText(), QString("0b6c2a0e-old"));

        QTRY_VERIFY_WITH_TIMEOUT(link->isButtonEnabled(), 5000);
        QCOMPARE(link->buttonText(), Text(2028));
        QCOMPARE(Value(box.get(), "AboutUuid")->fullText(), QString("7d1e9f30-new"));
        if (box->Is_Resetting()) {
            ClickLink(link);
            QCOMPARE(boxes.texts.last(), Text(2029));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!box->Is_Resetting(), 5000);
        QVERIFY(!CommonUtils::IsIdentityResetting());
        m_hooks.Push_Modal(QDialog::Rejected);
        ClickLink(link);
        QCOMPARE(boxes.texts.last(), Text(2032));
    }

    // A failed interval read takes the library's default; a failed reset read still
    // ends with the identifier the library reports.
    void failedReads() {
        m_fake->SetInt(Number(ENUM_CONFIG_GET_DEFINED_NEED_PASSWORD_UUID), 0);
        m_fake->Fail(FAKE_CALL_GET_INT, Number(ENUM_CONFIG_BASIC_UUID_RESET_TIME_INTERVAL), -1);
        m_fake->Fail(FAKE_CALL_GET_INT, Number(ENUM_CONFIG_BASIC_RESET_UUID), -1);
        m_log->Mark();
        auto box = Box();
        m_hooks.Push_Modal(QDialog::Accepted);
        box->onResetUuidClicked();
        CLblBtnPair* link = Link(box.get(), "AboutResetLink");
        QTRY_VERIFY_WITH_TIMEOUT(link->isButtonEnabled(), 5000);
        QVERIFY(box->Is_Resetting());  // the 60 s default holds it
        const QString log = m_log->Since();
        QVERIFY(log.contains("GetConfigInfo ENUM_CONFIG_BASIC_UUID_RESET_TIME_INTERVAL fails."));
        QVERIFY(log.contains("GetConfigInfo ENUM_CONFIG_BASIC_RESET_UUID fails."));
        QVERIFY(log.contains("Update uuid."));
    }

    // The box going away ends the worker's wait at once: leaving never waits for it,
    // and its end never reaches a deleted box.
    void closingDuringResetDoesNotWait() {
        m_fake->SetInt(Number(ENUM_CONFIG_GET_DEFINED_NEED_PASSWORD_UUID), 0);
        auto box = Box();
        box->Set_Reset_Wait_Ms(CAboutZulBox::RESET_WAIT_MS);
        m_hooks.Push_Modal(QDialog::Accepted);
        box->onResetUuidClicked();
        QVERIFY(CommonUtils::IsIdentityResetting());
        QTest::qWait(150);
        QElapsedTimer timer;
        timer.start();
        box.reset();
        // Liveness, with room: the worker would otherwise sit out its 20 s.
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(!CommonUtils::IsIdentityResetting());
        QCoreApplication::processEvents();
    }

    // The title menu's "about" opens the box, and the box asks the window's virus page.
    void titleMenuOpensIt() {
        SmwTest::Harness harness;
        SmwTest::Pages pages;
        pages.Register(harness.context);
        harness.context.aboutBoxFactory = &CAboutZulBox::Create;
        QCOMPARE(harness.Build(), 0);
        harness.window->onConfigWindowShow();
        QMenu* menu = SmwTest::TitleMenu(harness.window.get());
        menu->hide();
        QAction* about = nullptr;
        for (QAction* action : menu->actions()) {
            MenuItem item;
            if (MenuPool::GetItemByText(action->text(), item) && item.img == "about") {
                about = action;
            }
        }
        QVERIFY(about != nullptr);
        CAboutZulBox* box = nullptr;
        harness.hooks.Push_Modal([&box](QDialog& dialog) {
            box = qobject_cast<CAboutZulBox*>(&dialog);
            return int(QDialog::Accepted);
        });
        harness.window->triggerTitleAction(about);
        QVERIFY(box != nullptr);
        QVERIFY(harness.hooks.calls.contains("modal(CAboutZulBox)"));
        pages.virus->status = SCAN_STATUS_SCANNING;
        BoxLog boxes;
        boxes.Watch(harness.hooks);
        box->onResetUuidClicked();
        QCOMPARE(boxes.texts, QStringList{Text(2030)});
    }
};

QTEST_MAIN(TestAboutBox)
#include "test_aboutbox.moc"
