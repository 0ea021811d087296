// LoadScanSdk and ScanInterface over the scan adapter's test double: the calls they
// make, the checks before them, and the errors they raise.
#include <QtTest>
#include <memory>

#include "client/scan_interface/scan_interface.h"
#include "foundation/string_util.h"
#include "tests/fakes/scan_adapter/fake_scan_adapter.h"

namespace {

// Every error message, report path and trust or quarantine field in these tests is compared as a
// QString, so each AChar string is converted through UTF-8 here first.
QString Text(const AChar* s) {
    return QString::fromStdString(KY::ToUtf8(s));
}

// The directory that also holds the adapter variants that each lack one export, named as Dir() +
// "/ScanDispatchAdapter_no_GetProfileData.so" and so on in loadFailures_data.
std::string Dir() {
    return KY_FAKE_SCAN_ADAPTER_DIR;
}

// The last line of the call log that starts with `prefix`, or "".
QString LastCall(FakeScanControl& fake, const QString& prefix) {
    // Every line is checked and a later match overwrites an earlier one, so the result is the
    // newest call. An empty result means no call with that prefix was logged since the last Reset,
    // which several tests use to prove that a check stopped a call before it reached the adapter.
    QString found;
    for (const QString& line : QString::fromStdString(fake.CallLog()).split('\n')) {
        if (line.startsWith(prefix)) {
            found = line;
        }
    }
    return found;
}

// Collects each scan report as one text line. The mutex is taken both in Callback and by every
// reader in the tests, because reports can still arrive while a test reads the list.
struct Reports {
    QMutex mutex;
    QList<QString> lines;
    // pContext carries the Reports object that cb_ was built with. Each line reads "msgType
    // progress module/subModule fileState path", for example "1 100 1/1 0 /usr/bin/bash". A report
    // without a path ends in a space.
    static void Callback(ScanReport* r) {
        auto* self = static_cast<Reports*>(r->pContext);
        QMutexLocker lock(&self->mutex);
        self->lines << QString("%1 %2 %3/%4 %5 %6")
                           .arg(r->pState->nMsgType)
                           .arg(r->pState->nScanProgress)
                           .arg(r->pState->nModule)
                           .arg(r->pState->nSubModule)
                           .arg(r->pFile->nFileState)
                           .arg(Text(r->pFile->pFilePath));
    }
};

}  // namespace

// One ScanInterface is loaded over the fake adapter in initTestCase and shared by most tests. init
// clears the fake's forced results and call log before each test, so a result forced in one test
// does not leak into the next.
class ScanInterfaceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void loadFailures_data();
    void loadFailures();
    void scansNeedTheCallback_data();
    void scansNeedTheCallback();
    void scanStarts_data();
    void scanStarts();
    void customScanBlock();
    void controls_data();
    void controls();
    void fastMode();
    void disposeMalware_data();
    void disposeMalware();
    void disposeWithoutIpc();
    void trustFile_data();
    void trustFile();
    void trustList();
    void quarantineList();
    void configPaths();
    void scanItems_data();
    void scanItems();
    void records();
    void smallQueries();
    void scriptedScan();

private:
    std::unique_ptr<FakeScanControl> fake_;
    // Shared by the tests below. Once a test has set a callback on it, that callback stays set,
    // which is why scansNeedTheCallback builds its own instance.
    std::unique_ptr<ScanInterface> scan_;
    Reports reports_;
    // The callback and its context, handed to Set_Scan_Result_Callback by each scanning test. The
    // context points at reports_, so Callback can find the list.
    SCAN_CALLBACK_STRUCT cb_{&Reports::Callback, &reports_};
};

// The fake is reset before the load, so the call log holds only what constructing ScanInterface
// did. The only call checked is DllGetClassObjectFun with the interface name.
void ScanInterfaceTest::initTestCase() {
    fake_ = std::make_unique<FakeScanControl>();
    fake_->Reset();
    scan_ = std::make_unique<ScanInterface>(KY::FromUtf8(KY_FAKE_SCAN_ADAPTER_PATH).c_str());
    QCOMPARE(LastCall(*fake_, "DllGetClassObjectFun"),
             QString("DllGetClassObjectFun name=IAdapterInterfaceName"));
}

// Reset clears forced results and the call log. The report list is cleared under its lock for the
// same reason Callback takes it.
void ScanInterfaceTest::init() {
    fake_->Reset();
    QMutexLocker lock(&reports_.mutex);
    reports_.lines.clear();
}

