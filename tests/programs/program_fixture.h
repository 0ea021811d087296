// A temporary program directory for the product programs' models: the real scan
// adapter of the build over a data folder of the test's own, without an engine unless
// one is asked for.
#pragma once

#include <sys/stat.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QTemporaryDir>

#include <memory>
#include <string>

#include "programs/common/program_core.h"
#include "tests/product/scan_adapter/adapter_harness.h"
#include "tests/product/scan_adapter/eicar.h"

namespace kytest {

class ProgramFixture {
public:
    // The adapter reads these once, when first loaded: call before any model loads it.
    explicit ProgramFixture(bool engine = false) {
        root = dir.path().toStdString();
        data = root + "/data";
        mkdir(data.c_str(), 0700);
        qputenv("KY_DATA_DIR", QByteArray::fromStdString(data));
        qputenv("KY_SIGNATURES_DIR", QByteArray::fromStdString(BuildDir() + "/bin/signatures"));
        qputenv("KY_SYSLOG_SOCKET", QByteArray::fromStdString(root + "/no-log.sock"));
        if (engine) {
            qunsetenv("KY_CLAMD_SOCKET");
            reaper = std::make_unique<EngineReaper>(data);
        } else {
            qputenv("KY_CLAMD_SOCKET", QByteArray::fromStdString(root + "/no-engine.sock"));
        }
        adapter = std::make_unique<kyprog::AdapterAccess>(AdapterPath());
    }

    static std::string AdapterPath() { return BuildDir() + "/bin/ScanDispatchAdapter.so"; }
    std::string StorePath() const { return data + "/product.db"; }

    // Writes a file and quarantines it through the adapter; its item id ("" on failure).
    std::string Quarantine(const std::string& path, const std::string& content,
                           const char16_t* threat = u"Test.EICAR-File") {
        if (!WriteFile(path, content) || !adapter->Load(nullptr)) {
            return {};
        }
        IAdapterInterface* a = adapter->Interface();
        std::u16string wide = ToWide(path);
        if (a->vtbl->QuarantineFile(a, wide.c_str(), threat, KY_QUARANTINE_MOVE) != 0) {
            return {};
        }
        std::string id;
        struct Last final : IReadOneVirFileCallBack {
            std::string path, id;
            int32_t ReadOneVirFile(const QuarantineRecord* r) override {
                if (kyprog::Narrow(r->pFilePath) == path) {
                    id = kyprog::Narrow(r->pItemId);
                }
                return 0;
            }
        } last;
        last.path = path;
        a->vtbl->ReadQuarantine(a, &last);
        return last.id;
    }

    static std::string Sha256(const std::string& bytes) {
        return QCryptographicHash::hash(QByteArray::fromStdString(bytes),
                                        QCryptographicHash::Sha256)
            .toHex()
            .toStdString();
    }

    QTemporaryDir dir;
    std::string root, data;
    std::unique_ptr<EngineReaper> reaper;
    std::unique_ptr<kyprog::AdapterAccess> adapter;
};

}  // namespace kytest
