// KyRecycle's model over the real adapter and store: the list, restore to the place
// and elsewhere when the place is taken, never over a file, never a changed copy,
// delete for good, restore and trust, several at once, changes by another process,
// and the command-line form.
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QtTest>

#include "programs/recycle/recycle_model.h"
#include "tests/programs/program_fixture.h"

using namespace kytest;

class RecycleModelTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        m_fx = std::make_unique<ProgramFixture>();
        m_model = std::make_unique<kyrecycle::QuarantineModel>(*m_fx->adapter, m_fx->StorePath());
    }

    void listShowsWhatWasQuarantined() {
        const std::string path = m_fx->root + "/eicar.com";
        const std::string id = m_fx->Quarantine(path, EicarBytes());
        QVERIFY(!id.empty());
        std::string error;
        QVERIFY2(m_model->Refresh(&error), error.c_str());
        const kyrecycle::Item* item = m_model->Find(id);
        QVERIFY(item != nullptr);
        QCOMPARE(item->path, path);
        QCOMPARE(item->threat, std::string("Test.EICAR-File"));
        QCOMPARE(item->size, int64_t(EicarBytes().size()));
        QCOMPARE(item->sha256, ProgramFixture::Sha256(EicarBytes()));
        QVERIFY(std::llabs(item->time - time(nullptr)) < 60);
        QVERIFY(!Exists(path));

        // Back where it was, byte for byte; the list no longer has it.
        kyrecycle::Outcome o = m_model->Restore(id, false);
        QCOMPARE(o.code, 0);
        QCOMPARE(o.path, path);
        QCOMPARE(ProgramFixture::Sha256(ReadFile(path)), ProgramFixture::Sha256(EicarBytes()));
        QVERIFY(m_model->Refresh(&error));
        QVERIFY(m_model->Find(id) == nullptr);
        unlink(path.c_str());
    }

    // A file standing at the original place now is never overwritten; the copy goes to
    // a chosen folder instead, and never over a file there either.
    void restoreConflicts() {
        const std::string path = m_fx->root + "/report.doc";
        const std::string id = m_fx->Quarantine(path, "quarantined bytes");
        QVERIFY(!id.empty());
        QVERIFY(WriteFile(path, "the user's new file"));
        std::string error;
        QVERIFY(m_model->Refresh(&error));

        QCOMPARE(m_model->Restore(id, false).code, int32_t(KY_ERR_TARGET_EXISTS));
        QCOMPARE(ReadFile(path), std::string("the user's new file"));

        const std::string elsewhere = m_fx->root + "/elsewhere";
        QVERIFY(mkdir(elsewhere.c_str(), 0755) == 0);
        QVERIFY(WriteFile(elsewhere + "/report.doc", "also taken"));
        QCOMPARE(m_model->RestoreInto(id, elsewhere, false).code, int32_t(KY_ERR_TARGET_EXISTS));
        QCOMPARE(ReadFile(elsewhere + "/report.doc"), std::string("also taken"));

        // The product's own data folder would hide the file from every scan.
        QCOMPARE(m_model->RestoreInto(id, m_fx->data, false).code, int32_t(KY_ERR_REFUSED));

        const std::string free = m_fx->root + "/free";
        QVERIFY(mkdir(free.c_str(), 0755) == 0);
        kyrecycle::Outcome o = m_model->RestoreInto(id, free + "/", false);
        QCOMPARE(o.code, 0);
        QCOMPARE(o.path, free + "/report.doc");
        QCOMPARE(ReadFile(o.path), std::string("quarantined bytes"));
        QCOMPARE(ReadFile(path), std::string("the user's new file"));
        QVERIFY(m_model->Refresh(&error));
        QVERIFY(m_model->Find(id) == nullptr);
    }

    // A copy that changed in the quarantine is refused and stays listed.
    void changedCopyRefused() {
        const std::string path = m_fx->root + "/tool.bin";
        const std::string id = m_fx->Quarantine(path, "original tool bytes");
        QVERIFY(!id.empty());
        const std::string item = m_fx->data + "/quarantine/" + id;
        QVERIFY(chmod(item.c_str(), 0600) == 0);
        QVERIFY(WriteFile(item, "altered tool bytes!", 0400));
        std::string error;
        QVERIFY(m_model->Refresh(&error));
        QCOMPARE(m_model->Restore(id, false).code, int32_t(KY_ERR_HASH_CHANGED));
        QCOMPARE(m_model->RestoreInto(id, m_fx->root, false).code, int32_t(KY_ERR_HASH_CHANGED));
        QVERIFY(!Exists(path));
        QVERIFY(m_model->Refresh(&error));
        QVERIFY(m_model->Find(id) != nullptr);
        QCOMPARE(m_model->Delete(id).code, 0);
        QVERIFY(!Exists(item));
    }

    // Several at once: one restored, one whose place is taken, one deleted meanwhile by
    // another process; then restore and trust.
    void severalAtOnce() {
        const std::string a = m_fx->root + "/a.exe", b = m_fx->root + "/b.exe",
                          c = m_fx->root + "/c.exe";
        const std::string ia = m_fx->Quarantine(a, "a"), ib = m_fx->Quarantine(b, "b"),
                          ic = m_fx->Quarantine(c, "c");
        QVERIFY(!ia.empty() && !ib.empty() && !ic.empty());
        std::string error;
        QVERIFY(m_model->Refresh(&error));
        QVERIFY(WriteFile(b, "taken"));
        // Another process restores c: the list must not go on showing it.
        QVERIFY(!m_model->StoreChanged());
        QProcess cli;
        cli.start(QString::fromStdString(BuildDir() + "/bin/KyRecycle"),
                  {"--restore", QString::fromStdString(ic)});
        QVERIFY(cli.waitForFinished(30000));
        QCOMPARE(cli.exitCode(), 0);
        QVERIFY(
            cli.readAllStandardOutput().contains("restored to " + QByteArray::fromStdString(c)));
        QVERIFY(m_model->StoreChanged());

        std::vector<kyrecycle::Outcome> out = m_model->RestoreMany({ia, ib, ic}, true);
        QCOMPARE(out.size(), std::size_t(3));
        QCOMPARE(out[0].code, 0);
        QVERIFY(out[0].trusted);
        QCOMPARE(out[1].code, int32_t(KY_ERR_TARGET_EXISTS));
        QCOMPARE(out[2].code, int32_t(KY_ERR_NOT_FOUND));
        IAdapterInterface* iface = m_fx->adapter->Interface();
        QCOMPARE(iface->vtbl->IsTrusted(iface, ToWide(a).c_str()), 1);
        QCOMPARE(iface->vtbl->IsTrusted(iface, ToWide(b).c_str()), 0);

        QVERIFY(m_model->Refresh(&error));
        QVERIFY(m_model->Find(ia) == nullptr && m_model->Find(ic) == nullptr);
        QVERIFY(m_model->Find(ib) != nullptr);
        std::vector<kyrecycle::Outcome> gone = m_model->DeleteMany({ib, ib});
        QCOMPARE(gone[0].code, 0);
        QCOMPARE(gone[1].code, int32_t(KY_ERR_NOT_FOUND));
        QCOMPARE(ReadFile(b), std::string("taken"));
    }

    // The command-line form for scripts.
    void commandLine_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("says");
        QTest::newRow("unknown item")
            << QStringList{"--restore", "0123"} << 2 << QByteArray("no such item");
        QTest::newRow("no id") << QStringList{"--restore"} << 2 << QByteArray("incomplete");
        QTest::newRow("to without restore")
            << QStringList{"--to", "/tmp"} << 2 << QByteArray("--to needs");
        QTest::newRow("help") << QStringList{"--help"} << 0 << QByteArray("--restore ID");
    }
    void commandLine() {
        QFETCH(QStringList, args);
        QProcess cli;
        cli.start(QString::fromStdString(BuildDir() + "/bin/KyRecycle"), args);
        QVERIFY(cli.waitForFinished(30000));
        QTEST(cli.exitCode(), "status");
        QFETCH(QByteArray, says);
        const QByteArray all = cli.readAllStandardOutput() + cli.readAllStandardError();
        QVERIFY2(all.contains(says), all.constData());
    }

private:
    std::unique_ptr<ProgramFixture> m_fx;
    std::unique_ptr<kyrecycle::QuarantineModel> m_model;
};

QTEST_GUILESS_MAIN(RecycleModelTest)
#include "test_recycle_model.moc"
