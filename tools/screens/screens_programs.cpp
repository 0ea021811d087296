// The product programs: quarantine, trust list, scan log, signature update (from the
// mirror and from a file) and pending security updates, each with content, empty and
// in its error state. The lists run over the real scan adapter and store in a data
// folder of the renderer's own; empty states come first, before content is added.
#include <dlfcn.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>

#include <cstring>
#include <fstream>
#include <memory>

#include "base_ui/dialogs/infomessagebox.h"
#include "foundation/string_util.h"
#include "programs/common/program_core.h"
#include "programs/common/program_shell.h"
#include "programs/dazovivov/vul_window.h"
#include "programs/logmanager/log_window.h"
#include "programs/recycle/recycle_window.h"
#include "programs/truststores/trust_window.h"
#include "programs/update/update_window.h"
#include "tools/screens/screenregistry.h"

namespace {

// The renderer's own program directory for the lists: data/, a home, the adapter.
struct Place {
    // Members are initialised in declaration order, so the temporary directory must come first:
    // root, data and home are all built from its path. The whole tree is removed when the Place is
    // destroyed.
    QTemporaryDir dir;
    std::string root = dir.path().toStdString();
    std::string data = root + "/data";
    std::string home = root + "/home/lin";
    // Both loaders are built after the environment variables are set. The second one names a
    // library under root, and nothing in this file writes a file there, so the error screens get
    // an adapter that cannot load.
    std::unique_ptr<kyprog::AdapterAccess> adapter;
    std::unique_ptr<kyprog::AdapterAccess> missing;

