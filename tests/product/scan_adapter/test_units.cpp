// The adapter's parts that need no engine: engine answers, text, paths, the walk.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QtTest>
#include <set>

#include "product/scan_adapter/engine.h"
#include "product/scan_adapter/fsutil.h"
#include "product/scan_adapter/text.h"
#include "product/scan_adapter/walker.h"

using namespace kyscan;

// Registers std::string as a type that QTest row data and QFETCH can carry.
Q_DECLARE_METATYPE(std::string)

class UnitsTest : public QObject {
    Q_OBJECT

private slots:
    void engineReplies_data();
    void engineReplies();
    void threatCategory_data();
    void threatCategory();
    void jsonQuote_data();
    void jsonQuote();
    void normalizePath_data();
    void normalizePath();
    void walkerChoosesFiles();
    void walkerGoesAnyDepth();
    void signaturesInstalled();
    void engineConfig();
};

// Each row pairs one engine reply line with the id, status and text expected from
// ParseEngineReply. For example, "1: fd[11]: Test.EICAR-File.UNOFFICIAL FOUND" should give id 1,
// Found, and the name with its ".UNOFFICIAL" ending removed.
void UnitsTest::engineReplies_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<uint>("id");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    using S = EngineReply::Status;
    QTest::newRow("clean") << "3: fd[12]: OK" << 3u << int(S::Clean) << "OK";
    QTest::newRow("found, our mark stripped") << "1: fd[11]: Test.EICAR-File.UNOFFICIAL FOUND" << 1u
                                              << int(S::Found) << "Test.EICAR-File";
    // The parenthesised hash and size after the name are dropped, leaving only the signature name
    // as the text.
    QTest::newRow("found with hash info")
        << "7: fd[9]: Win.Test.EICAR_HDB-1(44d88612fea8a8f36de82e1278abb02f:68) FOUND" << 7u
        << int(S::Found) << "Win.Test.EICAR_HDB-1";
    // For a file error, the text is what lies between the "fd[n]: " prefix and the closing "
    // ERROR".
    QTest::newRow("file error") << "2: fd[5]: lstat() failed: No such file ERROR" << 2u
                                << int(S::Error) << "lstat() failed: No such file";
    QTest::newRow("descriptor not received")
        << "6: FILDES: didn't receive file descriptor. ERROR" << 6u << int(S::Error)
        << "FILDES: didn't receive file descriptor.";
    // A line with no leading number is expected to give id 0, and the whole line becomes a session
    // error.
    QTest::newRow("session time-out")
        << "COMMAND READ TIMED OUT" << 0u << int(S::SessionError) << "COMMAND READ TIMED OUT";
    // This reply carries id 4 but is still a session error, and unlike the file error above, its
    // text keeps the trailing " ERROR".
    QTest::newRow("protocol error")
        << "4: PROTOCOL ERROR: ancillary data sent without FILDES. ERROR" << 4u
        << int(S::SessionError) << "PROTOCOL ERROR: ancillary data sent without FILDES. ERROR";
    // The name is everything between the descriptor prefix and the final " FOUND", so spaces
    // inside it survive.
    QTest::newRow("name with spaces")
        << "5: fd[8]: Some Name FOUND" << 5u << int(S::Found) << "Some Name";
}

void UnitsTest::engineReplies() {
    QFETCH(QString, line);
    QFETCH(uint, id);
    QFETCH(int, status);
    QFETCH(QString, text);
    EngineReply r = ParseEngineReply(line.toStdString());
    QCOMPARE(r.id, id);
    QCOMPARE(int(r.status), status);
    // Text is compared only for replies that are not clean, so the "OK" in the clean row is never
    // checked.
    if (r.status != EngineReply::Status::Clean) {
        QCOMPARE(QString::fromStdString(r.text), text);
    }
}

void UnitsTest::threatCategory_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("category");
    // "Win.Trojan.Agent-1" should give its middle part, while the two-part name below should give
    // its first part.
    QTest::newRow("three parts") << "Win.Trojan.Agent-1"
                                 << "Trojan";
    QTest::newRow("two parts") << "Test.EICAR-File"
                               << "Test";
    // With no dot, or with an empty part before the first dot, the category falls back to
    // "Malware".
    QTest::newRow("no dot") << "Eicar-Signature"
                            << "Malware";
    QTest::newRow("leading dot") << ".odd"
                                 << "Malware";
}

