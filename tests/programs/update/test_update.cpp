// Signature updates against a mirror on the loopback address: a signed set is installed
// and reloaded; a set cut short, a set signed with another key, a mirror that has
// nothing or does not answer, an older set, an engine that refuses it: each leaves the
// set in force as it was. The set format is parsed strictly.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtTest>

#include "programs/update/update_core.h"
#include "sdk/scan_dispatch_adapter.h"
#include "sdk/signature_set.h"
#include "tests/product/scan_adapter/adapter_harness.h"
#include "tests/programs/update/tiny_http.h"

using namespace kytest;
using kyupdate::Status;

Q_DECLARE_METATYPE(kyupdate::Status)

namespace {

// A fresh libsodium signing key pair for each instance. pub goes to the Updater, and the secret
// key is kept as raw bytes for SignSet. The "otherkey" row makes a second pair, whose signatures
// do not verify against m_keys.pub.
struct Keys {
    kyupdate::PublicKey pub{};
    std::string secret;
    Keys() {
        unsigned char sk[crypto_sign_SECRETKEYBYTES];
        crypto_sign_keypair(pub.data(), sk);
        secret.assign(reinterpret_cast<char*>(sk), sizeof sk);
    }
};

// Packs a two-file set under the given version. Callers vary hdb so they can read back which set
// is installed.
std::string Set(const std::string& version, const std::string& hdb = "abc:1:Extra.Sig\n") {
    kyupdate::SignatureSet set;
    set.version = version;
    set.files = {{"kytray-test.hdb", hdb}, {"kytray-extra.ndb", "Extra.Body:0:*:6b7974726179\n"}};
    return kyupdate::PackSet(set);
}

// Lists the entries in the data folder whose names start with "sigset-"; rfind at position 0 is a
// prefix test. A folder that cannot be opened yields an empty list.
std::vector<std::string> SetDirs(const std::string& data) {
    std::vector<std::string> out;
    if (DIR* d = opendir(data.c_str())) {
        while (dirent* e = readdir(d)) {
            if (std::string(e->d_name).rfind("sigset-", 0) == 0) {
                out.push_back(e->d_name);
            }
        }
        closedir(d);
    }
    return out;
}

}  // namespace

class UpdateTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test function and data row. Each gets a fresh folder whose installed
    // version is 1.0.20261212, so one row's install cannot affect the next.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        m_root = m_dir->path().toStdString();
        m_paths.dataDir = m_root + "/data";
        m_paths.signaturesDir = m_root + "/signatures";
        QVERIFY(mkdir(m_paths.dataDir.c_str(), 0700) == 0);
        QVERIFY(mkdir(m_paths.signaturesDir.c_str(), 0755) == 0);
        QVERIFY(WriteFile(m_paths.signaturesDir + "/VERSION", "1.0.20261212\n"));
        m_reloads = 0;
        m_reloadResult = 0;
        m_updater =
            std::make_unique<kyupdate::Updater>(m_paths, m_keys.pub, [this](std::string* version) {
                ++m_reloads;
                *version = m_updaterVersion();
                return m_reloadResult;
            });
    }

    // "cut" is expected to fail the download itself. "truncated" arrives whole but shorter than
    // what was signed, so it fails verification instead.
    void mirror_data() {
        QTest::addColumn<QString>("serve");
        QTest::addColumn<Status>("status");
        QTest::newRow("signed set") << "signed" << Status::Updated;
        QTest::newRow("cut short in transit") << "cut" << Status::DownloadFailed;
        QTest::newRow("truncated set") << "truncated" << Status::NotVerified;
        QTest::newRow("signed with another key") << "otherkey" << Status::NotVerified;
        QTest::newRow("signature missing") << "nosig" << Status::DownloadFailed;
        QTest::newRow("nothing there") << "nothing" << Status::DownloadFailed;
        QTest::newRow("server error") << "error" << Status::DownloadFailed;
        QTest::newRow("older set") << "older" << Status::NotNewer;
        QTest::newRow("not a set, signed") << "garbage" << Status::BadSet;
        QTest::newRow("engine refuses it") << "refused" << Status::InstallFailed;
    }
    void mirror() {
        QFETCH(QString, serve);
        QFETCH(Status, status);
        TinyHttp http;
        // Only "older" uses a version below the installed 1.0.20261212, which gives NotNewer;
        // every other row offers 1.0.20270101.
        const std::string set = Set(serve == "older" ? "1.0.20200101" : "1.0.20270101");
        const std::string sig = kyupdate::SignSet(set, m_keys.secret);
        const std::string setPath = "/sigs/" + std::string(kyupdate::kSetFileName);
        if (serve == "signed" || serve == "older" || serve == "refused") {
            http.Set(setPath, {200, set});
            http.Set(setPath + ".sig", {200, sig});
        } else if (serve == "cut") {
            http.Set(setPath, {200, set, set.size() / 2});
            http.Set(setPath + ".sig", {200, sig});
        } else if (serve == "truncated") {
            http.Set(setPath, {200, set.substr(0, set.size() - 20)});
            http.Set(setPath + ".sig", {200, sig});
        } else if (serve == "otherkey") {
            Keys other;
            http.Set(setPath, {200, set});
            http.Set(setPath + ".sig", {200, kyupdate::SignSet(set, other.secret)});
        } else if (serve == "nosig") {
            http.Set(setPath, {200, set});
        } else if (serve == "error") {
            http.Set(setPath, {500, "broken"});
        } else if (serve == "garbage") {
            // Signed with the right key, so it passes verification. Its file name climbs out of
            // the set folder, so it must be rejected as BadSet, and the check at the end confirms
            // no evil.hdb was written.
            http.Set(setPath, {200, "KYSIGSET 1\nversion 9\nfile ../../evil.hdb 1\nx\nend\n"});
            http.Set(
                setPath + ".sig",
                {200, kyupdate::SignSet("KYSIGSET 1\nversion 9\nfile ../../evil.hdb 1\nx\nend\n",
                                        m_keys.secret)});
        }
        // The engine is made to refuse the new set on reload.
        if (serve == "refused") {
            m_reloadResult = KY_ERR_FAILED;
        }
        const std::string before = m_updater->CurrentVersion();
        QCOMPARE(before, std::string("1.0.20261212"));
        kyupdate::Progress progress;
        kyupdate::Result r = m_updater->UpdateFromMirror(http.Base(), progress);
        QCOMPARE(r.status, status);
        QCOMPARE(r.before, before);
        const std::string link = m_paths.dataDir + "/" KY_SIGNATURE_UPDATE_DIR;
        if (status == Status::Updated) {
            QCOMPARE(m_updater->CurrentVersion(), std::string("1.0.20270101"));
            QCOMPARE(r.after, std::string("1.0.20270101"));
            QCOMPARE(m_reloads, 1);
            QCOMPARE(ReadFile(link + "/kytray-test.hdb"), std::string("abc:1:Extra.Sig\n"));
            QCOMPARE(SetDirs(m_paths.dataDir).size(), std::size_t(1));
            // done equals the signature's length, not the set's size plus the signature's.
            QCOMPARE(progress.done.load(), int64_t(sig.size()));
            return;
        }
        // Whatever went wrong, the set in force is the one before, and nothing of the
        // new one was left behind.
        QCOMPARE(m_updater->CurrentVersion(), before);
        QVERIFY(!Exists(link));
        QVERIFY(SetDirs(m_paths.dataDir).empty());
        // For "refused" the reload is called twice, once with the new set and once to put the old
        // one back; every other failure stops before any reload.
        QCOMPARE(m_reloads, serve == "refused" ? 2 : 0);  // the refused set, then the old one
        QVERIFY(!Exists(m_root + "/evil.hdb") && !Exists(m_paths.dataDir + "/evil.hdb"));
    }

    // A second update replaces the first in one step; a refused third puts the second back.
    void updateOverUpdate() {
        TinyHttp http;
        const std::string path = "/sigs/" + std::string(kyupdate::kSetFileName);
        // Each version gets its own hdb content, such as "v1.2:1:Sig\n", so reading the installed
        // file shows which set is in force.
        auto serve = [&](const std::string& version) {
            const std::string set = Set(version, "v" + version + ":1:Sig\n");
            http.Set(path, {200, set});
            http.Set(path + ".sig", {200, kyupdate::SignSet(set, m_keys.secret)});
        };
        kyupdate::Progress p;
        serve("1.1");
        // A mirror address with a trailing slash works the same as one without.
        QCOMPARE(m_updater->UpdateFromMirror(http.Base() + "/", p).status, Status::Updated);
        serve("1.2");
        QCOMPARE(m_updater->UpdateFromMirror(http.Base(), p).status, Status::Updated);
        // After the second update only one set folder remains; the first was removed.
        QCOMPARE(SetDirs(m_paths.dataDir).size(), std::size_t(1));
        serve("1.3");
        m_reloadResult = KY_ERR_FAILED;
        QCOMPARE(m_updater->UpdateFromMirror(http.Base(), p).status, Status::InstallFailed);
        QCOMPARE(m_updater->CurrentVersion(), std::string("1.2"));
        QCOMPARE(ReadFile(m_paths.dataDir + "/signatures/kytray-test.hdb"),
                 std::string("v1.2:1:Sig\n"));
        // Offering the version already installed gives NotNewer, since equal does not count as
        // newer.
        serve("1.2");
        m_reloadResult = 0;
        QCOMPARE(m_updater->UpdateFromMirror(http.Base(), p).status, Status::NotNewer);
    }

    // An empty address means no mirror is configured, and file or ftp addresses are refused as
    // BadMirror. Nothing is expected to listen on loopback port 9, so that row gives
    // DownloadFailed. No row reaches a reload.
    void mirrorAddresses_data() {
        QTest::addColumn<QString>("mirror");
        QTest::addColumn<Status>("status");
        QTest::newRow("none configured") << "" << Status::NoMirror;
        QTest::newRow("a file") << "file:///etc" << Status::BadMirror;
        QTest::newRow("ftp") << "ftp://127.0.0.1/sigs" << Status::BadMirror;
        QTest::newRow("nobody listens") << "http://127.0.0.1:9/sigs" << Status::DownloadFailed;
    }
    void mirrorAddresses() {
        QFETCH(QString, mirror);
        kyupdate::Progress p;
        QTEST(m_updater->UpdateFromMirror(mirror.toStdString(), p).status, "status");
        QCOMPARE(m_reloads, 0);
    }

    // Only the set is served, with no signature, which without cancel would give DownloadFailed
    // (the "nosig" row). Cancelled here shows the flag set before the call is honoured first, and
    // the installed version stays unchanged.
    void cancelled() {
        TinyHttp http;
        const std::string set = Set("2.0");
        http.Set("/sigs/" + std::string(kyupdate::kSetFileName), {200, set});
        kyupdate::Progress p;
        p.cancel = true;
        QCOMPARE(m_updater->UpdateFromMirror(http.Base(), p).status, Status::Cancelled);
        QCOMPARE(m_updater->CurrentVersion(), std::string("1.0.20261212"));
    }

    // From a file: the signature must lie beside it.
    void fromFile() {
        // The signature is looked for at path + ".sig"; a missing file and a folder both report
        // Unreadable.
        const std::string set = Set("3.0");
        const std::string path = m_root + "/offline.kysig";
        QVERIFY(WriteFile(path, set));
        kyupdate::Progress p;
        QCOMPARE(m_updater->UpdateFromFile(path, p).status, Status::NoSignature);
        QCOMPARE(m_updater->UpdateFromFile(m_root + "/none.kysig", p).status, Status::Unreadable);
        QCOMPARE(m_updater->UpdateFromFile(m_root, p).status, Status::Unreadable);
        QVERIFY(WriteFile(path + ".sig", kyupdate::SignSet(set, m_keys.secret)));
        kyupdate::Result r = m_updater->UpdateFromFile(path, p);
        QCOMPARE(r.status, Status::Updated);
        QCOMPARE(m_updater->CurrentVersion(), std::string("3.0"));
    }

    // f builds a well-formed set: a header line, a version line, "file NAME SIZE", exactly SIZE
    // bytes of content, a newline, and "end". The failing rows break one rule each: a name with
    // "..", a leading dot or a slash; an extension other than a signature kind; a malformed
    // version; a size that does not match the content; a repeated name; a missing "end"; bytes
    // after it; or no files at all.
    void setFormat_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("ok");
        auto f = [](const char* name, const char* data) {
            return QByteArray("KYSIGSET 1\nversion 1.2\nfile ") + name + " " +
                   QByteArray::number(qstrlen(data)) + "\n" + data + "\nend\n";
        };
        QTest::newRow("good") << f("a.hdb", "x:1:Y") << true;
        QTest::newRow("empty content") << f("a.ndb", "") << true;
        QTest::newRow("no header") << QByteArray("version 1\nend\n") << false;
        QTest::newRow("climbing name") << f("../a.hdb", "x") << false;
        QTest::newRow("hidden name") << f(".a.hdb", "x") << false;
        QTest::newRow("slash in name") << f("d/a.hdb", "x") << false;
        QTest::newRow("not a signature kind") << f("run.sh", "x") << false;
        QTest::newRow("bad version")
            << QByteArray("KYSIGSET 1\nversion 1..2\nfile a.hdb 1\nx\nend\n") << false;
        QTest::newRow("size too large")
            << QByteArray("KYSIGSET 1\nversion 1\nfile a.hdb 99\nx\nend\n") << false;
        QTest::newRow("huge size")
            << QByteArray("KYSIGSET 1\nversion 1\nfile a.hdb 99999999999\nx\nend\n") << false;
        QTest::newRow("size too small")
            << QByteArray("KYSIGSET 1\nversion 1\nfile a.hdb 0\nx\nend\n") << false;
        QTest::newRow("twice the same")
            << QByteArray("KYSIGSET 1\nversion 1\nfile a.hdb 1\nx\nfile a.hdb 1\ny\nend\n")
            << false;
        QTest::newRow("no end") << QByteArray("KYSIGSET 1\nversion 1\nfile a.hdb 1\nx\n") << false;
        QTest::newRow("after the end") << f("a.hdb", "x") + "more" << false;
        QTest::newRow("no files") << QByteArray("KYSIGSET 1\nversion 1\nend\n") << false;
    }
    void setFormat() {
        QFETCH(QByteArray, bytes);
        kyupdate::SignatureSet set;
        std::string error;
        QTEST(kyupdate::ParseSet(bytes.toStdString(), &set, &error), "ok");
    }

    // Versions compare part by part as numbers, so 1.10 > 1.9 and 1.010 (10) > 1.9. A missing part
    // counts as 0, so 1.0 equals 1 while 1.0.1 is newer than 1.0.
    void versions_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        QTest::newRow("same") << "1.0.5"
                              << "1.0.5" << 0;
        QTest::newRow("numbers, not text") << "1.10"
                                           << "1.9" << 1;
        QTest::newRow("missing part is 0") << "1.0"
                                           << "1" << 0;
        QTest::newRow("longer is newer") << "1.0.1"
                                         << "1.0" << 1;
        QTest::newRow("leading zeros") << "1.010"
                                       << "1.9" << 1;
        QTest::newRow("date") << "1.0.20261212"
                              << "1.0.20270101" << -1;
    }
    void versions() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        // Reduces the result to -1, 0 or 1, so any magnitude compares against order; the second
        // check then confirms that swapping the arguments flips the sign.
        auto sign = [](int v) { return (v > 0) - (v < 0); };
        QCOMPARE(sign(KyCompareSignatureVersions(a.toStdString(), b.toStdString())), order);
        QCOMPARE(sign(KyCompareSignatureVersions(b.toStdString(), a.toStdString())), -order);
    }

private:
    // The Updater's constructor receives the reload callback before m_updater is assigned, so this
    // returns an empty string while m_updater is still null.
    std::string m_updaterVersion() { return m_updater ? m_updater->CurrentVersion() : ""; }

    // Made once per test object and shared by every row; init builds a new Updater with this
    // public key each time.
    Keys m_keys;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::string m_root;
    kyupdate::Paths m_paths;
    std::unique_ptr<kyupdate::Updater> m_updater;
    // Both are reset in init, so each row counts its own reloads and starts with reloads
    // succeeding.
    int m_reloads = 0;
    int32_t m_reloadResult = 0;
};

QTEST_GUILESS_MAIN(UpdateTest)
#include "test_update.moc"
