// Test double of ScanDispatchAdapter.so: the 22 exports and the interface object,
// with no engine behind them. A scan plays a script on one callback thread; every
// call is logged; results can be forced. For the client's page tests and the
// scan wrapper's tests.
//
// Script (one command a line, "#" starts a comment):
//   state PROGRESS                                         a state message (type 0)
//   file MODULE SUB PROGRESS COUNT PATH                    a file report
//   threat MODULE SUB PROGRESS COUNT HANDLE NAME TYPE PATH a threat report (state 3)
//   skip MODULE SUB PROGRESS COUNT REASON PATH             a file not scanned (state 1)
//   sleep MS
//   end 999|9999                                           the end (added when missing)
// Pause holds the script between lines; stop ends it with 999.
// Without a script a scan reports: state 0, one file, end 999.
//
// Control by environment, read when the library loads (whole-program tests):
//   KY_FAKE_SCAN_SCRIPT=/path/script        the script file
//   KY_FAKE_SCAN_RESULTS="Dispose=13,OneKeyScan=-2"   forced results by export or
//                                           interface operation name; "Dispose:PATH" and
//                                           "AddTrust:PATH" force the result for one path
//   KY_FAKE_SCAN_CLASSNAMES=/path/file.json what GetOneKeyClassName answers
//   KY_FAKE_SCAN_IPC=1                      GetIpcState's answer (default 0, ready)
// Control from a test: the extra exports below (open the same file with dlopen:
// the code under test and the test then share one state). KY_FAKE_SCAN_ADAPTER_PATH
// names the library (set by the CMake target ky_fake_scan_adapter_control).
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <stdexcept>
#include <string>

extern "C" {
typedef void (*PFN_FakeScan_Reset)();
typedef void (*PFN_FakeScan_SetResult)(const char* name, int32_t result);
typedef void (*PFN_FakeScan_SetScript)(const char* script);
typedef void (*PFN_FakeScan_SetClassNames)(const char16_t* json);  // null: the default
typedef void (*PFN_FakeScan_AddTrustRecord)(const char16_t* path, const char16_t* name,
                                            uint32_t type, uint32_t flag);
typedef void (*PFN_FakeScan_AddQuarantineRecord)(const char16_t* path, const char16_t* name,
                                                 const char16_t* id, int64_t time, int64_t size);
// The calls so far, one line each ("FileScan count=2 paths=/a|/b"); returns the length.
typedef int32_t (*PFN_FakeScan_CallLog)(char* buffer, int32_t capacity);
// 1 when no script is playing (waits up to timeoutMs).
typedef int32_t (*PFN_FakeScan_WaitIdle)(int32_t timeoutMs);
}

class FakeScanControl {
public:
    explicit FakeScanControl(const char* path = KY_FAKE_SCAN_ADAPTER_PATH) {
        handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) {
            throw std::runtime_error(dlerror());
        }
        Get(reset_, "FakeScan_Reset");
        Get(setResult_, "FakeScan_SetResult");
        Get(setScript_, "FakeScan_SetScript");
        Get(setClassNames_, "FakeScan_SetClassNames");
        Get(addTrust_, "FakeScan_AddTrustRecord");
        Get(addQuarantine_, "FakeScan_AddQuarantineRecord");
        Get(callLog_, "FakeScan_CallLog");
        Get(waitIdle_, "FakeScan_WaitIdle");
    }
    ~FakeScanControl() { dlclose(handle_); }
    FakeScanControl(const FakeScanControl&) = delete;
    FakeScanControl& operator=(const FakeScanControl&) = delete;

    void Reset() { reset_(); }
    void SetResult(const char* name, int32_t result) { setResult_(name, result); }
    void SetScript(const std::string& script) { setScript_(script.c_str()); }
    void SetClassNames(const char16_t* json) { setClassNames_(json); }
    void AddTrustRecord(const char16_t* path, const char16_t* name, uint32_t type, uint32_t flag) {
        addTrust_(path, name, type, flag);
    }
    void AddQuarantineRecord(const char16_t* path, const char16_t* name, const char16_t* id,
                             int64_t time, int64_t size) {
        addQuarantine_(path, name, id, time, size);
    }
    std::string CallLog() {
        std::string buf(1 << 20, '\0');
        int32_t n = callLog_(&buf[0], static_cast<int32_t>(buf.size()));
        buf.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return buf;
    }
    bool WaitIdle(int32_t timeoutMs) { return waitIdle_(timeoutMs) == 1; }

private:
    template <typename T>
    void Get(T& fn, const char* name) {
        fn = reinterpret_cast<T>(dlsym(handle_, name));
        if (fn == nullptr) {
            throw std::runtime_error(std::string("missing ") + name);
        }
    }
    void* handle_;
    PFN_FakeScan_Reset reset_;
    PFN_FakeScan_SetResult setResult_;
    PFN_FakeScan_SetScript setScript_;
    PFN_FakeScan_SetClassNames setClassNames_;
    PFN_FakeScan_AddTrustRecord addTrust_;
    PFN_FakeScan_AddQuarantineRecord addQuarantine_;
    PFN_FakeScan_CallLog callLog_;
    PFN_FakeScan_WaitIdle waitIdle_;
};
