// The 22 exports of ScanDispatchAdapter.so and the adapter interface object. Nothing
// thrown inside crosses this boundary.
#include <cstring>
#include <string>
#include <vector>

#include "foundation/string_util.h"
#include "product/scan_adapter/adapter.h"
#include "product/scan_adapter/diag.h"
#include "product/scan_adapter/text.h"
#include "sdk/scan_dispatch_adapter.h"

using kyscan::Adapter;

// C linkage and default visibility, so each export keeps its plain name and stays visible even
// when the library is built with hidden symbols.
#define KY_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Returns f's own result; any exception becomes one Diag error line and KY_ERR_FAILED, so nothing
// unwinds into the C caller.
template <typename F>
int32_t Guard(F&& f) {
    try {
        return f();
    } catch (const std::exception& e) {
        kyscan::Diag(kyscan::Severity::Error, std::string("adapter call failed: ") + e.what());
    } catch (...) {
        kyscan::Diag(kyscan::Severity::Error, "adapter call failed");
    }
    return KY_ERR_FAILED;
}

// Converts the caller's char16_t text to the escaped UTF-8 form the Adapter works in; TextOut
// turns that form back with FromUtf8Escaped.
std::string Path8(const char16_t* path) {
    return KY::ToUtf8Escaped(KY::FromWide(path));
}

// A null buffer or zero capacity is refused before copying; text that CopyToBuffer cannot fit
// gives KY_ERR_TOO_LONG instead of a cut value.
int32_t TextOut(const std::string& text, char16_t* buffer, uint32_t capacity) {
    if (buffer == nullptr || capacity == 0) {
        return KY_ERR_FAILED;
    }
    return KY::CopyToBuffer(buffer, capacity, KY::FromUtf8Escaped(text)) ? 0 : KY_ERR_TOO_LONG;
}

// ---- the interface object ----

int32_t IfGetVersion(IAdapterInterface*) {
    // The interface object ignores its own pointer in every entry: all state lives in the Adapter
    // singleton.
    return KY_ADAPTER_INTERFACE_VERSION;
}

int32_t IfAddTrust(IAdapterInterface*, const char16_t* path, int32_t value, const char16_t* name) {
    return Guard([&] { return Adapter::Instance().AddTrust(Path8(path), value, Path8(name)); });
}

int32_t IfRemoveTrust(IAdapterInterface*, const char16_t* path) {
    return Guard([&] { return Adapter::Instance().RemoveTrust(Path8(path)); });
}

int32_t IfIsTrusted(IAdapterInterface*, const char16_t* path) {
    return Guard([&] { return Adapter::Instance().IsTrusted(Path8(path)); });
}

int32_t IfEnumTrust(IAdapterInterface*, PFN_TRUST_RECORD_HANDLER handler, void* context) {
    return Guard([&] { return Adapter::Instance().EnumTrust(handler, context); });
}

// A null path is refused here, before Guard, so Path8 is never given null for this setting.
int32_t IfSetTrustPath(IAdapterInterface*, const char16_t* path) {
    if (path == nullptr) {
        return KY_ERR_FAILED;
    }
    return Guard(
        [&] { return Adapter::Instance().SetSetting(KY_ADAPTER_SETTING_TRUST_PATH, Path8(path)); });
}

// Only the two known modes get through; the mode becomes the Adapter's bool (move versus remove),
// with dispose type 0.
int32_t IfQuarantineFile(IAdapterInterface*, const char16_t* path, const char16_t* name,
                         int32_t mode) {
    if (path == nullptr || (mode != KY_QUARANTINE_MOVE && mode != KY_QUARANTINE_REMOVE)) {
        return KY_ERR_FAILED;
    }
    return Guard([&] {
        return Adapter::Instance().Dispose(0, Path8(path), Path8(name), mode == KY_QUARANTINE_MOVE);
    });
}

int32_t IfRestoreQuarantine(IAdapterInterface*, const char16_t* id) {
    return Guard([&] { return Adapter::Instance().RestoreQuarantine(Path8(id)); });
}

int32_t IfDeleteQuarantine(IAdapterInterface*, const char16_t* id) {
    return Guard([&] { return Adapter::Instance().DeleteQuarantine(Path8(id)); });
}

// A setting the Adapter does not know reads as an empty string with 0, not as an error; for
// example an unset id yields "" and success.
int32_t IfGetSetting(IAdapterInterface*, uint32_t id, char16_t* buffer, uint32_t capacity) {
    return Guard([&] {
        std::string value;
        int32_t rc = Adapter::Instance().GetSetting(id, &value);
        if (rc == KY_ERR_NOT_FOUND) {
            value.clear();
            rc = 0;
        }
        return rc != 0 ? rc : TextOut(value, buffer, capacity);
    });
}

