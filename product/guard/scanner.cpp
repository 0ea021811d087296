/*
 * Drives a scan library loaded at run time. Load resolves its entry points and asks for the
 * interface object. Start packs paths into fixed-width UTF-16 slots and begins a scan with
 * OnReport as the callback. OnReport runs on the library's thread, gathering threat reports into
 * m_result under m_mutex and calling onEnd once when the end report comes. Take hands over the
 * gathered batch. m_pending counts scans begun but not yet ended, and the destructor waits for it
 * to reach zero, so reports never reach a destroyed object.
 */
#include "product/guard/scanner.h"

#include <chrono>
#include <cstring>

#include "foundation/library.h"
#include "foundation/log.h"
#include "foundation/string_util.h"
#include "product/guard/places.h"

namespace kyguard {

namespace {

// Null gives empty; other text comes back in the escaped UTF-8 form that FromUtf8Escaped turns
// back into the same UTF-16.
std::string Bytes(const char16_t* text) {
    return text == nullptr ? std::string() : KY::ToUtf8Escaped(KY::FromWide(text));
}

}  // namespace

ScanAdapter::ScanAdapter(std::string libraryPath) : m_libraryPath(std::move(libraryPath)) {
    // Reports carry this object as context, so it must outlive every scan it starts; the
    // destructor's wait serves that.
    m_callback.pfnCallback = &ScanAdapter::OnReport;
    m_callback.pContext = this;
}

ScanAdapter::~ScanAdapter() {
    Stop();
    // The stop is only asked for: the adapter's thread may still be delivering
    // reports to this object (and running onEnd) for a moment.
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_idle.wait_for(lock, std::chrono::seconds(10), [this] { return m_pending == 0; })) {
        KYLOG_WARN << "the scan did not end within 10 s of being stopped";
    }
}

// error must point to a string; it receives the reason for every false.
bool ScanAdapter::Load(std::string* error) {
    m_library = std::make_unique<KY::Library>(KY::FromUtf8(m_libraryPath).c_str());
    if (!m_library->Load()) {
        *error =
            "cannot load " + m_libraryPath + ": " + KY::ToUtf8(m_library->GetSystemErrorText());
        return false;
    }
    auto resolve = [&](const char* name, auto* slot) {
        *slot = reinterpret_cast<std::remove_pointer_t<decltype(slot)>>(m_library->Resolve(name));
        if (*slot == nullptr) {
            *error = std::string("the scan adapter lacks ") + name;
            return false;
        }
        return true;
    };
    // Stops at the first missing entry point and names it in *error.
    if (!resolve("FileScan", &m_fileScan) || !resolve("ScanControl", &m_scanControl) ||
        !resolve("GetIpcState", &m_getIpcState) || !resolve("Dispose", &m_dispose) ||
        !resolve("TrustFile", &m_trustFile) || !resolve("SetLogDetailInfo", &m_setLogDetail) ||
        !resolve("DllGetClassObjectFun", &m_getClassObject)) {
        return false;
    }
    // Asking for the interface object starts the engine (or finds the running one).
    void* object = nullptr;
    if (m_getClassObject(KY_ADAPTER_INTERFACE_NAME, &object) != 0 || object == nullptr) {
        *error = "the scan adapter gives no interface object";
        return false;
    }
    return true;
}

bool ScanAdapter::EngineReady() {
    // False before Load has resolved GetIpcState, and whenever the state is non-zero.
    return m_getIpcState != nullptr && m_getIpcState() == 0;
}

// Walks up to parent folders until the UTF-16 form fits one slot, so an overlong path scans a
// containing folder instead. It stops at "/" even if that is still too long.
std::string ScanAdapter::FittingPath(const std::string& path) {
    std::string p = path;
    while (KY::FromUtf8Escaped(p).size() > KY_SCAN_PATH_SLOT && p != "/") {
        p = ParentOf(p);
    }
    return p;
}

int32_t ScanAdapter::Start(const std::vector<std::string>& paths, std::function<void()> onEnd) {
    // Zero-filled, with one extra unit at the end, so a shorter path is followed by zeros in its
    // slot.
    std::vector<char16_t> block(paths.size() * KY_SCAN_PATH_SLOT + 1, 0);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::u16string wide = KY::FromUtf8Escaped(FittingPath(paths[i]));
        std::memcpy(block.data() + i * KY_SCAN_PATH_SLOT, wide.data(),
                    wide.size() * sizeof(char16_t));
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_result = BatchResult{};
        m_onEnd = std::move(onEnd);
        ++m_pending;
    }
    const int32_t rc =
        m_fileScan(block.data(), static_cast<uint32_t>(paths.size()), &m_callback, 0);
    if (rc != 0) {
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_pending;  // no end report comes for it
    }
    return rc;
}

