// A separate process for the crash loop: loads the adapter and, until it is killed,
// quarantines every file of a folder and restores every item again, round after
// round. It prints "ready" once the adapter is up.
//   scan_adapter_crash_looper LIB DIR   loops until killed
//   scan_adapter_crash_looper LIB       lists the quarantine: id TAB sha256 TAB path
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/product/scan_adapter/adapter_harness.h"

namespace {

class Items : public IReadOneVirFileCallBack {
public:
    std::vector<std::u16string> ids;
    bool print = false;
    int32_t ReadOneVirFile(const QuarantineRecord* r) override {
        ids.push_back(kytest::ToWide(kytest::ToBytes(r->pItemId)));
        if (print) {
            std::printf("%s\t%s\t%s\n", kytest::ToBytes(r->pItemId).c_str(),
                        kytest::ToBytes(r->pSha256).c_str(), kytest::ToBytes(r->pFilePath).c_str());
        }
        return 0;
    }
};

std::vector<std::string> FilesOf(const std::string& dir) {
    std::vector<std::string> files;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] != '.') {
                files.push_back(dir + "/" + e->d_name);
            }
        }
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return 64;
    }
    kytest::AdapterLib lib;
    if (!lib.Load(argv[1])) {
        std::fprintf(stderr, "%s\n", lib.error.c_str());
        return 65;
    }
    IAdapterInterface* a = lib.iface;
    if (argc == 2) {
        Items items;
        items.print = true;
        const int rc = a->vtbl->ReadQuarantine(a, &items);
        std::fflush(stdout);
        lib.Unload();
        return rc;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        for (const std::string& path : FilesOf(argv[2])) {
            const std::u16string wide = kytest::ToWide(path);
            a->vtbl->QuarantineFile(a, wide.c_str(), u"Test.Sample", KY_QUARANTINE_MOVE);
        }
        Items items;
        a->vtbl->ReadQuarantine(a, &items);
        for (const std::u16string& id : items.ids) {
            a->vtbl->RestoreQuarantine(a, id.c_str());
        }
    }
}