// Each row names a library, an optional forced DllGetClassObjectFun result, the exact exception
// text and the error number. A missing file or a missing export both report 0xFFFFFFFF, while the
// platform code (126 or 127) appears only inside the text. A forced -5 comes back as 0xFFFFFFFB,
// which is -5 read as an unsigned 32-bit value.
void ScanInterfaceTest::loadFailures_data() {
    QTest::addColumn<QString>("library");
    QTest::addColumn<QString>("forced");  // a forced DllGetClassObjectFun result
    QTest::addColumn<QString>("message");
    QTest::addColumn<uint>("errNum");
    QTest::newRow("no file")
        << "/nonexistent/ScanDispatchAdapter.so"
        << ""
        << "LoadScanSdk::LoadSdk()Library::Load() fails. errMsg:KY::Library::Load#ErrNum:126"
        << uint(0xFFFFFFFF);
    // %1 is filled with the missing export's name. The three rows differ only in which export the
    // variant library lacks.
    const char* resolve =
        "LoadScanSdk::LoadSdk() Resolve %1 fails. errMsg:KY::Library::Resolve#ErrNum:127";
    for (const char* name : {"GetProfileData", "Dispose", "ReleaseObject"}) {
        QTest::newRow(name) << QString::fromStdString(Dir() + "/ScanDispatchAdapter_no_" + name +
                                                      ".so")
                            << "" << QString(resolve).arg(name) << uint(0xFFFFFFFF);
    }
    QTest::newRow("no interface object")
        << QString(KY_FAKE_SCAN_ADAPTER_PATH) << "-5"
        << "LoadScanSdk::LoadSdk()#mp_func_get_utils_interface fails." << uint(0xFFFFFFFB);
}

// Construction alone must throw a KY::SystemException. If it returns, QFAIL ends the row.
void ScanInterfaceTest::loadFailures() {
    QFETCH(QString, library);
    QFETCH(QString, forced);
    QFETCH(QString, message);
    QFETCH(uint, errNum);
    // Only the "no interface object" row forces a result ("-5"). Every other row fails before the
    // interface is asked for.
    if (!forced.isEmpty()) {
        fake_->SetResult("DllGetClassObjectFun", forced.toInt());
    }
    try {
        ScanInterface s(KY::FromUtf8(library.toStdString()).c_str());
        QFAIL("loaded");
    } catch (const KY::SystemException& e) {
        QCOMPARE(Text(e.GetMessage()), message);
        QCOMPARE(uint(e.GetErrNum()), errNum);
    }
}

void ScanInterfaceTest::scansNeedTheCallback_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("quick") << 0;
    QTest::newRow("all") << 1;
    QTest::newRow("custom") << 2;
    QTest::newRow("macro") << 3;
    QTest::newRow("left-over") << 4;
}

// Maps the data column to a scan call: 0 quick, 1 all, 2 custom with one path, 3 macro. Any other
// value runs UnDisposes_Scan, which row 4 relies on.
static int RunScan(ScanInterface& s, int kind) {
    switch (kind) {
        case 0:
            return s.Quick_Scan();
        case 1:
            return s.All_Scan();
        case 2:
            return s.Custom_Scan({u"/a"});
        case 3:
            return s.Macro_Scan();
        default:
            return s.UnDisposes_Scan();
    }
}

// A fresh instance is used because scan_ may already hold a callback from an earlier test.
void ScanInterfaceTest::scansNeedTheCallback() {
    QFETCH(int, kind);
    ScanInterface fresh(KY::FromUtf8(KY_FAKE_SCAN_ADAPTER_PATH).c_str());
    // Reset comes after the construction so that its DllGetClassObjectFun entry is cleared. An
    // empty log afterwards then proves the scan threw before calling the adapter.
    fake_->Reset();
    try {
        RunScan(fresh, kind);
        QFAIL("no error");
    } catch (const KY::Error& e) {
        QCOMPARE(Text(e.GetMessage()), QString("ScanInterface::Set_Scan_Result_Callback(PSCAN_"
                                               "CALLBACK_STRUCT)#mp_cb_struct == NULLPTR."));
    }
    QVERIFY(fake_->CallLog().empty());  // nothing was started
    try {
        // A null callback structure is refused with its own message, distinct from the "not set"
        // message above.
        fresh.Set_Scan_Result_Callback(nullptr);
        QFAIL("no error");
    } catch (const KY::Error& e) {
        QCOMPARE(Text(e.GetMessage()), QString("ScanInterface::Set_Scan_Result_Callback(PSCAN_"
                                               "CALLBACK_STRUCT)#Invalid parameters."));
    }
}

// Each kind is paired with the adapter call it must reach and the message thrown when that call
// fails. Custom_Scan's message names a different signature than the others.
void ScanInterfaceTest::scanStarts_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("failure");
    QTest::newRow("quick")
        << 0 << "OneKeyScan"
        << "ScanInterface::Quick_Scan(PSCAN_CALLBACK_STRUCT)#LoadScanSdk::OneKeyScan() fails.";
    QTest::newRow("all")
        << 1 << "AllFixDiskScan"
        << "ScanInterface::All_Scan(PSCAN_CALLBACK_STRUCT)#LoadScanSdk::AllFixDiskScan() fails.";
    QTest::newRow("custom")
        << 2 << "FileScan"
        << "ScanInterface::Custom_Scan(std::vector<std::wstring>)#LoadScanSdk::FileScan() fails.";
    QTest::newRow("macro") << 3 << "AllFixDiskScanDoc"
                           << "ScanInterface::Macro_Scan(PSCAN_CALLBACK_STRUCT)#LoadScanSdk::"
                              "AllFixDiskScanDoc() fails.";
    QTest::newRow("left-over") << 4 << "ScanUntreated"
                               << "ScanInterface::UnDisposes_Scan(PSCAN_CALLBACK_STRUCT)#"
                                  "LoadScanSdk::ScanUntreated() fails.";
}

