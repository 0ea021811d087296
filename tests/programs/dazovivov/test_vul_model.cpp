// dazovivov's model: the package manager's simulation read line by line (only updates
// from a security archive count), and the simulation run without a shell, its failures
// reported.
#include <sys/stat.h>

#include <QTemporaryDir>
#include <QtTest>
#include <fstream>

#include "programs/dazovivov/vul_model.h"

// Two slots: parse checks kyvul::ParseSimulation on a fixed simulation text, and runWithoutShell
// checks kyvul::RunCheck against small executable scripts written into a temporary folder.
class VulModelTest : public QObject {
    Q_OBJECT

private slots:
    // Of the eleven lines, four are expected to count. base-files comes only from a plain Debian
    // origin. The Conf and Remv lines are not Inst lines. The unclosed bracket and the name with
    // spaces do not fit the form.
    void parse() {
        const std::string output =
            "NOTE: This is only a simulation!\n"
            "Reading package lists...\n"
            "Inst base-files [12.4+deb12u11] (12.4+deb12u15 Debian:12.15/oldstable [amd64])\n"
            "Inst bsdutils [1:2.38.1-5+deb12u3] (1:2.38.1-5+deb12u4 "
            "Debian-Security:12/oldstable-security [amd64])\n"
            "Inst libc6 [2.36-9+deb12u14] (2.36-9+deb12u15 Debian:12.15/oldstable, "
            "Debian-Security:12/oldstable-security [amd64]) []\n"
            "Inst linux-image-6.1.0-40 (6.1.153-1 Debian-Security:12/oldstable-security [amd64])\n"
            "Inst openssl [3.0.15-1] (3.0.17-1 Ubuntu:22.04/jammy-security [arm64])\n"
            "Conf bsdutils (1:2.38.1-5+deb12u4 Debian-Security:12/oldstable-security [amd64])\n"
            "Inst broken-line [1.0\n"
            "Inst x; rm -rf / [1] (2 Debian-Security:12/x-security [all])\n"
            "Remv oldpkg [1.0]\n";
        // Results keep input order: bsdutils, libc6, linux-image-6.1.0-40, openssl.
        std::vector<kyvul::Update> u = kyvul::ParseSimulation(output);
        QCOMPARE(u.size(), std::size_t(4));
        QCOMPARE(u[0].package, std::string("bsdutils"));
        QCOMPARE(u[0].installed, std::string("1:2.38.1-5+deb12u3"));
        QCOMPARE(u[0].available, std::string("1:2.38.1-5+deb12u4"));
        QCOMPARE(u[0].arch, std::string("amd64"));
        // The advisory is the origin label between the available version and the bracketed
        // architecture.
        QCOMPARE(u[0].advisory, std::string("Debian-Security:12/oldstable-security"));
        QCOMPARE(u[1].package, std::string("libc6"));
        // libc6 names two origins separated by a comma, and the advisory is the security one, not
        // the first. The trailing empty brackets do not stop the line from matching.
        QCOMPARE(u[1].advisory, std::string("Debian-Security:12/oldstable-security"));
        QCOMPARE(u[2].package, std::string("linux-image-6.1.0-40"));
        // With no bracketed installed version, installed comes back empty rather than the line
        // being skipped.
        QCOMPARE(u[2].installed, std::string());
        // A jammy-security origin on arm64 counts too, so neither the distribution name nor the
        // architecture filters updates out.
        QCOMPARE(u[3].advisory, std::string("Ubuntu:22.04/jammy-security"));
        // Lines not in the simulation's form (cut short, a name with spaces) are skipped.
    }

    void runWithoutShell() {
        QTemporaryDir dir;
        const std::string root = dir.path().toStdString();
        const std::string lists = root + "/lists";
        // RunCheck is given this folder, and listsTime is later required to be positive once a
        // file exists in it.
        QVERIFY(mkdir(lists.c_str(), 0755) == 0);
        { std::ofstream(lists + "/deb_dists_x_InRelease") << "x"; }
        // A stand-in for the package manager: it reports its arguments and environment.
        const std::string fake = root + "/apt-get";
        {
            std::ofstream out(fake);
            // The script exits 9 unless its first five arguments are exactly these words, and 8
            // unless LC_ALL is C. A successful check therefore shows RunCheck passed each argument
            // separately and set the C locale.
            out << "#!/bin/sh\n"
                   "[ \"$1 $2 $3 $4 $5\" = \"-s -q -o Debug::NoLocking=true dist-upgrade\" ] || "
                   "exit 9\n"
                   "[ \"$LC_ALL\" = C ] || exit 8\n"
                   "echo 'Inst zlib1g [1:1.2.13] (1:1.2.13+deb12u1 "
                   "Debian-Security:12/bookworm-security [amd64])'\n";
        }
        // Without the execute bit the script could not be started, and the first check would fail.
        QVERIFY(chmod(fake.c_str(), 0755) == 0);
        kyvul::Check c = kyvul::RunCheck(fake, lists, 20000);
        QVERIFY2(c.ok, c.error.c_str());
        QCOMPARE(c.updates.size(), std::size_t(1));
        QCOMPARE(c.updates[0].package, std::string("zlib1g"));
        QVERIFY(c.listsTime > 0);

        // A program path that does not exist must give ok false with a non-empty error, not an
        // empty update list.
        kyvul::Check missing = kyvul::RunCheck(root + "/none", lists, 20000);
        QVERIFY(!missing.ok);
        QVERIFY(!missing.error.empty());
        { std::ofstream(fake) << "#!/bin/sh\necho 'E: broken'\nexit 100\n"; }
        kyvul::Check failed = kyvul::RunCheck(fake, lists, 20000);
        QVERIFY(!failed.ok);
        // The script exits 100, and the error text must carry that exit status.
        QVERIFY(failed.error.find("100") != std::string::npos);
        { std::ofstream(fake) << "#!/bin/sh\nexec sleep 30\n"; }
        // exec makes sleep replace the shell. With a 300 ms limit against a 30 s sleep, RunCheck
        // must give up and report failure.
        kyvul::Check hung = kyvul::RunCheck(fake, lists, 300);
        QVERIFY(!hung.ok);
    }
};

QTEST_GUILESS_MAIN(VulModelTest)
#include "test_vul_model.moc"