    // Folders are made before anything writes into them. Write does not check that its stream
    // opened, so a missing Downloads or build-tools folder would leave the quarantine and trust
    // fills with no files and no error. Nothing here creates the two socket paths.
    Place() {
        QDir().mkpath(QString::fromStdString(data));
        QDir().mkpath(QString::fromStdString(home + "/Downloads"));
        QDir().mkpath(QString::fromStdString(home + "/Projects/build-tools"));
        qputenv("KY_DATA_DIR", QByteArray::fromStdString(data));
        qputenv("KY_CLAMD_SOCKET", QByteArray::fromStdString(root + "/no-engine.sock"));
        qputenv("KY_SYSLOG_SOCKET", QByteArray::fromStdString(root + "/no-log.sock"));
        adapter =
            std::make_unique<kyprog::AdapterAccess>(KY_SCREENS_BIN_DIR "/ScanDispatchAdapter.so");
        missing = std::make_unique<kyprog::AdapterAccess>(root + "/ScanDispatchAdapter.so");
    }
    // Quarantine, trust and log models all open this one database in the data folder, so whatever
    // one screen adds is seen by every later screen in the same process.
    std::string Store() const { return data + "/product.db"; }
};

// The function-local static builds one Place on first use and keeps it for the renderer's
// lifetime. The style sheet is appended once. A load result other than 0 is also marked done, so a
// failed load is never retried.
Place& Here() {
    static Place place;
    static bool styled = false;
    if (!styled) {
        QString css;
        if (CProgramShell::Load_Program_Xml(KyScreens::Xml_Language_Folder(), css) == 0) {
            qApp->setStyleSheet(qApp->styleSheet() + css);
        }
        styled = true;
    }
    return place;
}

// This truncates and writes the file. A stream that fails to open is silently ignored.
void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// If the adapter will not load, the fill stops and the quarantine stays empty. Existing records
// are counted first, and any count above zero skips the fill. This way a second call in the same
// process does not quarantine the four files twice.
void FillQuarantine() {
    Place& p = Here();
    if (!p.adapter->Load(nullptr)) {
        return;
    }
    IAdapterInterface* a = p.adapter->Interface();
    struct Count final : IReadOneVirFileCallBack {
        int n = 0;
        // The comma expression bumps the counter and returns 0 for each record the adapter
        // reports.
        int32_t ReadOneVirFile(const QuarantineRecord*) override { return ++n, 0; }
    } count;
    a->vtbl->ReadQuarantine(a, &count);
    if (count.n > 0) {
        return;
    }
    const struct {
        const char* name;
        std::size_t size;
        const char16_t* threat;
    } files[] = {{"/Downloads/invoice-2026-05.pdf.exe", 183420, u"Win.Trojan.Agent-1"},
                 {"/Downloads/setup_helper.sh", 4210, u"Unix.Downloader.Mirai-7"},
                 {"/Projects/build-tools/libcrypt.so.1", 912384, u"Unix.Coinminer.Generic"},
                 {"/Downloads/报价单.docm", 56320, u"Doc.Macro.Obfuscated"}};
    for (const auto& f : files) {
        const std::string path = p.home + f.name;
        // Each file is f.size copies of one byte, f.size & 0x7F. For example, 4210 & 0x7F is 4210
        // − 4096 = 114, so setup_helper.sh is 4210 bytes of 'r'. The sizes shown by the quarantine
        // list therefore match the table.
        Write(path, std::string(f.size, static_cast<char>(f.size & 0x7F)));
        a->vtbl->QuarantineFile(a, KY::FromUtf8Escaped(path).c_str(), f.threat, 0);
    }
}

// The model is refreshed and then checked, so entries added by an earlier call are found and
// nothing is added twice. The folder goes in through the model, and the two files go in through
// the adapter's AddTrust directly.
void FillTrust(kytrust::TrustModel& model) {
    Place& p = Here();
    model.Refresh(nullptr);
    if (!model.Entries().empty()) {
        return;
    }
    model.Add(p.home + "/Projects/build-tools", "lin");
    IAdapterInterface* a = p.adapter->Interface();
    const std::string tool = p.home + "/Downloads/setup_helper.sh";
    // A file is written at this path just before AddTrust, so the entry names an existing file.
    Write(tool, "#!/bin/sh\n");
    a->vtbl->AddTrust(
        a, KY::FromUtf8Escaped(tool).c_str(), 1,
        KY::FromUtf8Escaped(std::string("quarantine:Unix.Downloader.Mirai-7")).c_str());
    a->vtbl->AddTrust(a, KY::FromUtf8Escaped(p.home + "/Downloads/报价单.docm").c_str(), 1,
                      u"3f2a9c1d0b8e7f6a5d4c3b2a19080706f5e4d3c2b1a09f8e7d6c5b4a39281706");
}

// done is only set once the adapter has loaded, so a failed load is retried on the next call. A
// missing export, however, ends this and every later call without writing any records.
void FillLog() {
    Place& p = Here();
    static bool done = false;
    if (done || !p.adapter->Load(nullptr)) {
        return;
    }
    done = true;
    // The records the client writes, through the adapter's exports.
    using SetDetail = int32_t (*)(const ScanLogDetail*);
    using SetFinished = int32_t (*)(bool, const ScanFinishedInfo*);
    // RTLD_NOLOAD only returns a handle if the library is already in the process, which the Load
    // above ensures. It never maps a second copy.
    void* lib = dlopen(KY_SCREENS_BIN_DIR "/ScanDispatchAdapter.so", RTLD_NOW | RTLD_NOLOAD);
    auto detail = reinterpret_cast<SetDetail>(dlsym(lib, "SetLogDetailInfo"));
    auto finished = reinterpret_cast<SetFinished>(dlsym(lib, "SetScanFinished"));
    if (detail == nullptr || finished == nullptr) {
        return;
    }
    const int64_t now = QDateTime::currentSecsSinceEpoch();
    // Each row is one finished scan: how long ago it started (in seconds), its type, files
    // scanned, threats, threats dealt with, whether it completed, and its duration. For example,
    // the first row started 3600 seconds ago with 2 threats, both dealt.
    const struct {
        int64_t ago;
        int type;
        uint32_t files, threats, dealt;
        bool done;
        int64_t seconds;
    } scans[] = {{3600, 1, 4812, 2, 2, true, 42},
                 {86400, 7, 5120, 0, 0, true, 39},
                 {2 * 86400, 2, 386201, 1, 0, true, 2210},
                 {3 * 86400, 0, 120, 0, 0, false, 6},
                 {5 * 86400, 5, 3, 1, 1, true, 2}};
    for (const auto& s : scans) {
        if (s.threats > 0) {
            const char* paths[] = {"/Downloads/invoice-2026-05.pdf.exe",
                                   "/Projects/build-tools/libcrypt.so.1"};
            // Each threat gets its own detail record, and the records alternate between the two
            // paths and virus names by i % 2. For example, the row from 2 × 86400 seconds ago has
            // threats 1 and dealt 0, so it writes one record for the .exe path with iHandleRes 0.
            // The last row has dealt 1, so its single record gets 3.
            for (uint32_t i = 0; i < s.threats; ++i) {
                ScanLogDetail d;
                // The record is zeroed first, so every field not set below reaches the adapter as
                // zero.
                std::memset(&d, 0, sizeof d);
                d.nScanStartTime = now - s.ago;
                d.nScanType = s.type;
                d.iHandleRes = i < s.dealt ? 3 : 0;
                d.nFlag = 1;
                // The second argument is the capacity handed to CopyToField for that field.
                KY::CopyToField(d.szFilePath, 520, KY::FromUtf8Escaped(p.home + paths[i % 2]));
                KY::CopyToField(d.szVirusName, 50,
                                i % 2 ? u"Unix.Coinminer.Generic" : u"Win.Trojan.Agent-1");
                KY::CopyToField(d.szVirusType, 30, i % 2 ? u"Coinminer" : u"Trojan");
                detail(&d);
            }
        }
        // A finished record is written for every row, including the fourth, which is passed as not
        // completed.
        ScanFinishedInfo f{};
        f.nScanFileCnt = s.files;
        f.nVirusCnt = s.threats;
        f.nDealCnt = s.dealt;
        f.nScanTime = s.seconds;
        f.nStartTime = now - s.ago;
        f.nScanType = s.type;
        finished(s.done, &f);
    }
}

// All update screens share one Updater, built on first call, with the data folder and a signatures
// folder under the renderer's root.
kyupdate::Updater* ScreenUpdater() {
    static kyupdate::Updater updater(kyupdate::Paths{Here().data, Here().root + "/signatures"},
                                     kyupdate::ProductKey(), nullptr);
    return &updater;
}

// The check succeeded, its package lists are 7200 seconds (two hours) old, and it holds five
// pending packages. Each package gets the same architecture and origin.
kyvul::Check Updates() {
    kyvul::Check c;
    c.ok = true;
    c.listsTime = QDateTime::currentSecsSinceEpoch() - 7200;
    const char* rows[][3] = {{"libc6", "2.36-9+deb12u14", "2.36-9+deb12u15"},
                             {"openssl", "3.0.17-1~deb12u2", "3.0.18-1~deb12u1"},
                             {"linux-image-amd64", "6.1.153-1", "6.1.158-1"},
                             {"libexpat1", "2.5.0-1+deb12u1", "2.5.0-1+deb12u2"},
                             {"sudo", "1.9.13p3-1+deb12u1", "1.9.13p3-1+deb12u2"}};
    for (const auto& r : rows) {
        c.updates.push_back({r[0], r[1], r[2], "amd64", "Debian-Security:12/oldstable-security"});
    }
    return c;
}

// The model lives as long as the window.
template <class W>
W* Keep(W* window, std::shared_ptr<void> owned) {
    // The lambda holds a copy of the shared pointer, which keeps the model alive. Qt drops the
    // connection, and with it the lambda, once the window is destroyed, and that releases the
    // model.
    QObject::connect(window, &QObject::destroyed, [owned] {});
    return window;
}

}  // namespace

