// KyTrustStores' model: the refusals as a table (home, system folders, the product's
// folder, links leading there), then adding, why each entry is there, and removing,
// over the real adapter and store.
#include <sys/stat.h>
#include <unistd.h>

#include <QtTest>

#include "programs/truststores/trust_model.h"
#include "tests/programs/program_fixture.h"

using namespace kytest;
using kytrust::Refusal;

// Registers Refusal with Qt's meta-type system so it can serve as a QTest data column.
Q_DECLARE_METATYPE(kytrust::Refusal)

class TrustModelTest : public QObject {
    Q_OBJECT

private slots:
    // The product lives under its own QTemporaryDir, apart from the fixture's root. That way
    // "above the product" (p itself) does not also contain the home folder, and each refusal can
    // be told apart.
    void initTestCase() {
        m_fx = std::make_unique<ProgramFixture>();
        // The home and the product in places of their own, so that each rule shows.
        const std::string r = m_fx->root;
        const std::string p = m_productDir.path().toStdString();
        // Parents come before children, since mkdir makes one level at a time and fails if the
        // folder already exists; that is why this runs once, in initTestCase.
        for (const std::string& d : {r + "/home", r + "/home/user", r + "/home/user/projects",
                                     p + "/product", p + "/product/data", r + "/other"}) {
            QVERIFY(mkdir(d.c_str(), 0755) == 0);
        }
        QVERIFY(WriteFile(r + "/home/user/projects/tool.sh", "#!/bin/sh\n"));
        QVERIFY(WriteFile(p + "/product/kytray", "x"));
        // Three symbolic links, pointing into /usr/lib, to the home folder, and to the product
        // folder. The refusals table expects each link to be judged by where it leads, not by
        // where it stands.
        QVERIFY(symlink("/usr/lib", (r + "/home/user/libs").c_str()) == 0);
        QVERIFY(symlink((r + "/home/user").c_str(), (r + "/other/me").c_str()) == 0);
        QVERIFY(symlink((p + "/product").c_str(), (r + "/home/user/product-link").c_str()) == 0);
        // The context tells CheckTrustPath and TrustModel where home, the program and its data
        // are.
        m_context.home = r + "/home/user";
        m_context.programDir = p + "/product";
        m_context.dataDir = p + "/product/data";
    }