void UnitsTest::threatCategory() {
    QFETCH(QString, name);
    QFETCH(QString, category);
    QCOMPARE(QString::fromStdString(ThreatCategory(name.toStdString())), category);
}

// The structured log lines stay valid UTF-8 JSON whatever a file name holds (the
// last row is the input the fuzz harness found).
void UnitsTest::jsonQuote_data() {
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<QByteArray>("out");
    QTest::newRow("plain") << QByteArray("/home/a b") << QByteArray("\"/home/a b\"");
    // The input holds a literal backslash followed by n, and also a real newline. The output
    // escapes them differently ("\\\\n" and "\\n"), so the two stay distinct.
    QTest::newRow("escapes") << QByteArray("q\"b\\n\nr\rt\t")
                             << QByteArray("\"q\\\"b\\\\n\\nr\\rt\\t\"");
    QTest::newRow("controls") << QByteArray("a\x01\x7f", 3) << QByteArray("\"a\\u0001\\u007f\"");
    QTest::newRow("UTF-8 kept") << QByteArray("\xe7\x97\x85\xf0\x9f\x98\x80")
                                << QByteArray("\"\xe7\x97\x85\xf0\x9f\x98\x80\"");
    QTest::newRow("bytes that are not UTF-8")
        << QByteArray("/srv/\xff\xfe/\xc3\xa9t\xc3\xa9")
        << QByteArray("\"/srv/\\udcff\\udcfe/\xc3\xa9t\xc3\xa9\"");
    // The three bytes together are not accepted as one character. Each byte is escaped on its own,
    // the same way as the invalid bytes above.
    QTest::newRow("an encoded surrogate")
        << QByteArray("\xed\xa0\x80") << QByteArray("\"\\udced\\udca0\\udc80\"");
}

void UnitsTest::jsonQuote() {
    QFETCH(QByteArray, in);
    QFETCH(QByteArray, out);
    QCOMPARE(QByteArray::fromStdString(JsonQuote(in.toStdString())), out);
}

void UnitsTest::normalizePath_data() {
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("plain") << "/a/b"
                           << "/a/b";
    QTest::newRow("doubled and trailing") << "//a///b/"
                                          << "/a/b";
    QTest::newRow("dots") << "/a/./b/../c"
                          << "/a/c";
    // A ".." at the root stays at the root instead of producing an error or a leading "..".
    QTest::newRow("above the root") << "/../x"
                                    << "/x";
    // The root keeps its single slash; it does not become an empty string.
    QTest::newRow("root") << "/"
                          << "/";
}

void UnitsTest::normalizePath() {
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(QString::fromStdString(NormalizePath(in.toStdString())), out);
}

