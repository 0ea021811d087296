/*
 * Exercises kystore::Store inside one process: opening sets write-ahead logging and owner-only
 * file permissions and refuses symlinks, per-owner migrations run once, in order and
 * all-or-nothing, and Transaction rolls back unless committed and nests as savepoints. It also
 * checks that parameters are bound rather than pasted into SQL, with every value type
 * round-tripping, that key-value pairs survive a reopen, and how DataDir resolves the data folder.
 * Each test uses its own database file in dir_, so no test sees another's rows.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QtTest>

#include "product/store/store.h"

using kystore::Migration;
using kystore::Store;
using kystore::Transaction;

class TestStore : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    // Builds a path for a named database inside the temporary folder.
    std::string Db(const char* name) { return (dir_.path() + "/" + name).toStdString(); }

private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void testOpenMakesWalPrivateFile() {
        auto store = Store::Open(Db("open.db"));
        auto mode = store->QueryRow("PRAGMA journal_mode");
        QCOMPARE(QString::fromStdString(mode->Text(0)), QString("wal"));
        struct stat st {};
        QCOMPARE(::stat(Db("open.db").c_str(), &st), 0);
        // Masks off the file-type bits, leaving permissions: read and write for the owner only.
        QCOMPARE(int(st.st_mode & 0777), 0600);
    }

    void testSymlinkRefused() {
        const std::string target = Db("target.db");
        // Creates the target first, so the refusal below comes from the link itself and not from a
        // missing file.
        Store::Open(target);
        const std::string link = Db("link.db");
        QCOMPARE(::symlink(target.c_str(), link.c_str()), 0);
        QVERIFY_THROWS_EXCEPTION(kystore::Error, Store::Open(link));
    }

    void testMigrationsApplyOnceInOrder() {
        const std::string path = Db("migrate.db");
        int applied = 0;
        // Step 2 has empty SQL and a callback; applied counts how often that callback runs.
        std::vector<Migration> steps = {{1, "CREATE TABLE a(x INTEGER)", nullptr},
                                        {2, "", [&](Transaction& tx) {
                                             ++applied;
                                             tx.Exec("INSERT INTO a(x) VALUES(?)", {42});
                                         }}};
        {
            auto store = Store::Open(path);
            // An owner with no steps applied reports version 0.
            QCOMPARE(store->SchemaVersion("a_owner"), 0);
            store->Migrate("a_owner", steps);
            QCOMPARE(store->SchemaVersion("a_owner"), 2);
            // A repeat on the same object, and then one after reopening, apply nothing, as applied
            // == 1 shows.
            store->Migrate("a_owner", steps);
        }
        auto store = Store::Open(path);
        store->Migrate("a_owner", steps);
        QCOMPARE(applied, 1);
        QCOMPARE(store->QueryRow("SELECT COUNT(*) FROM a")->Int(0), 1);

        // A third step added later runs alone; another owner is independent.
        steps.push_back({3, "ALTER TABLE a ADD COLUMN y TEXT", nullptr});
        store->Migrate("a_owner", steps);
        QCOMPARE(store->SchemaVersion("a_owner"), 3);
        store->Migrate("b_owner", {{1, "CREATE TABLE b(x)", nullptr}});
        QCOMPARE(store->SchemaVersion("b_owner"), 1);
        QCOMPARE(applied, 1);

        // A store written by a newer program is refused, not silently used.
        QVERIFY_THROWS_EXCEPTION(kystore::Error, store->Migrate("a_owner", {steps[0]}));
        // Steps listed out of order are rejected.
        QVERIFY_THROWS_EXCEPTION(kystore::Error,
                                 store->Migrate("c_owner", {{2, "", nullptr}, {1, "", nullptr}}));
    }

    void testFailedMigrationLeavesNothing() {
        auto store = Store::Open(Db("badmigrate.db"));
        // Step 1 succeeds and step 2 fails, yet the whole run is undone: version 0 and no table t.
        QVERIFY_THROWS_EXCEPTION(kystore::Error,
                                 store->Migrate("bad", {{1, "CREATE TABLE t(x)", nullptr},
                                                        {2, "THIS IS NOT SQL", nullptr}}));
        QCOMPARE(store->SchemaVersion("bad"), 0);
        QVERIFY(!store->QueryRow("SELECT name FROM sqlite_master WHERE name = 't'"));
    }

    void testTransactionRollsBackWithoutCommit() {
        auto store = Store::Open(Db("tx.db"));
        store->Exec("CREATE TABLE t(x INTEGER)");
        {
            // The scope ends without Commit, so this insert is rolled back.
            Transaction tx(*store);
            tx.Exec("INSERT INTO t(x) VALUES(1)");
        }
        // The exception unwinds past tx, whose destructor rolls back the insert of 2.
        try {
            Transaction tx(*store);
            tx.Exec("INSERT INTO t(x) VALUES(2)");
            throw std::runtime_error("caller failed");
        } catch (const std::runtime_error&) {
        }
        QCOMPARE(store->QueryRow("SELECT COUNT(*) FROM t")->Int(0), 0);

        // A nested scope is a savepoint: its rollback keeps the outer work.
        {
            Transaction outer(*store);
            outer.Exec("INSERT INTO t(x) VALUES(10)");
            {
                // Never committed, so 11 is undone while 10 stays.
                Transaction inner(*store);
                inner.Exec("INSERT INTO t(x) VALUES(11)");
            }
            {
                Transaction inner(*store);
                inner.Exec("INSERT INTO t(x) VALUES(12)");
                // Committing the inner savepoint keeps 12, which then lasts only because the outer
                // transaction commits.
                inner.Commit();
            }
            store->Exec("INSERT INTO t(x) VALUES(13)");  // joins the open transaction
            outer.Commit();
        }
        auto rows = store->Query("SELECT x FROM t ORDER BY x");
        // 11 was rolled back, leaving 10, 12 and 13 in order.
        QCOMPARE(int(rows.size()), 3);
        QCOMPARE(rows[0].Int(0), 10);
        QCOMPARE(rows[1].Int(0), 12);
        QCOMPARE(rows[2].Int(0), 13);
    }

    void testValuesAreBoundNotSpliced() {
        auto store = Store::Open(Db("values.db"));
        store->Exec("CREATE TABLE v(k INTEGER PRIMARY KEY, val)");
        // Spliced into the SQL, this text would end the statement; bound, it is stored as is.
        const std::string hostile = "x'); DROP TABLE v; --";
        const std::string utf8 = "\xe6\x9d\x80\xe6\xaf\x92 \xf0\x9f\x9b\xa1";
        // Embedded zero bytes and 0xff show the blob is not handled as a C string.
        kystore::Blob blob = {0, 1, 2, 0xff, 0};
        store->Exec("INSERT INTO v(k, val) VALUES(?, ?)", {1, hostile});
        store->Exec("INSERT INTO v(k, val) VALUES(?, ?)", {2, utf8});
        store->Exec("INSERT INTO v(k, val) VALUES(?, ?)", {3, blob});
        // The smallest 64-bit value checks that integers keep their full width.
        store->Exec("INSERT INTO v(k, val) VALUES(?, ?)", {4, INT64_MIN});
        // nullptr binds SQL NULL, read back via IsNull.
        store->Exec("INSERT INTO v(k, val) VALUES(?, ?)", {5, nullptr});
        store->Exec("INSERT INTO v(k, val) VALUES(?, ?)", {6, 2.5});
        QCOMPARE(store->QueryRow("SELECT val FROM v WHERE k = ?", {1})->Text(0), hostile);
        QCOMPARE(store->QueryRow("SELECT val FROM v WHERE k = ?", {2})->Text(0), utf8);
        QVERIFY((*store->QueryRow("SELECT val FROM v WHERE k = ?", {3}))[0].AsBlob() == blob);
        QCOMPARE(store->QueryRow("SELECT val FROM v WHERE k = ?", {4})->Int(0), INT64_MIN);
        QVERIFY(store->QueryRow("SELECT val FROM v WHERE k = ?", {5})->IsNull(0));
        QCOMPARE((*store->QueryRow("SELECT val FROM v WHERE k = ?", {6}))[0].AsReal(), 2.5);
        // Wrong parameter counts are caught, not left null.
        QVERIFY_THROWS_EXCEPTION(kystore::Error,
                                 store->Exec("INSERT INTO v(k, val) VALUES(?, ?)", {7}));
        QVERIFY_THROWS_EXCEPTION(kystore::Error, store->Query("SELECT * FROM nowhere"));
    }

    void testKeyValues() {
        const std::string path = Db("kv.db");
        {
            auto store = Store::Open(path);
            // GetValue yields an empty result for a key never stored.
            QVERIFY(!store->GetValue(kystore::kScanAdapterOwner, kystore::kSignatureVersionKey));
            store->PutValue(kystore::kScanAdapterOwner, kystore::kSignatureVersionKey, "27001");
            // The second put replaces the first, as the read after reopening shows.
            store->PutValue(kystore::kScanAdapterOwner, kystore::kSignatureVersionKey, "27002");
            // A different owner keeps the same key apart, here with an integer value.
            store->PutValue("other", kystore::kSignatureVersionKey, 5);
        }
        auto store = Store::Open(path);
        QCOMPARE(
            store->GetValue(kystore::kScanAdapterOwner, kystore::kSignatureVersionKey)->AsText(),
            std::string("27002"));
        QCOMPARE(store->GetValue("other", kystore::kSignatureVersionKey)->AsInt(), 5);
        store->RemoveValue("other", kystore::kSignatureVersionKey);
        QVERIFY(!store->GetValue("other", kystore::kSignatureVersionKey));
    }

    void testDataDir() {
        // Without the override the folder sits beside the module holding the code:
        // here the test executable.
        qunsetenv("KY_DATA_DIR");
        const std::string beside = QCoreApplication::applicationDirPath().toStdString() + "/data";
        QCOMPARE(kystore::DataDir(), beside);

        const std::string custom = Db("deep/er/data");
        // The trailing slash is dropped: DataDir returns the path without it.
        qputenv("KY_DATA_DIR", QByteArray::fromStdString(custom + "/"));
        QCOMPARE(kystore::DataDir(), custom);
        // The database file name is appended to the data folder.
        QCOMPARE(kystore::DefaultPath(), custom + "/product.db");
        // The missing nested folders were created, with mode 0700.
        struct stat st {};
        QCOMPARE(::stat(custom.c_str(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(int(st.st_mode & 0777), 0700);
        // Leaves the environment as the test found it.
        qunsetenv("KY_DATA_DIR");
    }
};

QTEST_GUILESS_MAIN(TestStore)
#include "test_store.moc"