// ---- KyRecycle ----

KY_SCREEN(program_recycle_empty, 300) {
    // No fill runs here. The list is empty only while no content screen has filled the shared
    // store earlier in this process.
    auto model = std::make_shared<kyrecycle::QuarantineModel>(*Here().adapter, Here().Store());
    return Keep(new CRecycleWindow(model.get()), model);
}

KY_SCREEN(program_recycle, 300) {
    FillQuarantine();
    auto model = std::make_shared<kyrecycle::QuarantineModel>(*Here().adapter, Here().Store());
    auto* w = new CRecycleWindow(model.get());
    // The first row is selected so the screen shows a row in its selected state.
    w->Table()->selectRow(0);
    return Keep(w, model);
}

KY_SCREEN(program_recycle_error, 300) {
    // Same store, but the adapter cannot load, which gives the error state.
    auto model = std::make_shared<kyrecycle::QuarantineModel>(*Here().missing, Here().Store());
    return Keep(new CRecycleWindow(model.get()), model);
}

// ---- KyTrustStores ----

namespace {
// This holds the home folder, the build's binary directory and the data folder, shared by all
// trust screens.
kytrust::TrustContext TrustContext() {
    return kytrust::TrustContext{Here().home, KY_SCREENS_BIN_DIR, Here().data};
}
}  // namespace

KY_SCREEN(program_trust_empty, 300) {
    auto model =
        std::make_shared<kytrust::TrustModel>(*Here().adapter, Here().Store(), TrustContext());
    return Keep(new CTrustWindow(model.get(), "lin"), model);
}

KY_SCREEN(program_trust, 300) {
    auto model =
        std::make_shared<kytrust::TrustModel>(*Here().adapter, Here().Store(), TrustContext());
    // The fill runs after the model exists, because it adds the folder through this model and
    // refreshes it.
    FillTrust(*model);
    return Keep(new CTrustWindow(model.get(), "lin"), model);
}

KY_SCREEN(program_trust_error, 300) {
    auto model =
        std::make_shared<kytrust::TrustModel>(*Here().missing, Here().Store(), TrustContext());
    return Keep(new CTrustWindow(model.get(), "lin"), model);
}

// The refusal a user sees for the whole home folder.
KY_SCREEN(program_trust_refused, 300) {
    return new CInfoMessageBox(CInfoMessageBox::MODE_NOTICE,
                               CTrustWindow::Refusal_Text(kytrust::Refusal::WholeHome,
                                                          QString::fromStdString(Here().home)));
}

// ---- KyLogManager ----