void ScanInterfaceTest::scanStarts() {
    QFETCH(int, kind);
    QFETCH(QString, call);
    QFETCH(QString, failure);
    // Set first, since any scan without a callback throws before starting (see
    // scansNeedTheCallback).
    scan_->Set_Scan_Result_Callback(&cb_);
    QCOMPARE(RunScan(*scan_, kind), 0);
    // WaitIdle waits up to 5000 ms for the fake to finish the started scan before the log is read.
    // It must also succeed before the next scan is started.
    QVERIFY(fake_->WaitIdle(5000));
    QVERIFY(!LastCall(*fake_, call).isEmpty());
    // The forced -2 must come back unchanged as the exception's error number, read as a signed
    // 32-bit value.
    fake_->SetResult(call.toLatin1().constData(), -2);
    try {
        RunScan(*scan_, kind);
        QFAIL("no error");
    } catch (const KY::SystemException& e) {
        QCOMPARE(Text(e.GetMessage()), failure);
        QCOMPARE(int32_t(e.GetErrNum()), -2);
    }
}

void ScanInterfaceTest::customScanBlock() {
    scan_->Set_Scan_Result_Callback(&cb_);
    // 519 units is the longest path accepted. 520, below, is refused.
    std::u16string longest(519, u'x');
    longest[0] = u'/';
    QCOMPARE(scan_->Custom_Scan({u"/a b/c", longest}), 0);
    QVERIFY(fake_->WaitIdle(5000));
    // Both paths travel in one block, joined by '|' in the fake's log, with count=2 and
    // reserved=0.
    QCOMPARE(LastCall(*fake_, "FileScan"), "FileScan count=2 reserved=0 paths=/a b/c|" +
                                               Text(longest.c_str()) + " zero-filled=1");
    // An empty list is not an error: FileScan is still called, with count=0.
    QCOMPARE(scan_->Custom_Scan({}), 0);
    QVERIFY(fake_->WaitIdle(5000));
    QCOMPARE(LastCall(*fake_, "FileScan"),
             QString("FileScan count=0 reserved=0 paths= zero-filled=1"));
    // A path that does not fit its slot is refused whole: cut, it would name another file.
    fake_->Reset();
    std::u16string tooLong(520, u'y');
    try {
        scan_->Custom_Scan({u"/ok", tooLong});
        QFAIL("no error");
    } catch (const KY::Error& e) {
        QCOMPARE(Text(e.GetMessage()), QString("ScanInterface::Custom_Scan(...)#Path too long."));
    }
    QVERIFY(LastCall(*fake_, "FileScan").isEmpty());
}

// Pause, resume and stop all go through ScanControl with argument 0, 1 or 2. Stop's failure
// message differs from the other two.
void ScanInterfaceTest::controls_data() {
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("failure");
    QTest::newRow("pause")
        << 0 << "ScanControl 0"
        << "ScanInterface::ScanControl(PSCAN_CALLBACK_STRUCT)#LoadScanSdk::Pause() fails.";
    QTest::newRow("resume")
        << 1 << "ScanControl 1"
        << "ScanInterface::ScanControl(PSCAN_CALLBACK_STRUCT)#LoadScanSdk::Resume() fails.";
    QTest::newRow("stop") << 2 << "ScanControl 2"
                          << "ScanInterface::Stop()#LoadScanSdk::ScanControl(unsigned int) fails.";
}

void ScanInterfaceTest::controls() {
    QFETCH(int, which);
    QFETCH(QString, call);
    QFETCH(QString, failure);
    auto run = [&] {
        return which == 0 ? scan_->Pause_Scan() : which == 1 ? scan_->Resume_Scan() : scan_->Stop();
    };
    // 0 is expected when ScanControl succeeds. After the forced -4, the same call must throw with
    // -4 as its error number.
    QCOMPARE(run(), 0);
    QCOMPARE(LastCall(*fake_, "ScanControl"), call);
    fake_->SetResult("ScanControl", -4);
    try {
        run();
        QFAIL("no error");
    } catch (const KY::SystemException& e) {
        QCOMPARE(Text(e.GetMessage()), failure);
        QCOMPARE(int32_t(e.GetErrNum()), -4);
    }
}