void UnitsTest::walkerChoosesFiles() {
    QTemporaryDir tmp;
    std::string root = tmp.path().toStdString();
    auto file = [&](const std::string& rel) {
        std::string p = root + "/" + rel;
        FILE* f = std::fopen(p.c_str(), "w");
        std::fputs("x", f);
        std::fclose(f);
    };
    // Parents are listed before their children because mkdir creates only one level at a time.
    for (const char* d : {"a", "a/deep", "a/deep/deeper", "trusted", "own", "docs"}) {
        QVERIFY(mkdir((root + "/" + d).c_str(), 0755) == 0);
    }
    file("top.txt");
    file("a/one.bin");
    file("a/deep/two.bin");
    file("a/deep/deeper/three.bin");
    file("trusted/hidden.bin");
    file("own/quarantined");
    file("docs/report.DOCX");
    file("docs/notes.txt");
    file("a/trusted-file.bin");
    // The file link, the link to /etc and the FIFO are all expected to be missing from every walk
    // below.
    QVERIFY(symlink((root + "/top.txt").c_str(), (root + "/a/link").c_str()) == 0);
    QVERIFY(symlink("/etc", (root + "/a/etc-link").c_str()) == 0);
    QVERIFY(mkfifo((root + "/a/fifo").c_str(), 0600) == 0);

    WalkFilter filter;
    // The trusted list holds both a whole folder and a single file; the skipped list holds a
    // folder.
    filter.trusted = {root + "/trusted", root + "/a/trusted-file.bin"};
    filter.skipped = {root + "/own"};
    auto walk = [&](ScanTarget t) {
        std::vector<ScanTarget> targets{t};
        Walker walker(targets, filter, nullptr);
        std::set<std::string> seen;
        walker.Run([&](FileTask&& task) {
            // Removing the root and its slash makes the seen paths comparable with the relative
            // names in the expected sets.
            seen.insert(task.report.path.substr(root.size() + 1));
            return true;
        });
        return seen;
    };
    ScanTarget t;
    t.path = root;
    // Links, pipes, trusted and our own folders are left out.
    std::set<std::string> all = {"top.txt",          "a/one.bin",
                                 "a/deep/two.bin",   "a/deep/deeper/three.bin",
                                 "docs/report.DOCX", "docs/notes.txt"};
    QCOMPARE(walk(t), all);
    // With a depth of 1, files in first-level folders such as a/one.bin are still walked, but
    // a/deep/two.bin is not.
    t.maxDepth = 1;
    QCOMPARE(walk(t),
             (std::set<std::string>{"top.txt", "a/one.bin", "docs/report.DOCX", "docs/notes.txt"}));
    t.maxDepth = -1;
    // Only report.DOCX remains, so the upper-case extension still counts as an office file, while
    // notes.txt and the .bin files do not.
    t.officeOnly = true;
    QCOMPARE(walk(t), std::set<std::string>{"docs/report.DOCX"});
    // A link given as the target itself is followed when asked.
    ScanTarget link;
    link.path = root + "/a/link";
    link.followTop = true;
    QCOMPARE(walk(link).size(), std::size_t(1));
    link.followTop = false;
    QVERIFY(walk(link).empty());
    // A trusted target, or one below a trusted folder, gives nothing.
    ScanTarget below;
    below.path = root + "/trusted/hidden.bin";
    QVERIFY(walk(below).empty());
    // Stopping the walk is honoured at once.
    std::vector<ScanTarget> targets{t};
    int calls = 0;
    Walker stopper(targets, filter, nullptr);
    // The first call raises calls to 1 and returns false, so Run must stop at once; a second call
    // would raise the count.
    stopper.Run([&](FileTask&&) { return ++calls < 1; });
    QCOMPARE(calls, 1);
}