    // Rows with Refusal::None may be trusted. A single system file such as /bin/sh passes where
    // /usr/bin is refused; a folder above home or above the product is refused like the folder
    // itself; paths with "//", "." or ".." are judged after they are resolved.
    void refusals_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<Refusal>("refusal");
        const QString r = QString::fromStdString(m_fx->root);
        const QString p = m_productDir.path();
        QTest::newRow("a project folder") << r + "/home/user/projects" << Refusal::None;
        QTest::newRow("a file at home") << r + "/home/user/projects/tool.sh" << Refusal::None;
        QTest::newRow("written loosely") << r + "/home//user/./projects/" << Refusal::None;
        QTest::newRow("a folder elsewhere") << r + "/other" << Refusal::None;
        QTest::newRow("one system file") << "/bin/sh" << Refusal::None;
        QTest::newRow("home itself") << r + "/home/user" << Refusal::WholeHome;
        QTest::newRow("home with a slash") << r + "/home/user/" << Refusal::WholeHome;
        QTest::newRow("above home") << r + "/home" << Refusal::WholeHome;
        QTest::newRow("home by .. ") << r + "/home/user/projects/.." << Refusal::WholeHome;
        QTest::newRow("a link to home") << r + "/other/me" << Refusal::WholeHome;
        QTest::newRow("root") << "/" << Refusal::SystemFolder;
        QTest::newRow("/usr") << "/usr" << Refusal::SystemFolder;
        QTest::newRow("a folder in /usr") << "/usr/bin" << Refusal::SystemFolder;
        QTest::newRow("/etc") << "/etc" << Refusal::SystemFolder;
        QTest::newRow("/opt itself") << "/opt" << Refusal::SystemFolder;
        QTest::newRow("/var/tmp") << "/var/tmp" << Refusal::SystemFolder;
        QTest::newRow("a link into /usr") << r + "/home/user/libs" << Refusal::SystemFolder;
        QTest::newRow("the product's folder") << p + "/product" << Refusal::ProgramFolder;
        QTest::newRow("a file of the product") << p + "/product/kytray" << Refusal::ProgramFolder;
        QTest::newRow("its data") << p + "/product/data" << Refusal::ProgramFolder;
        QTest::newRow("above the product") << p << Refusal::ProgramFolder;
        QTest::newRow("a link to the product")
            << r + "/home/user/product-link" << Refusal::ProgramFolder;
        // The path does not exist, so it is reported as Missing.
        QTest::newRow("missing") << r + "/home/user/nothing" << Refusal::Missing;
        QTest::newRow("relative") << "home/user" << Refusal::NotAbsolute;
        // An empty path is reported as NotAbsolute, not as Missing.
        QTest::newRow("empty") << "" << Refusal::NotAbsolute;
    }
    void refusals() {
        QFETCH(QString, path);
        QFETCH(Refusal, refusal);
        QCOMPARE(static_cast<int>(kytrust::CheckTrustPath(path.toStdString(), m_context)),
                 static_cast<int>(refusal));
    }

    // A "user:" or "quarantine:" prefix gives that reason, with the rest as the detail. A
    // 64-character name counts as a scan fingerprint, shortened to its first 12 characters.
    // Anything else is Other, with the whole name as the detail.
    void whyEachEntry_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("why");
        QTest::addColumn<QString>("detail");
        QTest::newRow("user") << "user:alice" << int(kytrust::Why::User) << "alice";
        QTest::newRow("quarantine")
            << "quarantine:Test.EICAR-File" << int(kytrust::Why::Quarantine) << "Test.EICAR-File";
        QTest::newRow("scan") << QString(64, 'a') << int(kytrust::Why::Scan) << QString(12, 'a');
        QTest::newRow("other") << "set by the server" << int(kytrust::Why::Other)
                               << "set by the server";
    }
    void whyEachEntry() {
        QFETCH(QString, name);
        std::string detail;
        QFETCH(int, why);
        QCOMPARE(int(kytrust::WhyOf(name.toStdString(), &detail)), why);
        QTEST(QString::fromStdString(detail), "detail");
    }

    void addListRemove() {
        kytrust::TrustModel model(*m_fx->adapter, m_fx->StorePath(), m_context);
        std::string error;
        QVERIFY2(model.Refresh(&error), error.c_str());
        QVERIFY(model.Entries().empty());
        const std::string projects = m_fx->root + "/home/user/projects";

        // A trailing slash is accepted; the entry is stored without it, as the e.path == projects
        // check below shows.
        kytrust::AddResult added = model.Add(projects + "/", "alice");
        QCOMPARE(int(added.refusal), int(Refusal::None));
        QCOMPARE(added.code, 0);
        // The same folder written without the slash is found as the existing entry, not added a
        // second time.
        QCOMPARE(model.Add(projects, "alice").code, int32_t(KY_ERR_ALREADY_TRUSTED));
        kytrust::AddResult home = model.Add(m_context.home, "alice");
        QCOMPARE(int(home.refusal), int(Refusal::WholeHome));
        // A trust the scan page gave, by fingerprint.
        IAdapterInterface* a = m_fx->adapter->Interface();
        const std::string tool = projects + "/tool.sh";
        // Added straight through the adapter with type 1 and a 64-character name, as the scan page
        // does; it lists as KY_TRUST_FILE.
        QCOMPARE(
            a->vtbl->AddTrust(a, ToWide(tool).c_str(), 1, ToWide(std::string(64, 'b')).c_str()), 0);

        // The adapter wrote to the store behind the model's back, and the model notices it before
        // Refresh.
        QVERIFY(model.StoreChanged());
        QVERIFY(model.Refresh(&error));
        QCOMPARE(model.Entries().size(), std::size_t(2));
        for (const kytrust::Entry& e : model.Entries()) {
            QVERIFY(std::llabs(e.added - time(nullptr)) < 60);
            if (e.path == projects) {
                QCOMPARE(e.name, std::string("user:alice"));
                QCOMPARE(e.type, uint32_t(KY_TRUST_FOLDER));
            } else {
                QCOMPARE(e.path, tool);
                QCOMPARE(e.type, uint32_t(KY_TRUST_FILE));
            }
        }
        // Removing twice: the second call finds no entry and returns KY_ERR_NOT_TRUSTED.
        QCOMPARE(model.Remove(projects), 0);
        QCOMPARE(model.Remove(projects), int32_t(KY_ERR_NOT_TRUSTED));
        QVERIFY(model.Refresh(&error));
        QCOMPARE(model.Entries().size(), std::size_t(1));
        // Once the folder entry is gone, a path inside it is no longer trusted.
        QCOMPARE(a->vtbl->IsTrusted(a, ToWide(projects + "/x").c_str()), 0);
    }

private:
    std::unique_ptr<ProgramFixture> m_fx;
    // Removed with everything in it when the test object is destroyed; it holds the product tree
    // made in initTestCase.
    QTemporaryDir m_productDir;
    kytrust::TrustContext m_context;
};

QTEST_GUILESS_MAIN(TrustModelTest)
#include "test_trust_model.moc"