// The fake starts in fast mode. Set_Fast_Mode(false) sends 0, and Get_Fast_Mode reads the mode
// back through GetScanMode, which is why forcing GetScanMode to fail makes the getter throw.
void ScanInterfaceTest::fastMode() {
    QVERIFY(scan_->Get_Fast_Mode());
    QCOMPARE(scan_->Set_Fast_Mode(false), 0);
    QCOMPARE(LastCall(*fake_, "SetScanMode"), QString("SetScanMode 0"));
    QVERIFY(!scan_->Get_Fast_Mode());
    fake_->SetResult("SetScanMode", -1);
    try {
        scan_->Set_Fast_Mode(true);
        QFAIL("no error");
    } catch (const KY::SystemException& e) {
        QCOMPARE(
            Text(e.GetMessage()),
            QString(
                "ScanInterface::Set_Fast_Mode(const bool)#LoadScanSdk::SetScanMode(bool) fails."));
    }
    fake_->SetResult("GetScanMode", -1);
    try {
        scan_->Get_Fast_Mode();
        QFAIL("no error");
    } catch (const KY::SystemException& e) {
        // Only the method and call names are checked here, not the full text.
        QVERIFY(Text(e.GetMessage()).contains("Get_Fast_Mode"));
        QVERIFY(Text(e.GetMessage()).contains("GetScanMode"));
    }
}

// A result of 0 and a result of 13 are both returned to the caller, while -1 throws. This is why
// the caller, not ScanInterface, counts failed disposals.
void ScanInterfaceTest::disposeMalware_data() {
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("throws");
    QTest::newRow("done") << 0 << false;
    QTest::newRow("failed, counted by the caller") << 13 << false;
    QTest::newRow("refused") << -1 << true;
}

void ScanInterfaceTest::disposeMalware() {
    QFETCH(int, result);
    QFETCH(bool, throws);
    fake_->SetResult("Dispose", result);
    // The fields are type 2, path, virus name and quarantine true. The log shows each as it
    // reached the adapter, with true as quarantine=1.
    __ST_MALWARE_INFO__ info{2, u"/x/box.zip", u"Test.EICAR-File", true};
    try {
        QCOMPARE(scan_->Dispose_Malware(info), result);
        QVERIFY(!throws);
    } catch (const KY::SystemException& e) {
        QVERIFY(throws);
        QCOMPARE(Text(e.GetMessage()),
                 QString("ScanInterface::Dispose_Malware( const __ST_MALWARE_INFO__ "
                         "&)#LoadScanSdk::Dispose(...) fails."));
        QCOMPARE(int(int32_t(e.GetErrNum())), result);
    }
    // The call is logged in all three rows, including the one that throws, so the adapter was
    // reached before its result was judged.
    QCOMPARE(LastCall(*fake_, "Dispose"),
             QString("Dispose type=2 path=/x/box.zip name=Test.EICAR-File quarantine=1"));
    fake_->Reset();
    // A null path is refused before any call. The reset just above makes the empty LastCall prove
    // this.
    __ST_MALWARE_INFO__ invalid{0, nullptr, u"name", false};
    try {
        scan_->Dispose_Malware(invalid);
        QFAIL("no error");
    } catch (const KY::Error& e) {
        QCOMPARE(
            Text(e.GetMessage()),
            QString(
                "ScanInterface::Dispose_Malware(const __ST_MALWARE_INFO__ &)#Invalid Parameters."));
    }
    QVERIFY(LastCall(*fake_, "Dispose").isEmpty());
}

void ScanInterfaceTest::disposeWithoutIpc() {
    // true is sent as mode=0 and false as mode=2. Unlike Dispose_Malware, a nonzero result (13
    // below) throws here.
    QCOMPARE(scan_->Dispose_Malware_NoIPC(u"/a", u"n", true), 0);
    QCOMPARE(LastCall(*fake_, "QuarantineFile"), QString("QuarantineFile path=/a name=n mode=0"));
    QCOMPARE(scan_->Dispose_Malware_NoIPC(u"/a", u"n", false), 0);
    QCOMPARE(LastCall(*fake_, "QuarantineFile"), QString("QuarantineFile path=/a name=n mode=2"));
    try {
        scan_->Dispose_Malware_NoIPC(nullptr, u"n", true);
        QFAIL("no error");
    } catch (const KY::Error& e) {
        QCOMPARE(Text(e.GetMessage()),
                 QString("ScanInterface::Dispose_Malware_NoIPC(...)#Invalid Parameters."));
    }
    fake_->SetResult("QuarantineFile", 13);
    try {
        scan_->Dispose_Malware_NoIPC(u"/a", u"n", true);
        QFAIL("no error");
    } catch (const KY::SystemException& e) {
        QCOMPARE(Text(e.GetMessage()), QString("ScanInterface::Dispose_Malware_NoIPC(...)#"
                                               "GetAdapterInterface::QuarantineFile(...) fails."));
        QCOMPARE(e.GetErrNum(), 13u);
    }
}

