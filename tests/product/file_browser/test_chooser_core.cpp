// The chooser's path logic without widgets: normalising and resolving what is typed,
// the set of chosen paths, and folders listed as they are on disk.
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "product/file_browser/chooser_core.h"

using kyfb::Selection;

namespace {

std::u16string U(const QString& text) {
    return text.toStdU16String();
}

QString Q(const std::u16string& text) {
    return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<int>(text.size()));
}

QStringList Paths(const Selection& selection) {
    QStringList out;
    for (const std::u16string& p : selection.Paths()) {
        out << Q(p);
    }
    return out;
}

}  // namespace

class TestChooserCore : public QObject {
    Q_OBJECT

private slots:
    // Each row gives a typed path and its expected normal form; an empty expected value means
    // Normalize refused the input rather than guessing at it.
    void normalize_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("normal");
        QTest::newRow("plain") << "/home/u"
                               << "/home/u";
        QTest::newRow("trailing slash") << "/home/u/"
                                        << "/home/u";
        QTest::newRow("doubled slashes") << "//home///u"
                                         << "/home/u";
        QTest::newRow("dots") << "/home/./u/../v"
                              << "/home/v";
        // Steps above the root stay at the root, so "/../../etc" drops both ".." steps and keeps
        // only "/etc".
        QTest::newRow("above the root") << "/../../etc"
                                        << "/etc";
        QTest::newRow("root") << "/"
                              << "/";
        QTest::newRow("root by dots") << "/a/.."
                                      << "/";
        // Only absolute paths are accepted, so a relative path gives the empty string, just as an
        // empty input does.
        QTest::newRow("relative") << "home/u"
                                  << "";
        QTest::newRow("empty") << ""
                               << "";
        // Only the components "." and ".." are special; "...b" and ".c" are ordinary names and
        // pass through unchanged.
        QTest::newRow("dotted names kept") << "/a/...b/.c"
                                           << "/a/...b/.c";
        // Normalize does not trim; spaces at either end of a component are part of the name.
        QTest::newRow("spaces kept") << "/a b/ c "
                                     << "/a b/ c ";
    }
    void normalize() {
        QFETCH(QString, path);
        QFETCH(QString, normal);
        QCOMPARE(Q(kyfb::Normalize(U(path))), normal);
    }

    // A NUL inside the path would end it early in any C-string system call, so Normalize returns
    // empty rather than a shorter path.
    void normalizeRefusesNul() {
        std::u16string path = u"/a";
        path.push_back(u'\0');
        path += u"b";
        QVERIFY(kyfb::Normalize(path).empty());
    }

    // Rows are resolved against the folder shown, "/var/log", and the home "/home/u", as passed in
    // resolveTyped below.
    void resolveTyped_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("resolved");
        QTest::newRow("absolute") << "/srv/data"
                                  << "/srv/data";
        QTest::newRow("home") << "~"
                              << "/home/u";
        QTest::newRow("in home") << "~/Downloads/"
                                 << "/home/u/Downloads";
        QTest::newRow("relative to the folder shown") << "sub/dir"
                                                      << "/var/log/sub/dir";
        QTest::newRow("parent") << ".."
                                << "/var";
        // Whitespace around typed text, a trailing newline included, is stripped before the path
        // is resolved.
        QTest::newRow("pasted with spaces") << "  /srv/x \n"
                                            << "/srv/x";
        QTest::newRow("blank") << "   "
                               << "";
        // Only a bare "~" or a "~/" prefix means home; "~bob" is an ordinary name under the folder
        // shown.
        QTest::newRow("another user's home is a name") << "~bob"
                                                       << "/var/log/~bob";
    }
    void resolveTyped() {
        QFETCH(QString, typed);
        QFETCH(QString, resolved);
        QCOMPARE(Q(kyfb::Resolve_Typed(U(typed), u"/var/log", u"/home/u")), resolved);
    }

    // Parent of the root is the root itself, and Join adds no second slash after "/". Is_Within
    // compares whole components: "/ab" is not within "/a", while a path is within itself.
    void parentAndWithin() {
        QCOMPARE(Q(kyfb::Parent(u"/a/b/c")), QStringLiteral("/a/b"));
        QCOMPARE(Q(kyfb::Parent(u"/a")), QStringLiteral("/"));
        QCOMPARE(Q(kyfb::Parent(u"/")), QStringLiteral("/"));
        QCOMPARE(Q(kyfb::Join(u"/", u"etc")), QStringLiteral("/etc"));
        QCOMPARE(Q(kyfb::Join(u"/etc", u"ssh")), QStringLiteral("/etc/ssh"));
        QVERIFY(kyfb::Is_Within(u"/a/b", u"/a"));
        QVERIFY(kyfb::Is_Within(u"/a", u"/a"));
        QVERIFY(!kyfb::Is_Within(u"/ab", u"/a"));
        QVERIFY(kyfb::Is_Within(u"/x", u"/"));
    }

    // A folder chosen takes the place of what it holds; nothing is chosen twice.
    void selection() {
        // Add and Remove return whether the set changed, so each check also states whether a
        // change was expected.
        Selection s;
        QVERIFY(s.Add(u"/home/u/a.txt"));
        QVERIFY(s.Add(u"/home/u/docs/b.txt"));
        QVERIFY(s.Add(u"/srv/x/"));
        // Paths are normalised before they are compared, so "/srv/x" matches the stored "/srv/x/"
        // and is refused as a duplicate.
        QVERIFY(!s.Add(u"/srv/x"));    // the same, written otherwise
        QVERIFY(!s.Add(u"relative"));  // never a guess
        // Paths come back normalised and in the order they were added.
        QCOMPARE(Paths(s), (QStringList{"/home/u/a.txt", "/home/u/docs/b.txt", "/srv/x"}));
        QVERIFY(s.Has_Inside(u"/home/u"));
        QVERIFY(!s.Has_Inside(u"/home/u/a.txt"));
        // Adding "/home/u" drops the two chosen paths beneath it and appends "/home/u" after
        // "/srv/x", as the next comparison shows.
        QVERIFY(s.Add(u"/home/u"));
        QCOMPARE(Paths(s), (QStringList{"/srv/x", "/home/u"}));
        QVERIFY(s.Covered(u"/home/u/docs/b.txt"));
        // A path already covered by a chosen folder is refused.
        QVERIFY(!s.Add(u"/home/u/docs"));
        QVERIFY(!s.Covered(u"/home/uv"));
        // Remove also normalises its argument, so "/home/u/" removes "/home/u", and a second
        // Remove finds nothing.
        QVERIFY(s.Remove(u"/home/u/"));
        QVERIFY(!s.Remove(u"/home/u"));
        QCOMPARE(Paths(s), QStringList{"/srv/x"});
        // Pack gives the single path followed by one NUL.
        QCOMPARE(kyfb::Pack(s.Paths()), std::u16string(u"/srv/x") + u'\0');
        // The root covers every path, so it replaces "/srv/x" and is left alone in the set.
        QVERIFY(s.Add(u"/"));
        QCOMPARE(Paths(s), QStringList{"/"});
    }

    // Folders first, names as their bytes are (undecodable bytes as lone surrogates,
    // which name the file again), links to folders are folders, hidden on request.
    void listFolder() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray root = QFile::encodeName(dir.path());
        QVERIFY(QDir(dir.path()).mkpath("Zeta"));
        QVERIFY(QDir(dir.path()).mkpath("alpha"));
        for (const char* name : {"b.txt", "A.txt", ".hidden"}) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("12345");
        }
        // open() takes the raw bytes, so the file gets a name that is not valid UTF-8.
        const std::string odd = root.toStdString() + "/bad\xff\xfe.bin";
        const int fd = open(odd.c_str(), O_CREAT | O_WRONLY, 0600);
        QVERIFY(fd >= 0);
        close(fd);
        QVERIFY(QFile::link(dir.filePath("alpha"), dir.filePath("to-alpha")));
        // The link's target does not exist, so the link cannot be followed and is listed as a
        // plain entry.
        QVERIFY(QFile::link(dir.filePath("nowhere"), dir.filePath("dangling")));

        std::vector<kyfb::Entry> entries;
        const std::u16string folder = kyfb::From_Bytes(root.toStdString());
        // List_Folder returns 0 on success and an errno value otherwise, as the last three checks
        // show.
        QCOMPARE(kyfb::List_Folder(folder, false, entries), 0);
        QStringList names;
        for (const kyfb::Entry& e : entries) {
            // A "/" is appended to folders, so a single comparison checks both the order and the
            // folder flag.
            names << Q(e.name) + (e.folder ? "/" : "");
        }
        const QString bad = QStringLiteral("bad") + QChar(0xDCFF) + QChar(0xDCFE) + ".bin";
        // Folders come first and then the rest, each group ordered without regard to case
        // ("alpha", "to-alpha", "Zeta"). ".hidden" is absent because hidden entries were not asked
        // for.
        QCOMPARE(names,
                 (QStringList{"alpha/", "to-alpha/", "Zeta/", "A.txt", "b.txt", bad, "dangling"}));
        // Entry 3 is "A.txt", which holds the five bytes written above.
        QCOMPARE(entries.at(3).size, uint64_t(5));
        // Entry 1 is "to-alpha": a folder because its link is followed, and still flagged as a
        // link.
        QVERIFY(entries.at(1).link);
        // The odd name goes back to the same file.
        struct stat st {};
        // stat only finds the file if To_Bytes turns the surrogates back into the very bytes on
        // disk.
        QCOMPARE(stat(kyfb::To_Bytes(kyfb::Join(folder, entries.at(5).name)).c_str(), &st), 0);

        // With hidden entries included, ".hidden" makes 7 + 1 = 8. A total of 8 rather than 15
        // shows that List_Folder replaces the vector's contents instead of appending.
        QCOMPARE(kyfb::List_Folder(folder, true, entries), 0);
        QCOMPARE(static_cast<int>(entries.size()), 8);
        QCOMPARE(kyfb::List_Folder(kyfb::Join(folder, u"A.txt"), false, entries), ENOTDIR);
        QCOMPARE(kyfb::List_Folder(kyfb::Join(folder, u"none"), false, entries), ENOENT);
        QCOMPARE(kyfb::List_Folder(u"relative", false, entries), EINVAL);
    }
};

QTEST_GUILESS_MAIN(TestChooserCore)
#include "test_chooser_core.moc"
