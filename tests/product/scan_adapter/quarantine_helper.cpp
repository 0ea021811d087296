// A separate process for the crash tests: loads the adapter, does one quarantine
// operation (it may be killed half-way by a fault point) and prints what it sees;
// and a second process scanning beside the tests' own.
//   scan_adapter_helper LIB quarantine PATH   exit status: the result (13 failure)
//   scan_adapter_helper LIB restore ID        exit status: 0, or 100 + |result|
//   scan_adapter_helper LIB list              one line per item: id TAB sha256 TAB path
//   scan_adapter_helper LIB record PATH       a threat record, not dealt with: the result
//   scan_adapter_helper LIB scan-held PATH    scans PATH, pausing after the first files
//                                             ("scanning" printed) until its input closes;
//                                             exit status 0 when the scan ended whole
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/product/scan_adapter/adapter_harness.h"

namespace {

class Lister : public IReadOneVirFileCallBack {
public:
    int32_t ReadOneVirFile(const QuarantineRecord* r) override {
        std::printf("%s\t%s\t%s\n", kytest::ToBytes(r->pItemId).c_str(),
                    kytest::ToBytes(r->pSha256).c_str(), kytest::ToBytes(r->pFilePath).c_str());
        return 0;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return 64;
    }
    kytest::AdapterLib lib;
    if (!lib.Load(argv[1])) {
        std::fprintf(stderr, "%s\n", lib.error.c_str());
        return 65;
    }
    std::string op = argv[2];
    IAdapterInterface* a = lib.iface;
    int rc = 64;
    if (op == "quarantine" && argc > 3) {
        std::u16string path = kytest::ToWide(argv[3]);
        rc = a->vtbl->QuarantineFile(a, path.c_str(), u"Test.Sample", KY_QUARANTINE_MOVE);
    } else if (op == "restore" && argc > 3) {
        std::u16string id = kytest::ToWide(argv[3]);
        int32_t r = a->vtbl->RestoreQuarantine(a, id.c_str());
        rc = r == 0 ? 0 : 100 + (r < 0 ? -r : r);
    } else if (op == "record" && argc > 3) {
        ScanLogDetail d{};
        d.nFlag = 1;
        kytest::CopyPath(d.szFilePath, 520, argv[3]);
        kytest::CopyPath(d.szVirusName, 50, "Test.Sample");
        rc = lib.SetLogDetailInfo(&d);
    } else if (op == "scan-held" && argc > 3) {
        kytest::ScanRecorder rec;
        std::vector<char16_t> block = kytest::PathBlock({argv[3]});
        rc = lib.FileScan(block.data(), 1, &rec.callback, KY_FILE_SCAN_STANDARD_MODE);
        if (rc == 0 && rec.WaitFiles(1, 120000) && lib.ScanControl(KY_SCAN_PAUSE) == 0) {
            std::printf("scanning\n");
            std::fflush(stdout);
            while (std::getchar() != EOF) {
            }
            lib.ScanControl(KY_SCAN_RESUME);
            rc = rec.WaitEnd(120000) && rec.Reports().back().progress == KY_SCAN_PROGRESS_DONE ? 0
                                                                                               : 1;
        } else {
            rc = 66;
        }
    } else if (op == "list") {
        Lister lister;
        rc = a->vtbl->ReadQuarantine(a, &lister);
    }
    std::fflush(stdout);
    lib.Unload();
    return rc;
}