// "-" in path or name stands for a null pointer. forced is "Call=value". error is "" for no throw,
// "E" for a KY::Error from the argument checks, and "S" for a KY::SystemException.
void ScanInterfaceTest::trustFile_data() {
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("path");  // "-" null
    QTest::addColumn<QString>("name");  // "-" null
    QTest::addColumn<QString>("forced");
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("error");  // "" none, "E" or "S"
    // -3 (already trusted) counts as success when adding, but -11 does not. Action 2 tolerates a
    // file that is not trusted, while action 3 throws S.
    QTest::newRow("add") << 1 << "/t"
                         << "n"
                         << ""
                         << "AddTrust path=/t value=1 name=n"
                         << "";
    QTest::newRow("add, already trusted") << 1 << "/t"
                                          << "n"
                                          << "AddTrust=-3"
                                          << "AddTrust"
                                          << "";
    QTest::newRow("add fails") << 1 << "/t"
                               << "n"
                               << "AddTrust=-1"
                               << "AddTrust"
                               << "S";
    QTest::newRow("remove, not trusted") << 2 << "/t"
                                         << "n"
                                         << ""
                                         << "RemoveTrust path=/t"
                                         << "";
    QTest::newRow("other remove, not trusted") << 3 << "/t"
                                               << "n"
                                               << ""
                                               << "RemoveTrust path=/t"
                                               << "S";
    QTest::newRow("add -11 is no success") << 1 << "/t"
                                           << "n"
                                           << "AddTrust=-11"
                                           << "AddTrust"
                                           << "S";
    // A null name throws S without any Trust call reaching the adapter, whereas a null path alone
    // or a 260-unit path throws E.
    QTest::newRow("no path, no name") << 1 << "-"
                                      << "-"
                                      << ""
                                      << ""
                                      << "S";
    QTest::newRow("no path") << 1 << "-"
                             << "n"
                             << ""
                             << ""
                             << "E";
    QTest::newRow("no name") << 1 << "/t"
                             << "-"
                             << ""
                             << ""
                             << "S";
    QTest::newRow("path too long") << 1 << QString(260, 'p') << "n"
                                   << ""
                                   << ""
                                   << "E";
}

void ScanInterfaceTest::trustFile() {
    QFETCH(int, action);
    QFETCH(QString, path);
    QFETCH(QString, name);
    QFETCH(QString, forced);
    QFETCH(QString, call);
    QFETCH(QString, error);
    if (!forced.isEmpty()) {
        // The text before '=' names the call to force, and the text after it is the result, as in
        // "AddTrust=-3".
        fake_->SetResult(forced.section('=', 0, 0).toLatin1().constData(),
                         forced.section('=', 1).toInt());
    }
    // p and n must outlive info, which holds only their c_str() pointers.
    AString p = KY::FromUtf8(path.toStdString()), n = KY::FromUtf8(name.toStdString());
    __ST_TRUST_INFO__ info{action, path == "-" ? nullptr : p.c_str(),
                           name == "-" ? nullptr : n.c_str(), 1, 1700000000};
    QString thrown;
    try {
        QCOMPARE(scan_->Trust_File(info), 0);
    } catch (const KY::SystemException& e) {
        thrown = "S";
        QCOMPARE(Text(e.GetMessage()), QString("ScanInterface::Trust_File(const __ST_TRUST_INFO__ "
                                               "&)#LoadScanSdk::TrustFile(*) fails."));
    } catch (const KY::Error& e) {
        thrown = "E";
        QVERIFY(Text(e.GetMessage())
                    .startsWith("ScanInterface::Trust_File(const __ST_TRUST_INFO__ &)#"));
    }
    QCOMPARE(thrown, error);
    QString log = QString::fromStdString(fake_->CallLog());
    // "Trust" covers both AddTrust and RemoveTrust, so an empty call column means neither was
    // logged.
    if (call.isEmpty()) {
        QVERIFY2(!log.contains("Trust"), qPrintable(log));
    } else {
        QVERIFY2(log.contains(call), qPrintable(log));
    }
}