int32_t IfGetSignatureVersion(IAdapterInterface*, char16_t* buffer, uint32_t capacity) {
    return Guard([&] { return TextOut(Adapter::Instance().SignatureVersion(), buffer, capacity); });
}

int32_t IfReadQuarantine(IAdapterInterface*, IReadOneVirFileCallBack* callback) {
    return Guard([&] { return Adapter::Instance().ReadQuarantine(callback); });
}

// The setting arrives by value; its szValue is read as a field of at most 260 units, so the
// conversion stays within the struct.
int32_t IfSetSetting(IAdapterInterface*, AdapterSetting setting) {
    return Guard([&] {
        return Adapter::Instance().SetSetting(
            setting.nId, KY::ToUtf8Escaped(KY::FromField(setting.szValue, 260)));
    });
}

int32_t IfSetReadLogPath(IAdapterInterface*, const char16_t* path) {
    if (path == nullptr) {
        return KY_ERR_FAILED;
    }
    return Guard(
        [&] { return Adapter::Instance().SetSetting(KY_ADAPTER_SETTING_LOG_PATH, Path8(path)); });
}

// An empty target is refused as well as a null one, before the Adapter is reached.
int32_t IfRestoreQuarantineTo(IAdapterInterface*, const char16_t* id, const char16_t* target) {
    if (id == nullptr || target == nullptr || *target == 0) {
        return KY_ERR_FAILED;
    }
    return Guard([&] { return Adapter::Instance().RestoreQuarantine(Path8(id), Path8(target)); });
}

// The version is written out only when the reload returned 0; otherwise the Adapter's code is
// returned and the buffer is left untouched.
int32_t IfReloadSignatures(IAdapterInterface*, char16_t* buffer, uint32_t capacity) {
    return Guard([&] {
        std::string version;
        int32_t rc = Adapter::Instance().ReloadSignatures(&version);
        return rc != 0 ? rc : TextOut(version, buffer, capacity);
    });
}

// Positional initialisation: the order must match the fields of IAdapterInterfaceVtbl, or callers
// reach the wrong function.
const IAdapterInterfaceVtbl g_vtbl = {
    IfGetVersion,       IfAddTrust,       IfRemoveTrust,         IfIsTrusted,
    IfEnumTrust,        IfSetTrustPath,   IfQuarantineFile,      IfRestoreQuarantine,
    IfDeleteQuarantine, IfGetSetting,     IfGetSignatureVersion, IfReadQuarantine,
    IfSetSetting,       IfSetReadLogPath, IfRestoreQuarantineTo, IfReloadSignatures,
};
// The single interface object: DllGetClassObjectFun hands out its address and ReleaseObject
// accepts only that address.
IAdapterInterface g_interface = {&g_vtbl};

// Stops the adapter's threads before the library goes away.
struct Unloader {
    // Runs during static destruction, when the library is unloaded or the process exits, so the
    // adapter's threads stop before its code goes away.
    ~Unloader() { Adapter::Shutdown(); }
} g_unloader;

}  // namespace

// Goes through IfGetSetting, so an unknown id here also yields an empty string and 0.
KY_EXPORT int32_t GetProfileData(uint32_t id, char16_t* buffer, uint32_t capacity) {
    return IfGetSetting(&g_interface, id, buffer, capacity);
}

KY_EXPORT int32_t SetProfileData(uint32_t id, const char16_t* value) {
    return Guard([&] { return Adapter::Instance().SetSetting(id, Path8(value)); });
}

KY_EXPORT int32_t GetDefenseData(char16_t* buffer, uint32_t capacity) {
    return Guard([&] { return TextOut(Adapter::Instance().StatusJson(), buffer, capacity); });
}

KY_EXPORT int32_t OneKeyScan(PSCAN_CALLBACK_STRUCT callback, uint32_t classMask) {
    return Guard([&] { return Adapter::Instance().StartQuick(callback, classMask); });
}

KY_EXPORT int32_t ScanUntreated(PSCAN_CALLBACK_STRUCT callback) {
    return Guard([&] { return Adapter::Instance().StartLeftOver(callback); });
}

KY_EXPORT int32_t AllFixDiskScan(PSCAN_CALLBACK_STRUCT callback) {
    return Guard([&] { return Adapter::Instance().StartFull(callback, false); });
}

KY_EXPORT int32_t AllFixDiskScanDoc(PSCAN_CALLBACK_STRUCT callback) {
    return Guard([&] { return Adapter::Instance().StartFull(callback, true); });
}