KY_SCREEN(program_log_empty, 300) {
    // Here() is called only for its side effects, the environment and the style sheet. The empty
    // log reads from a separate temporary folder in which no database was ever written.
    Here();
    static QTemporaryDir empty;
    auto model = std::make_shared<kylog::LogModel>(empty.path().toStdString() + "/product.db");
    return Keep(new CLogWindow(model.get()), model);
}

KY_SCREEN(program_log, 300) {
    FillLog();
    auto model = std::make_shared<kylog::LogModel>(Here().Store());
    return Keep(new CLogWindow(model.get()), model);
}

KY_SCREEN(program_log_detections, 300) {
    FillLog();
    auto model = std::make_shared<kylog::LogModel>(Here().Store());
    auto* w = new CLogWindow(model.get());
    w->Tabs()->setCurrentIndex(1);
    return Keep(w, model);
}

// The detail window for row 0 is detached from the log window to stand alone. When the detail
// window is destroyed, the hidden log window is deleted too. Keep ties the model's lifetime to the
// detail window.
KY_SCREEN(program_log_detail, 300) {
    FillLog();
    auto model = std::make_shared<kylog::LogModel>(Here().Store());
    auto* log = new CLogWindow(model.get());
    CProgramWindow* detail = log->Create_Detail(0);
    detail->setParent(nullptr);
    QObject::connect(detail, &QObject::destroyed, log, &QObject::deleteLater);
    return Keep(detail, model);
}

KY_SCREEN(program_log_error, 300) {
    // The no-folder directory is never created, so the model is given a database path it cannot
    // open.
    auto model = std::make_shared<kylog::LogModel>(Here().root + "/no-folder/product.db");
    return Keep(new CLogWindow(model.get()), model);
}

// ---- KyUpdate, offline_upgrade_ui ----

KY_SCREEN(program_update, 300) {
    // No update runs here. An Updated result with before and after versions is handed straight to
    // the window.
    auto* w = new CUpdateWindow(CUpdateWindow::MODE_MIRROR, ScreenUpdater(),
                                QStringLiteral("https://mirror.example.org/kytray/signatures/"),
                                QStringLiteral("1.0.20261212"));
    kyupdate::Result r;
    r.status = kyupdate::Status::Updated;
    r.before = "1.0.20261212";
    r.after = "1.0.20261219";
    w->Show_Result(r);
    return w;
}

// An empty mirror address is passed for the no-mirror state.
KY_SCREEN(program_update_no_mirror, 300) {
    return new CUpdateWindow(CUpdateWindow::MODE_MIRROR, ScreenUpdater(), QString(),
                             QStringLiteral("1.0.20261212"));
}

KY_SCREEN(program_update_error, 300) {
    auto* w = new CUpdateWindow(CUpdateWindow::MODE_MIRROR, ScreenUpdater(),
                                QStringLiteral("https://mirror.example.org/kytray/signatures/"),
                                QStringLiteral("1.0.20261212"));
    kyupdate::Result r;
    // This result has only the before version and no after version.
    r.status = kyupdate::Status::NotVerified;
    r.before = "1.0.20261212";
    w->Show_Result(r);
    return w;
}

KY_SCREEN(program_offline, 300) {
    return new CUpdateWindow(CUpdateWindow::MODE_FILE, ScreenUpdater(), QString(),
                             QStringLiteral("1.0.20261212"));
}

KY_SCREEN(program_offline_error, 300) {
    auto* w = new CUpdateWindow(CUpdateWindow::MODE_FILE, ScreenUpdater(), QString(),
                                QStringLiteral("1.0.20261212"));
    kyupdate::Result r;
    r.status = kyupdate::Status::NoSignature;
    r.before = "1.0.20261212";
    // detail carries the file the NoSignature result refers to.
    r.detail = "/media/usb/kytray-signatures.kysig.sig";
    w->Show_Result(r);
    return w;
}

// ---- dazovivov ----

KY_SCREEN(program_vul, 300) {
    Here();
    // The window is given a checker that returns a default Check. What the screen shows comes from
    // the Show_Check call that follows.
    auto* w = new CVulWindow([] { return kyvul::Check{}; }, nullptr);
    w->Show_Check(Updates());
    return w;
}

KY_SCREEN(program_vul_empty, 300) {
    Here();
    auto* w = new CVulWindow([] { return kyvul::Check{}; }, nullptr);
    // ok is set, the lists are 600 seconds old and no updates are added, which gives the empty
    // list.
    kyvul::Check c;
    c.ok = true;
    c.listsTime = QDateTime::currentSecsSinceEpoch() - 600;
    w->Show_Check(c);
    return w;
}

KY_SCREEN(program_vul_error, 300) {
    Here();
    auto* w = new CVulWindow([] { return kyvul::Check{}; }, nullptr);
    // Only error is set; ok keeps its default.
    kyvul::Check c;
    c.error = "the package manager's simulation failed (100)";
    w->Show_Check(c);
    return w;
}