void ScanInterfaceTest::trustList() {
    std::u16string longest(300, u'z');
    fake_->AddTrustRecord(u"/file", u"n1", 1, 1);
    fake_->AddTrustRecord(u"/folder", u"n2", 2, 0);
    fake_->AddTrustRecord(longest.c_str(), u"n3", 5, 2);
    struct Got {
        QList<ST_TRUST_FILE_INFO> infos;
    } got;
    // Returning 1 asks for the next record, so all three are delivered.
    auto handler = [](const ST_TRUST_FILE_INFO* info, void* ctx) {
        static_cast<Got*>(ctx)->infos << *info;
        return 1;
    };
    QCOMPARE(scan_->Get_Trust_File_List(handler, &got), 0);
    QCOMPARE(got.infos.size(), 3);
    QCOMPARE(Text(got.infos[0].szFilePath), QString("/file"));
    QCOMPARE(Text(got.infos[0].szName), QString("n1"));
    QCOMPARE(got.infos[0].nType, 1u);
    QVERIFY(got.infos[0].bFlag);
    QCOMPARE(got.infos[1].nType, 2u);
    QVERIFY(!got.infos[1].bFlag);
    QCOMPARE(got.infos[2].nType, 0u);  // a type this program does not know
    QVERIFY(!got.infos[2].bFlag);      // only 1 is "set"
    // The 300-unit path comes back cut to 259 characters.
    QCOMPARE(Text(got.infos[2].szFilePath).size(), 259);
    try {
        scan_->Get_Trust_File_List(nullptr, nullptr);
        QFAIL("no error");
    } catch (const KY::Error& e) {
        QCOMPARE(Text(e.GetMessage()),
                 QString("ScanInterface::Get_Trust_File_List(...)#Invalid parameters."));
    }
    // Is_Trust_File answers from the fake's records: "/file" was added above, "/other" never was.
    QCOMPARE(scan_->Is_Trust_File(u"/file"), true);
    QCOMPARE(scan_->Is_Trust_File(u"/other"), false);
}

void ScanInterfaceTest::quarantineList() {
    std::u16string longPath = u"/" + std::u16string(299, u'q');
    fake_->AddQuarantineRecord(u"/orig/a", u"Test.A", u"id-a", 1700000001, 68);
    fake_->AddQuarantineRecord(longPath.c_str(), u"Test.B", u"id-b", 1700000002, 1000);
    fake_->AddQuarantineRecord(u"/orig/c", u"Test.C", u"id-c", 1700000003, 5);
    struct Got {
        QList<ST_QUARANTINE_FILE_INFO> infos;
        int stopAt = 2;
    } got;
    // With stopAt 2, the first record returns 1 (size 1 < 2) and the second returns 0. The listing
    // ends there, the third record is never delivered, and the fake logs "ReadQuarantine stopped".
    auto handler = [](const ST_QUARANTINE_FILE_INFO* info, void* ctx) {
        auto* g = static_cast<Got*>(ctx);
        g->infos << *info;
        return g->infos.size() < g->stopAt ? 1 : 0;  // anything but true ends the listing
    };
    // Stopping early is not an error; the call still returns 0.
    QCOMPARE(scan_->Get_Quarantine_Info_List(handler, &got), 0);
    QCOMPARE(got.infos.size(), 2);
    QVERIFY(fake_->CallLog().find("ReadQuarantine stopped") != std::string::npos);
    QCOMPARE(Text(got.infos[0].szFilePath), QString("/orig/a"));
    QCOMPARE(Text(got.infos[0].szItemId), QString("id-a"));
    QCOMPARE(Text(got.infos[0].szVirusName), QString("Test.A"));
    // Time and size come back as 64-bit values, equal to what AddQuarantineRecord was given.
    QCOMPARE(got.infos[0].nTime, int64_t(1700000001));
    QCOMPARE(got.infos[0].nSize, int64_t(68));
    QCOMPARE(Text(got.infos[1].szFilePath).size(), 259);  // kept inside its field
    // The member object's own answers.
    ScanInterface::ReadOneVirFileCallBack bare;
    // A default-constructed callback object answers 1 for a null record and 0 for a zeroed one.
    QCOMPARE(bare.ReadOneVirFile(nullptr), 1);
    QuarantineRecord r{};
    QCOMPARE(bare.ReadOneVirFile(&r), 0);
    try {
        scan_->Get_Quarantine_Info_List(nullptr, nullptr);
        QFAIL("no error");
    } catch (const KY::Error& e) {
        QCOMPARE(Text(e.GetMessage()),
                 QString("ScanInterface::Get_Quarantine_Info_List(...)#Invalid parameters."));
    }
}