// pathBlock holds count fixed slots of KY_SCAN_PATH_SLOT units, so path i starts at
// i*KY_SCAN_PATH_SLOT; for count 3 the slots start at 0, SLOT and 2*SLOT. A null block with count
// 0 passes and gives an empty list.
KY_EXPORT int32_t FileScan(const char16_t* pathBlock, uint32_t count,
                           PSCAN_CALLBACK_STRUCT callback, uint32_t options) {
    if (pathBlock == nullptr && count > 0) {
        return KY_ERR_FAILED;
    }
    return Guard([&] {
        std::vector<std::string> paths;
        for (uint32_t i = 0; i < count; ++i) {
            // The size_t cast keeps the offset product from wrapping in 32 bits.
            paths.push_back(KY::ToUtf8Escaped(KY::FromField(
                pathBlock + static_cast<std::size_t>(i) * KY_SCAN_PATH_SLOT, KY_SCAN_PATH_SLOT)));
        }
        return Adapter::Instance().StartCustom(callback, paths, options);
    });
}

KY_EXPORT int32_t ScanControl(uint32_t action) {
    return Guard([&] { return Adapter::Instance().Control(action); });
}

KY_EXPORT int32_t GetEngineStatus(uint32_t query) {
    return Guard([&] { return Adapter::Instance().EngineStatus(query); });
}

KY_EXPORT int32_t GetIpcState() {
    return Guard([&] { return Adapter::Instance().IpcState(); });
}

KY_EXPORT int32_t GetClassDesc(uint32_t classMask, char16_t* buffer, uint32_t capacity) {
    return Guard(
        [&] { return TextOut(Adapter::Instance().ClassDescription(classMask), buffer, capacity); });
}

KY_EXPORT int32_t Dispose(int32_t disposeType, const char16_t* path, const char16_t* name,
                          bool quarantine) {
    if (path == nullptr) {
        return KY_ERR_FAILED;
    }
    return Guard([&] {
        return Adapter::Instance().Dispose(disposeType, Path8(path), Path8(name), quarantine);
    });
}

KY_EXPORT int32_t TrustFile(int32_t action, const char16_t* path, const char16_t* name,
                            int32_t value) {
    if (path == nullptr) {
        return KY_ERR_FAILED;
    }
    // Action 1 adds trust; any other action value removes it.
    return action == 1 ? IfAddTrust(&g_interface, path, value, name)
                       : IfRemoveTrust(&g_interface, path);
}

KY_EXPORT int32_t ISetCloudParam(const char16_t* /*param*/) {
    // This build has no cloud look-up: every verdict comes from the local engine.
    return KY_ERR_FAILED;
}

KY_EXPORT int32_t SetScanMode(bool highMode) {
    return Guard([&] { return Adapter::Instance().SetScanMode(highMode); });
}

KY_EXPORT int32_t GetScanMode() {
    // The current mode as an int: 1 for high mode, 0 otherwise.
    return Guard([&] { return Adapter::Instance().HighMode() ? 1 : 0; });
}

KY_EXPORT int32_t GetOneKeyClassName(char16_t* buffer, uint32_t capacity, uint32_t classMask) {
    return Guard(
        [&] { return TextOut(Adapter::Instance().ClassNamesJson(classMask), buffer, capacity); });
}

KY_EXPORT int32_t SetLogDetailInfo(const ScanLogDetail* detail) {
    if (detail == nullptr) {
        return KY_ERR_FAILED;
    }
    return Guard([&] { return Adapter::Instance().SetLogDetail(*detail); });
}

KY_EXPORT int32_t SetScanFinished(bool finished, const ScanFinishedInfo* summary) {
    if (summary == nullptr) {
        return KY_ERR_FAILED;
    }
    return Guard([&] { return Adapter::Instance().SetScanFinished(finished, *summary); });
}

// The name is read up to 64 units and must equal the interface name exactly; only then is the
// object handed out.
KY_EXPORT int32_t DllGetClassObjectFun(const char16_t* name, void** object) {
    if (name == nullptr || object == nullptr ||
        KY::FromWide(name, 64) != std::u16string(KY_ADAPTER_INTERFACE_NAME)) {
        return KY_ERR_FAILED;
    }
    return Guard([&] {
        Adapter::Instance();  // the engine starts loading now, before the first scan
        *object = &g_interface;
        return 0;
    });
}

KY_EXPORT int32_t ReleaseObject(void* object) {
    // The interface object lives as long as the library.
    return object == &g_interface ? 0 : KY_ERR_FAILED;
}
