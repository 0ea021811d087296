// The whole road, with the real program, settings library, scan adapter and a private
// scan engine, offscreen: a product tool forwards "-customscan DIR" over a folder
// holding a test threat (written now, never kept in the repository); with automatic
// disposal the file ends in the quarantine, its record says dealt, the clean file
// beside it is untouched, a file over the engine's size limit is counted as not
// scanned (never clean) and the result page is shown.
#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "tests/client/kytrayfixture.h"
#include "tests/product/scan_adapter/eicar.h"

namespace {

constexpr int kStartMs = 20000;
// The engine loads its signatures, then the scan and the disposal run.
constexpr int kScanMs = 90000;
constexpr qint64 kBigBytes = 101LL * 1024 * 1024;

}  // namespace

class TestVirusScanE2E : public KytrayFixture {
    Q_OBJECT

private:
    QString m_scanDir;

    bool CopyTool(const QString& name) {
        return QFile::copy(Bin() + "/" + name, m_app + "/" + name);
    }

    // A tool of the program directory; its standard output.
    QString Tool(const QString& name, const QStringList& arguments, int* exitCode = nullptr) {
        QProcess process;
        process.setProcessEnvironment(Environment());
        process.start(m_app + "/" + name, arguments);
        if (!process.waitForFinished(kScanMs)) {
            process.kill();
            process.waitForFinished();
        }
        if (exitCode != nullptr) {
            *exitCode = process.exitCode();
        }
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    int Count(const QProcess* process, const QString& text) const {
        int count = 0;
        for (const QString& line : LinesOf(process)) {
            count += line.contains(text) ? 1 : 0;
        }
        return count;
    }

private slots:
    void init() {
        QVERIFY(MakeProgramDir(QString(), true));
        QVERIFY(CopyTool("kytray-config"));
        QVERIFY(CopyTool("kytray-scan"));
        // The adapter's records stay in the test's folder, not the system log.
        m_extraEnv.insert("KY_SYSLOG_SOCKET", m_root->filePath("no-log.sock"));
        m_scanDir = m_root->filePath("scan me");
        QVERIFY(QDir().mkpath(m_scanDir));
        QFile threat(m_scanDir + "/eicar.com");
        QVERIFY(threat.open(QIODevice::WriteOnly));
        const std::string eicar = kytest::EicarBytes();
        threat.write(eicar.data(), static_cast<qint64>(eicar.size()));
        threat.close();
        QFile clean(m_scanDir + "/notes.txt");
        QVERIFY(clean.open(QIODevice::WriteOnly));
        clean.write("nothing to see here\n");
        // Past the default limit of 100 MiB; sparse, so it costs no disk.
        QFile big(m_scanDir + "/disk image.bin");
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.resize(kBigBytes));
    }

    void cleanup() { Clear_Processes(); }

    void forwardedCustomScanQuarantines() {
        int rc = -1;
        Tool("kytray-config", {"set", "ENUM_CONFIG_MALWARE_DEAL_TYPE", "1"}, &rc);
        QCOMPARE(rc, 0);
        Tool("kytray-config", {"set", "ENUM_CONFIG_MALWARE_DEAL_QUAR", "1"}, &rc);
        QCOMPARE(rc, 0);

        QProcess* instance = Start({});
        QTRY_VERIFY_WITH_TIMEOUT(Count(instance, "Event loop running") == 1, kStartMs);
        QProcess* second = Start({"-customscan", m_scanDir});
        QVERIFY(second->waitForFinished(kStartMs));
        QCOMPARE(second->exitCode(), 0);

        QTRY_VERIFY_WITH_TIMEOUT(Count(instance, "show kill-done widget!") == 1, kScanMs);
        QVERIFY(!QFile::exists(m_scanDir + "/eicar.com"));
        QCOMPARE(ReadText(m_scanDir + "/notes.txt"), QStringLiteral("nothing to see here\n"));
        QCOMPARE(QFileInfo(m_scanDir + "/disk image.bin").size(), kBigBytes);
        QCOMPARE(Count(instance, "files not scanned: 1"), 1);
        QCOMPARE(Count(instance, "not scanned number 1"), 1);

        // The quarantine holds it; the records say one dealt, none left.
        const QJsonArray items =
            QJsonDocument::fromJson(Tool("kytray-scan", {"--list-quarantine", "--json"}).toUtf8())
                .array();
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.at(0).toObject().value("path").toString(), m_scanDir + "/eicar.com");
        QTRY_COMPARE_WITH_TIMEOUT(Tool("kytray-config", {"get", "ENUM_CONFIG_HANDLE_NUMBER"}),
                                  QStringLiteral("1"), kStartMs);
        QCOMPARE(Tool("kytray-config", {"get", "ENUM_CONFIG_NOT_HANDLE_NUMBER"}),
                 QStringLiteral("0"));
        QCOMPARE(Count(instance, "Show Deal Done Widget"), 1);
        QCOMPARE(Count(instance, "undeal virus num:0"), 1);
    }
};

QTEST_MAIN(TestVirusScanE2E)
#include "test_virusscan_e2e.moc"