// The quarantine path is sent through SetSetting with the id and zero-filled block shown in the
// log. The trust and log paths each have their own adapter call.
void ScanInterfaceTest::configPaths() {
    QCOMPARE(scan_->Set_Quarantine_Config_Path(u"/q/dir"), 0);
    QCOMPARE(LastCall(*fake_, "SetSetting"),
             QString("SetSetting id=10000 value=/q/dir zero-filled=1"));
    QCOMPARE(scan_->Set_Trust_Config_Path(u"/t.list"), 0);
    QCOMPARE(LastCall(*fake_, "SetTrustPath"), QString("SetTrustPath path=/t.list"));
    QCOMPARE(scan_->Set_Log_Config_Path(u"/log.jsonl"), 0);
    QCOMPARE(LastCall(*fake_, "SetReadLogPath"), QString("SetReadLogPath path=/log.jsonl"));
    std::u16string tooLong(260, u'q');
    // Pairs a call with its exact expected message, so that one loop checks every case. Messages
    // are compared verbatim, case included.
    struct Case {
        std::function<void()> run;
        QString message;
    };
    // Null and 260-unit paths are refused before any adapter call. The log path is checked here
    // for null only.
    QList<Case> errors = {
        {[&] { scan_->Set_Quarantine_Config_Path(nullptr); },
         "ScanInterface::Set_Quarantine_Config_Path(...)#Invalid parameters."},
        {[&] { scan_->Set_Quarantine_Config_Path(tooLong.c_str()); },
         "ScanInterface::Set_Quarantine_Config_Path(...)#Path too long."},
        {[&] { scan_->Set_Trust_Config_Path(nullptr); },
         "ScanInterface::Set_Trust_Config_Path(...)#Invalid Parameters."},
        {[&] { scan_->Set_Trust_Config_Path(tooLong.c_str()); },
         "ScanInterface::Set_Trust_Config_Path(...)#Path too long."},
        {[&] { scan_->Set_Log_Config_Path(nullptr); },
         "ScanInterface::Set_Log_Config_Path(...)#Invalid parameters."},
    };
    for (const Case& c : errors) {
        try {
            c.run();
            QFAIL(qPrintable("no error: " + c.message));
        } catch (const KY::Error& e) {
            QCOMPARE(Text(e.GetMessage()), c.message);
        }
    }
    // All three are forced at once, since each case below calls a different setter.
    fake_->SetResult("SetSetting", -1);
    fake_->SetResult("SetTrustPath", -1);
    fake_->SetResult("SetReadLogPath", -1);
    QList<Case> failures = {
        {[&] { scan_->Set_Quarantine_Config_Path(u"/q"); },
         "ScanInterface::Set_Quarantine_Config_Path(...)#LoadScanSdk::GetAdapterInterface::"
         "SetSetting(...) fails."},
        {[&] { scan_->Set_Trust_Config_Path(u"/t"); },
         "ScanInterface::Set_Trust_Config_Path(...)#SetTrustPath fails."},
        {[&] { scan_->Set_Log_Config_Path(u"/l"); },
         "ScanInterface::Set_Log_Config_Path(...)#LoadScanSdk::GetAdapterInterface::SetReadLogPath("
         "...) fails."},
    };
    for (const Case& c : failures) {
        try {
            c.run();
            QFAIL(qPrintable("no error: " + c.message));
        } catch (const KY::SystemException& e) {
            QCOMPARE(Text(e.GetMessage()), c.message);
        }
    }
}

// The fake returns this JSON as the class names. type selects which top-level member is read: 0,
// 1, 3, 4 and 2 each use the key of their own row, so a member under another type's key yields
// nothing, and any other type (9) uses the empty key.
void ScanInterfaceTest::scanItems_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<uint>("type");
    QTest::addColumn<QString>("expected");  // "Class:a,b;Class2:c"
    QTest::newRow("one class, two items")
        << R"({"一键云查杀":[{"System":"Memory;Boot"}]})" << 0u << "System:Memory,Boot";
    // Item lists are split on ';' and empty pieces are dropped. Array elements that are not
    // objects, and values that are not strings, are skipped.
    QTest::newRow("empty pieces dropped")
        << R"({"全盘扫描":[{"Disk":";a;;b;"}]})" << 1u << "Disk:a,b";
    QTest::newRow("member missing") << R"({"一键云查杀":[{"System":"x"}]})" << 2u << "";
    QTest::newRow("member not an array") << R"({"宏病毒查杀":{"A":"x"}})" << 3u << "";
    QTest::newRow("other elements skipped")
        << R"({"遗留威胁扫描":[1,"s",{"A":"x","B":2,"C":"y;z"}]})" << 4u << "A:x;C:y,z";
    QTest::newRow("several objects")
        << R"({"自定义扫描":[{"A":"1"},{"B":"2"}]})" << 2u << "A:1;B:2";
    QTest::newRow("other kinds use the empty key") << R"({"":[{"E":"e"}]})" << 9u << "E:e";
    QTest::newRow("root not an object") << R"([1,2])" << 0u << "";
}

// The result is flattened as "Class:a,b;Class2:c" so that a whole row compares as one string.
void ScanInterfaceTest::scanItems() {
    QFETCH(QString, json);
    QFETCH(uint, type);
    QFETCH(QString, expected);
    std::u16string wide = json.toStdU16String();
    fake_->SetClassNames(wide.c_str());
    // The mask must reach the adapter, logged as mask=37 with capacity 4096. It is put back to
    // KY_CLASS_MASK_ALL afterwards so later tests see the full mask.
    scan_->Set_Scan_Class_Mask(37);
    std::vector<ScanItem> items;
    scan_->Get_Scan_Item(type, items);
    scan_->Set_Scan_Class_Mask(KY_CLASS_MASK_ALL);
    QStringList parts;
    for (const ScanItem& item : items) {
        QStringList names;
        for (const AString& n : item.items) {
            names << Text(n.c_str());
        }
        parts << Text(item.className.c_str()) + ":" + names.join(',');
    }
    QCOMPARE(parts.join(';'), expected);
    QCOMPARE(LastCall(*fake_, "GetOneKeyClassName"),
             QString("GetOneKeyClassName capacity=4096 mask=37"));
}

