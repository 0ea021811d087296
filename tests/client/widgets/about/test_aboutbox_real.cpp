// The identity reset end to end: the about box over the real settings library on a
// private store; after a confirmed reset kytray-config reads the new identifier the
// box shows, and with the administrator password required only the right one resets.
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "base_ui/controls/lblbtnpair.h"
#include "base_ui/controls/skinlabel.h"
#include "base_ui/dialogs/infomessagebox.h"
#include "base_ui/tools/uiresources.h"
#include "client/config_interface/config_interface.h"
#include "client/widgets/about/aboutzulbox.h"
#include "tests/client/skinmainwindow/smwfixture.h"
#include "tests/fakes/hooks/fake_hooks.h"

namespace {

QByteArray Config(const QStringList& args, const QByteArray& input = QByteArray()) {
    QProcess tool;
    tool.start(KY_CONFIG_TOOL, args);
    tool.waitForStarted();
    tool.write(input);
    tool.closeWriteChannel();
    if (!tool.waitForFinished(60000) || tool.exitCode() != 0) {
        qWarning("kytray-config %s: %s", qPrintable(args.join(' ')),
                 tool.readAllStandardError().constData());
        return QByteArray("<failed>");
    }
    return tool.readAllStandardOutput().trimmed();
}

QString Shown(CAboutZulBox& box) {
    return box.findChild<CSkinLabel*>("AboutUuid")->fullText();
}

// Runs a reset from the link and waits for its end; the identifier shown after it.
QString ResetThroughLink(CAboutZulBox& box) {
    auto* link = box.findChild<CLblBtnPair*>("AboutResetLink");
    QTest::mouseClick(link->button(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    if (link->isButtonEnabled()) {
        return QString();  // nothing started
    }
    if (!QTest::qWaitFor([link]() { return link->isButtonEnabled(); }, 10000)) {
        return QString("<timed out>");
    }
    return Shown(box);
}

}  // namespace

class TestAboutBoxReal : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ConfigInterface> m_config;

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        qputenv("KY_DATA_DIR", (m_dir.path() + "/data").toUtf8());
        QVERIFY(SmwTest::LoadResources());
        m_config = std::make_unique<ConfigInterface>(u"" KY_SETTINGS_LIBRARY);
        // No wait between resets for this test.
        QCOMPARE(Config({"set", "ENUM_CONFIG_BASIC_UUID_RESET_TIME_INTERVAL", "0"}), QByteArray());
    }

    void confirmedResetReachesTheStore() {
        const QByteArray before = Config({"get", "ENUM_CONFIG_OTHER_UUID"});
        QCOMPARE(before.size(), 36);
        FakeSystemHooks hooks;
        CAboutZulBox box(m_config.get(), &hooks, []() { return -1; });
        box.Set_Reset_Wait_Ms(50);
        box.show();
        QCOMPARE(Shown(box), QString::fromLatin1(before));
        hooks.Push_Modal(QDialog::Accepted);
        const QString shown = ResetThroughLink(box);
        const QByteArray after = Config({"get", "ENUM_CONFIG_OTHER_UUID"});
        qInfo("identifier %s -> %s", before.constData(), after.constData());
        QCOMPARE(after.size(), 36);
        QVERIFY(after != before);
        QCOMPARE(shown, QString::fromLatin1(after));
    }

    void passwordGuardsTheReset() {
        QVERIFY(!Config({"passwd"}, "Adm1n-pass\n").startsWith("<failed>"));
        QCOMPARE(Config({"set", "ENUM_CONFIG_GET_DEFINED_NEED_PASSWORD_UUID", "1"}), QByteArray());
        FakeSystemHooks hooks;
        CAboutZulBox box(m_config.get(), &hooks, []() { return -1; });
        box.Set_Reset_Wait_Ms(50);
        box.show();
        const QByteArray before = Config({"get", "ENUM_CONFIG_OTHER_UUID"});
        hooks.Push_Modal(SmwTest::TypePassword("wrong-pass"));
        QCOMPARE(ResetThroughLink(box), QString());
        QCOMPARE(Config({"get", "ENUM_CONFIG_OTHER_UUID"}), before);

        hooks.Push_Modal(SmwTest::TypePassword("Adm1n-pass"));
        const QString shown = ResetThroughLink(box);
        const QByteArray after = Config({"get", "ENUM_CONFIG_OTHER_UUID"});
        QVERIFY(after != before);
        QCOMPARE(shown, QString::fromLatin1(after));

        // No password stored: the required check fails closed. Clearing it asks
        // for the current one.
        QVERIFY(!Config({"passwd", "--clear"}, "Adm1n-pass\n").startsWith("<failed>"));
        hooks.Push_Modal(SmwTest::TypePassword(""));
        QCOMPARE(ResetThroughLink(box), QString());
        QCOMPARE(Config({"get", "ENUM_CONFIG_OTHER_UUID"}), after);
    }
};

QTEST_MAIN(TestAboutBoxReal)
#include "test_aboutbox_real.moc"
