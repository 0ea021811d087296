// KyPopSvr.so as the client loads it: from a program directory, by name.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "foundation/library.h"
#include "sdk/pop_server.h"

class TestPopSvr : public QObject {
    Q_OBJECT

private slots:
    void upAndDown();
};

void TestPopSvr::upAndDown() {
    QTemporaryDir programDir;
    QVERIFY(programDir.isValid());
    const QString library = programDir.path() + "/KyPopSvr.so";
    QVERIFY(QFile::copy(qEnvironmentVariable("KY_BUILD_DIR") + "/bin/KyPopSvr.so", library));

    KY::Library module(reinterpret_cast<const char16_t*>(library.utf16()));
    QVERIFY(module.Load());
    auto init = reinterpret_cast<PFUNC_INIT_POP_SERVER>(module.Resolve("InitPopServer"));
    auto uninit = reinterpret_cast<PFUNC_UNINIT_POP_SERVER>(module.Resolve("UninitPopServer"));
    QVERIFY(init != nullptr);
    QVERIFY(uninit != nullptr);
    // The foundation inside stays inside: only the two entries are exported.
    QVERIFY(module.Resolve("_ZN2KY3Log11WriteOutLogEPKDs") == nullptr);

    QVERIFY(init() != 0);
    QVERIFY(init() != 0);  // nested: the second Init is counted, not logged again
    QVERIFY(uninit() != 0);
    QVERIFY(uninit() != 0);
    QCOMPARE(uninit(), 0);  // nothing left to undo

    QFile log(programDir.path() + "/log/KyPopSvr.out");
    QVERIFY(log.open(QIODevice::ReadOnly));
    QByteArray bytes = log.readAll();
    QVERIFY(bytes.startsWith("\xff\xfe"));  // the log's default: UTF-16LE with its mark
    const QString text = QString::fromUtf16(
        reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    QCOMPARE(text.count("pop-up service up"), 1);
    QCOMPARE(text.count("pop-up service down"), 1);
    QVERIFY(text.indexOf("service up") < text.indexOf("service down"));
    QVERIFY(text.contains("[TRACE]"));
}

QTEST_GUILESS_MAIN(TestPopSvr)
#include "test_popsvr.moc"