void UnitsTest::walkerGoesAnyDepth() {
    // A chain far deeper than PATH_MAX, a file at its bottom and one beside each
    // folder of it, visited after the folders below: the walk returns to folders
    // whose descriptors it let go, and never holds many open.
    QTemporaryDir tmp;
    const std::string root = tmp.path().toStdString();
    // Each level adds 121 bytes (the 120-character name plus a slash). With PATH_MAX at 4096, that
    // gives 12288 / 121 = 101 levels, about 12221 bytes below the root.
    const std::string step(120, 's');
    const int levels = 3 * PATH_MAX / 121;
    std::vector<UniqueFd> chain;
    // Every level is created and opened relative to the previous folder's descriptor, because the
    // absolute path soon grows too long to use.
    chain.emplace_back(open(root.c_str(), O_RDONLY | O_DIRECTORY));
    std::set<std::string> expected;
    std::string path = root;
    for (int i = 0; i < levels; ++i) {
        int fd = chain.back().Get();
        QVERIFY(mkdirat(fd, step.c_str(), 0755) == 0);
        QVERIFY(mkdirat(fd, "z", 0755) == 0);  // after the chain in the walk's order
        int z = openat(fd, "z", O_RDONLY | O_DIRECTORY);
        close(openat(z, "beside.txt", O_WRONLY | O_CREAT, 0644));
        close(z);
        expected.insert(path + "/z/beside.txt");
        chain.emplace_back(openat(fd, step.c_str(), O_RDONLY | O_DIRECTORY));
        path += "/" + step;
    }
    close(openat(chain.back().Get(), "bottom.bin", O_WRONLY | O_CREAT, 0644));
    expected.insert(path + "/bottom.bin");
    // The chain is dropped before the baseline count is taken, so only descriptors the walk itself
    // opens are measured.
    chain.clear();
    // Confirms the chain really exceeds PATH_MAX several times over; 200 bytes of slack are
    // allowed below three times PATH_MAX.
    QVERIFY(path.size() > 3 * std::size_t(PATH_MAX) - 200);

    auto openFds = [] {
        QDir fds("/proc/self/fd");
        // QDir::System is included so that entries which are not plain files or folders are
        // counted too.
        return int(fds.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
    };
    const int before = openFds();
    int most = 0;
    WalkFilter filter;
    ScanTarget t;
    t.path = root;
    std::vector<ScanTarget> targets{t};
    Walker walker(targets, filter, nullptr);
    std::set<std::string> seen;
    int notOpened = 0;
    walker.Run([&](FileTask&& task) {
        seen.insert(task.report.path);
        notOpened += task.file.IsValid() ? 0 : 1;
        // Records the peak number of extra descriptors, sampled while each handed-over file is
        // still open.
        most = std::max(most, openFds() - before);
        return true;
    });
    QCOMPARE(int(seen.size()), int(expected.size()));
    QVERIFY(seen == expected);
    QCOMPARE(notOpened, 0);  // every file handed over open, whatever its depth
    // Four descriptors of slack are allowed above the walker's folder limit, covering the open
    // task file and the listing itself.
    QVERIFY2(most <= int(Walker::kOpenFolders) + 4, qPrintable(QString::number(most)));
    // After Run returns, every descriptor the walk opened must be closed again.
    QCOMPARE(openFds(), before);
    // QTemporaryDir cannot remove what lies past PATH_MAX.
    std::string rm = "rm -rf '" + root + "'";
    QCOMPARE(std::system(rm.c_str()), 0);
}

void UnitsTest::signaturesInstalled() {
    QTemporaryDir tmp;
    std::string sigs = tmp.path().toStdString() + "/signatures";
    std::string db = tmp.path().toStdString() + "/db";
    QVERIFY(mkdir(sigs.c_str(), 0755) == 0);
    QVERIFY(WriteFileAtomic(sigs + "/VERSION", "7.1\n", 0644));
    QVERIFY(WriteFileAtomic(sigs + "/a.hdb", "00000000000000000000000000000000:1:A\n", 0644));
    QVERIFY(WriteFileAtomic(sigs + "/notes.md", "not a database", 0644));
    QVERIFY(MakeDirs(db, 0700));
    QVERIFY(WriteFileAtomic(db + "/old.ndb", "Old:0:*:00\n", 0600));
    std::string version = EngineService::InstallSignatures(sigs, db);
    // rfind with position 0 checks that the string starts with "7.1+". Either form is accepted.
    QVERIFY(version == "7.1" || version.rfind("7.1+", 0) == 0);  // "+n" with system databases
    std::string content;
    QVERIFY(ReadWholeFile(db + "/a.hdb", &content));
    QCOMPARE(QString::fromStdString(content), QString("00000000000000000000000000000000:1:A\n"));
    // The file that was already in the database folder but is absent from the new set is removed
    // by the install.
    QVERIFY(access((db + "/old.ndb").c_str(), F_OK) != 0);   // gone from the set
    // notes.md is not copied into the database folder.
    QVERIFY(access((db + "/notes.md").c_str(), F_OK) != 0);  // never a database
}

void UnitsTest::engineConfig() {
    EngineService::Config c;
    c.dataDir = "/p/data";
    c.limits.maxFileSizeMb = 7;
    c.limits.maxScanSizeMb = 9;
    c.limits.maxRecursion = 3;
    c.limits.maxFiles = 11;
    // The socket and database paths come from the layout folder "/tmp/e", not from dataDir.
    std::string text = EngineService::ConfigText(c, EngineLayoutIn("/tmp/e"));
    for (const char* line :
         {"Foreground yes\n", "LocalSocket /tmp/e/clamd.sock\n", "LocalSocketMode 600\n",
          "DatabaseDirectory /tmp/e/db\n", "MaxFileSize 7M\n", "MaxScanSize 9M\n",
          "MaxRecursion 3\n", "MaxFiles 11\n", "StreamMaxLength 7M\n", "AlertExceedsMax yes\n"}) {
        QVERIFY2(text.find(line) != std::string::npos, line);
    }
    // A file the engine takes whole is scanned whole.
    c.limits.maxScanSizeMb = 5;
    // A scan size of 5 is below the file size of 7, so the written MaxScanSize is raised to 7M.
    text = EngineService::ConfigText(c, EngineLayoutIn("/tmp/e"));
    QVERIFY(text.find("MaxScanSize 7M\n") != std::string::npos);
    // Never a network listener.
    QVERIFY(text.find("TCPSocket") == std::string::npos);
}

QTEST_GUILESS_MAIN(UnitsTest)
#include "test_units.moc"
