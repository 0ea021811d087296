// An update with the real engine: the engine reloads the new set while a scan runs, the
// scan ends normally with every file, the new set's signatures are in force afterwards,
// and kytray-scan --version shows the new version; a set signed with another key
// changes nothing.
#include <dirent.h>
#include <sys/stat.h>

#include <QProcess>
#include <QtTest>
#include <random>

#include "programs/update/update_core.h"
#include "tests/programs/program_fixture.h"

using namespace kytest;

namespace {

std::string Random(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) {
        c = static_cast<char>(gen() & 0xFF);
    }
    return s;
}

std::string Md5Hex(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Md5)
        .toHex()
        .toStdString();
}

}  // namespace

class UpdateEngineTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        m_fx = std::make_unique<ProgramFixture>(true);
        QVERIFY2(m_lib.Load(ProgramFixture::AdapterPath()), m_lib.error.c_str());
        QVERIFY2(m_lib.WaitReady(240000), "the engine did not start");
        unsigned char sk[crypto_sign_SECRETKEYBYTES];
        crypto_sign_keypair(m_key.data(), sk);
        m_secret.assign(reinterpret_cast<char*>(sk), sizeof sk);
    }

    void reloadDuringScan() {
        const std::string dir = m_fx->root + "/corpus";
        QVERIFY(mkdir(dir.c_str(), 0755) == 0);
        const int files = 2000;
        for (int i = 0; i < files; ++i) {
            QVERIFY(WriteFile(dir + "/f" + std::to_string(i) + ".bin", Random(64 * 1024, i)));
        }
        const std::string late = Random(1000, 4242);
        QVERIFY(WriteFile(dir + "/late-threat.bin", late));

        // The new set: the program's own files and one signature more.
        kyupdate::SignatureSet set;
        set.version = "9.0.1";
        const std::string own = BuildDir() + "/bin/signatures";
        if (DIR* d = opendir(own.c_str())) {
            while (dirent* e = readdir(d)) {
                std::string name = e->d_name;
                if (name != "." && name != ".." && name != "VERSION") {
                    set.files.push_back({name, ReadFile(own + "/" + name)});
                }
            }
            closedir(d);
        }
        set.files.push_back({"kytray-late.hdb", Md5Hex(late) + ":" + std::to_string(late.size()) +
                                                    ":Kytray.Late.Test\n"});
        const std::string bytes = kyupdate::PackSet(set);
        kyupdate::Paths paths{m_fx->data, own};
        kyupdate::Updater updater(paths, m_key, [this](std::string* version) {
            char16_t buffer[256] = {};
            int32_t rc = m_lib.iface->vtbl->ReloadSignatures(m_lib.iface, buffer, 256);
            *version = ToBytes(buffer);
            return rc;
        });
        const std::string before = Version();
        QVERIFY(!before.empty());
        QVERIFY(before != "9.0.1");

        ScanRecorder rec;
        std::vector<char16_t> block = PathBlock({dir});
        QCOMPARE(m_lib.FileScan(block.data(), 1, &rec.callback, 0), 0);
        QVERIFY(rec.WaitFiles(20, 120000));
        for (const Report& r : rec.Reports()) {
            QVERIFY2(r.msgType != KY_SCAN_MSG_END, "the scan ended before the reload");
        }
        kyupdate::Progress progress;
        kyupdate::Result r = updater.Install(bytes, kyupdate::SignSet(bytes, m_secret), progress);
        QCOMPARE(int(r.status), int(kyupdate::Status::Updated));
        QVERIFY2(rec.WaitEnd(300000), "the scan did not end");
        const Report end = rec.Reports().back();
        QCOMPARE(end.progress, uint32_t(KY_SCAN_PROGRESS_DONE));
        QCOMPARE(end.files, uint32_t(files + 1));

        // The new signature is in force once the engine has loaded the set.
        bool found = false;
        for (int i = 0; i < 120 && !found; ++i) {
            ScanRecorder again;
            std::vector<char16_t> one = PathBlock({dir + "/late-threat.bin"});
            QCOMPARE(m_lib.FileScan(one.data(), 1, &again.callback, 0), 0);
            QVERIFY(again.WaitEnd(60000));
            for (const Report& t : again.Threats()) {
                found = found || t.virus == "Kytray.Late.Test";
            }
            if (!found) {
                QTest::qWait(500);
            }
        }
        QVERIFY2(found, "the reloaded set was not in force");
        QCOMPARE(Version(), std::string("9.0.1"));

        // A newer set signed with another key changes nothing.
        set.version = "9.0.2";
        const std::string forged = kyupdate::PackSet(set);
        unsigned char otherPk[crypto_sign_PUBLICKEYBYTES], otherSk[crypto_sign_SECRETKEYBYTES];
        crypto_sign_keypair(otherPk, otherSk);
        kyupdate::Result bad = updater.Install(
            forged,
            kyupdate::SignSet(forged,
                              std::string(reinterpret_cast<char*>(otherSk), sizeof otherSk)),
            progress);
        QCOMPARE(int(bad.status), int(kyupdate::Status::NotVerified));
        QCOMPARE(Version(), std::string("9.0.1"));
    }

private:
    // The set's version that kytray-scan --version prints, in a process of its own.
    std::string Version() {
        QProcess p;
        p.start(QString::fromStdString(BuildDir() + "/bin/kytray-scan"), {"--version"});
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            return {};
        }
        // Without the "+<n>" of system databases, when the machine has any.
        const std::string v = p.readAllStandardOutput().trimmed().toStdString();
        return v.substr(0, v.find('+'));
    }

    std::unique_ptr<ProgramFixture> m_fx;
    AdapterLib m_lib;
    kyupdate::PublicKey m_key{};
    std::string m_secret;
};

QTEST_GUILESS_MAIN(UpdateEngineTest)
#include "test_update_engine.moc"