void ScanInterfaceTest::records() {
    ScanLogDetail d;
    // copy_n copies no terminator, so zeroing the whole struct first is what ends each string
    // after its characters.
    std::memset(&d, 0, sizeof d);
    d.nScanStartTime = 1700000000;
    d.iHandleType = 20;
    d.iHandleRes = 3;
    d.nScanType = 1;
    std::copy_n(u"/a/b", 4, d.szFilePath);
    std::copy_n(u"Test.X", 6, d.szVirusName);
    scan_->Set_Log_Detail_Info(&d);
    QCOMPARE(
        LastCall(*fake_, "SetLogDetailInfo"),
        QString("SetLogDetailInfo path=/a/b name=Test.X type=20 res=3 scan=1 start=1700000000"));
    // In the log these values appear as files=12 threats=3 dealt=2 duration=45 start=1700000000
    // type=7.
    ScanSummary s{12, 3, 2, 45, 1700000000, 1700000045, 7};
    scan_->Set_Scan_Finished(true, &s);
    // The end time does not travel; the padding is zero.
    QCOMPARE(LastCall(*fake_, "SetScanFinished"),
             QString("SetScanFinished finished=1 files=12 threats=3 dealt=2 duration=45 "
                     "start=1700000000 type=7 pads=0,0"));
    // Results are not examined.
    fake_->SetResult("SetScanFinished", -1);
    fake_->SetResult("SetLogDetailInfo", -1);
    // The row passes only if these calls return without throwing, even though both adapter calls
    // were forced to fail.
    scan_->Set_Scan_Finished(false, &s);
    scan_->Set_Log_Detail_Info(&d);
}

void ScanInterfaceTest::smallQueries() {
    // With the fake's default result the IPC is ready, and a forced 1 makes it not ready.
    QVERIFY(scan_->Is_Ipc_Ready());
    fake_->SetResult("GetIpcState", 1);
    QVERIFY(!scan_->Is_Ipc_Ready());
    fake_->SetResult("GetEngineStatus", 42);
    // The engine status is returned as the adapter gave it, and its argument is logged unchanged.
    QCOMPARE(scan_->Get_Engine_Status(1), 42);
    QCOMPARE(LastCall(*fake_, "GetEngineStatus"), QString("GetEngineStatus 1"));
    QCOMPARE(scan_->Get_Reserved_Zero(), 0u);
    QCOMPARE(scan_->Get_Reserved_One(), 1u);
    // No export in the fake fills the release hook, so HasRelease is false.
    QVERIFY(!scan_->Sdk().HasRelease());
    scan_->Release();  // no export fills it: nothing happens
}

void ScanInterfaceTest::scriptedScan() {
    // Before the 300 ms sleep, the script delivers a state report, a clean file and a threat. The
    // second file and the end come after it.
    fake_->SetScript(
        "state 0\n"
        "file 1 1 100 1 /usr/bin/bash\n"
        "threat 2 3 500 2 0 Test.EICAR-File Test /home/u/Downloads/x.com\n"
        "sleep 300\n"
        "file 2 3 900 3 /home/u/Downloads/y\n"
        "end 999\n");
    scan_->Set_Scan_Result_Callback(&cb_);
    QCOMPARE(scan_->Quick_Scan(), 0);
    QTest::qWait(100);
    // The pause lands inside the script's sleep, 100 ms after the start.
    QCOMPARE(scan_->Pause_Scan(), 0);
    QTest::qWait(400);
    {
        QMutexLocker lock(&reports_.mutex);
        // Only the three reports before the sleep have arrived; the rest wait for Resume_Scan.
        QCOMPARE(reports_.lines.size(), 3);  // held while paused
    }
    QCOMPARE(scan_->Resume_Scan(), 0);
    QVERIFY(fake_->WaitIdle(5000));
    QMutexLocker lock(&reports_.mutex);
    // The threat line reaches the callback as module 2/3, progress 500 and file state 3. The clean
    // files report state 0.
    QCOMPARE(reports_.lines, (QList<QString>{"0 0 0/0 0 ", "1 100 1/1 0 /usr/bin/bash",
                                             "1 500 2/3 3 /home/u/Downloads/x.com",
                                             "1 900 2/3 0 /home/u/Downloads/y", "2 999 0/0 0 "}));
}

// The tests need no GUI, only an event loop for QTest::qWait.
QTEST_GUILESS_MAIN(ScanInterfaceTest)
#include "test_scan_interface.moc"