// Every report updates the file count. Only threat files are recorded; other file reports are
// passed over.
void ScanAdapter::OnReport(ScanReport* report) {
    auto* self = static_cast<ScanAdapter*>(report->pContext);
    const ScanStateInfo& state = *report->pState;
    std::function<void()> onEnd;
    bool end = false;
    {
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_result.files = state.nScanFileCnt;
        if (state.nMsgType == KY_SCAN_MSG_END) {
            self->m_result.aborted = state.nScanProgress == KY_SCAN_PROGRESS_ABORTED;
            // Moved out and cleared, so onEnd runs once per scan. It runs after the lock is
            // released, so it can call Take, which takes the same mutex.
            onEnd = std::move(self->m_onEnd);
            self->m_onEnd = nullptr;
            end = true;
        } else if (state.nMsgType == KY_SCAN_MSG_FILE &&
                   report->pFile->nFileState == KY_FILE_THREAT) {
            ThreatReport t;
            t.widePath = KY::FromWide(report->pFile->pFilePath);
            t.path = KY::ToUtf8Escaped(t.widePath);
            t.name = Bytes(report->pVirus->pVirusName);
            t.type = Bytes(report->pVirus->pVirusType);
            t.sha256 = Bytes(report->pVirus->pThreatId);
            t.handleType = report->pVirus->iHandleType;
            t.fileKind = report->pFile->nFileKind;
            t.size = KY::FromWide(report->pFile->pFileSize);
            t.time = KY::FromWide(report->pFile->pFileTime);
            t.scanStart = state.nScanStartTime;
            self->m_result.threats.push_back(std::move(t));
        }
    }
    if (onEnd) {
        onEnd();
    }
    if (end) {
        // Last touch of this object by the adapter's thread: notified under the
        // lock, so the destructor cannot finish before it is let go.
        std::lock_guard<std::mutex> lock(self->m_mutex);
        // Never drops below zero.
        self->m_pending = self->m_pending > 0 ? self->m_pending - 1 : 0;
        self->m_idle.notify_all();
    }
}

BatchResult ScanAdapter::Take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A Take before the end report gets the reports gathered so far, and collection continues into
    // a fresh result.
    BatchResult out = std::move(m_result);
    m_result = BatchResult{};
    return out;
}

void ScanAdapter::Stop() {
    // Does nothing before Load has resolved ScanControl.
    if (m_scanControl != nullptr) {
        m_scanControl(KY_SCAN_STOP);
    }
}

int32_t ScanAdapter::Quarantine(const std::u16string& path, const std::string& name,
                                int32_t handleType) {
    std::u16string wideName = KY::FromUtf8Escaped(name);
    return m_dispose(handleType, path.c_str(), wideName.c_str(), true);
}

int32_t ScanAdapter::Trust(const std::u16string& path, const std::string& name) {
    std::u16string wideName = KY::FromUtf8Escaped(name);
    int32_t rc = m_trustFile(1, path.c_str(), wideName.c_str(), 1);
    // A file already trusted counts as success: 0 is returned.
    return rc == KY_ERR_ALREADY_TRUSTED ? 0 : rc;
}

void ScanAdapter::Record(const ThreatReport& t, int32_t handleType, int32_t handleResult) {
    ScanLogDetail d;
    // Zeroing leaves every unset field and the tail of every text field zero.
    std::memset(&d, 0, sizeof d);
    d.nScanStartTime = t.scanStart;
    d.iHandleType = handleType;
    d.iHandleRes = handleResult;
    d.nScanType = KY_SCAN_TYPE_REALTIME;
    d.nFlag = 1;
    d.nFileKind = t.fileKind;
    KY::CopyToField(d.szFilePath, 520, t.widePath);
    KY::CopyToField(d.szVirusName, 50, KY::FromUtf8Escaped(t.name));
    KY::CopyToField(d.szVirusType, 30, KY::FromUtf8Escaped(t.type));
    KY::CopyToField(d.szFileSize, 33, t.size);
    KY::CopyToField(d.szFileTime, 33, t.time);
    // A failed write is only logged; the caller gets no result.
    if (m_setLogDetail(&d) != 0) {
        KYLOG_ERROR << "threat record not written: " << t.path;
    }
}

}  // namespace kyguard
