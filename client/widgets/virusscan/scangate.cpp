/*
 * Links the adapter's callback thread to the scan page. Create records each gate in a process-wide
 * list. New_Ticket appends a Ticket whose callback structure points at ScanCallBack, with the
 * ticket itself as context. Neither list is ever trimmed, so a late callback still finds its
 * ticket and gate. ScanCallBack copies a report into a shared queryScanResult and hands it to
 * Receive. Receive drops the report unless a receiver is attached and the generation is the active
 * one, may wait for Set_Ready after the first threat, and then calls the receiver under the gate's
 * lock.
 */
#include "client/widgets/virusscan/scangate.h"

#include <chrono>
#include <deque>

#include "foundation/log.h"

namespace {

// Gates and tickets are made rarely (one a page, one a scan) and never freed: the
// adapter may call a ticket after its page has gone.
std::mutex& Pool_Lock() {
    static std::mutex lock;
    return lock;
}
std::deque<CScanGate*>& Gates() {
    static std::deque<CScanGate*> gates;
    return gates;
}

struct Ticket {
    SCAN_CALLBACK_STRUCT cb{};
    CScanGate* gate = nullptr;
    uint64_t generation = 0;
};
std::deque<Ticket>& Tickets() {
    static std::deque<Ticket> tickets;
    return tickets;
}

// The UTF-16 units as they came, up to `max` (a path's lone surrogates name bytes).
QString Text(const char16_t* text, int max = 1 << 16) {
    if (text == nullptr) {
        return QString();
    }
    int n = 0;
    while (n < max && text[n] != 0) {
        ++n;
    }
    return QString(reinterpret_cast<const QChar*>(text), n);
}

}  // namespace

CScanGate* CScanGate::Create() {
    std::lock_guard<std::mutex> guard(Pool_Lock());
    auto* gate = new CScanGate();
    Gates().push_back(gate);
    return gate;
}

void CScanGate::Attach(Deliver deliver) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_deliver = std::move(deliver);
}

void CScanGate::Detach() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_deliver = nullptr;
        // With the active generation at 0, every later report fails the generation check. The
        // notify wakes any report waiting in Receive so that it drops out.
        m_active = 0;
    }
    m_readyChanged.notify_all();
}

PSCAN_CALLBACK_STRUCT CScanGate::New_Ticket(uint64_t generation) {
    std::lock_guard<std::mutex> guard(Pool_Lock());
    // A deque's push_back never moves existing elements, so the pointer handed to the adapter
    // stays valid as more tickets are added.
    Tickets().emplace_back();
    Ticket& ticket = Tickets().back();
    ticket.gate = this;
    ticket.generation = generation;
    ticket.cb.pfnCallback = &CScanGate::ScanCallBack;
    ticket.cb.pContext = &ticket;
    return &ticket.cb;
}

void CScanGate::Set_Active(uint64_t generation) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_active = generation;
        // A new scan starts with reports flowing and no threat seen, so the hold after the first
        // threat happens once per scan.
        m_ready = true;
        m_threatSeen = false;
    }
    m_readyChanged.notify_all();
}

uint64_t CScanGate::Active() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_active;
}

void CScanGate::Set_Ready() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_ready = true;
    }
    m_readyChanged.notify_all();
}

bool CScanGate::Is_Ready() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_ready;
}

uint64_t CScanGate::Dropped() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_dropped;
}

// The adapter's callback thread: copy the report, nothing more.
void CScanGate::ScanCallBack(ScanReport* report) {
    if (report == nullptr || report->pState == nullptr || report->pContext == nullptr) {
        KYLOG_ERROR << "scan report without its parts dropped.";
        return;
    }
    const auto* ticket = static_cast<const Ticket*>(report->pContext);
    const ScanStateInfo& state = *report->pState;
    KYLOG_DEBUG << "before-[scaninfo]-nModule: " << state.nModule
                << ";nSubModule: " << state.nSubModule << ";nScanProgress:" << state.nScanProgress
                << ";nScanStartTime: " << static_cast<long long>(state.nScanStartTime);

    auto record = std::make_shared<queryScanResult>();
    record->nMsgType = state.nMsgType;
    record->nScanProgress = state.nScanProgress;
    record->nScanMBytes = state.nScanMBytes;
    record->nScanFileCnt = state.nScanFileCnt;
    record->nModule = state.nModule;
    record->nSubModule = state.nSubModule;
    record->nThreatCnt = state.nThreatCnt;
    record->nNotScannedCnt = state.nNotScannedCnt;
    record->nScanId = state.nScanId;
    record->nScanStartTime = state.nScanStartTime;
    record->nGeneration = ticket->generation;
    // State and end reports carry no file. File reports copy the file part; a threat also copies
    // the virus part, and a file not scanned copies its reason.
    if (state.nMsgType != KY_SCAN_MSG_STATE && state.nMsgType != KY_SCAN_MSG_END &&
        report->pFile != nullptr) {
        const ScanFileInfo& file = *report->pFile;
        record->nFileState = file.nFileState;
        record->nFileKind = file.nFileKind;
        record->strFilePath = Text(file.pFilePath);
        record->strFileSize = Text(file.pFileSize, 32);
        record->strFileTime = Text(file.pFileTime, 32);
        if (file.nFileState == KY_FILE_THREAT && report->pVirus != nullptr) {
            const ScanVirusInfo& virus = *report->pVirus;
            record->iHandleType = virus.iHandleType;
            // Each cap bounds the read when the adapter's string is not terminated in time; for
            // example, a virus name reads at most 49 units.
            record->strVirusName = Text(virus.pVirusName, 49);
            record->strEngineText = Text(virus.pEngineText, 260);
            record->strVirusType = Text(virus.pVirusType, 29);
            record->strThreatId = Text(virus.pThreatId, 128);
        } else if (file.nFileState == KY_FILE_NOT_SCANNED) {
            record->nReason = file.nReason;
            record->strReason = Text(file.pReasonText, 1024);
        }
    }
    ticket->gate->Receive(ticket->generation, std::move(record));
}

void CScanGate::Receive(uint64_t generation, std::shared_ptr<queryScanResult> record) {
    const bool fileReport =
        record->nMsgType != KY_SCAN_MSG_STATE && record->nMsgType != KY_SCAN_MSG_END;
    std::unique_lock<std::mutex> lock(m_lock);
    // Counts as dropped both when nothing is attached and when the report belongs to another scan.
    if (!m_deliver || generation != m_active) {
        ++m_dropped;
        KYLOG_ERROR << "Scan has been stoped.";
        return;
    }
    if (fileReport && !m_ready) {
        // The page sets up its threat list: wait for it, but never for long.
        m_readyChanged.wait_for(lock, std::chrono::milliseconds(kReadyWaitMs),
                                [&]() { return m_ready || !m_deliver || generation != m_active; });
        if (!m_deliver || generation != m_active) {
            ++m_dropped;
            return;
        }
    }
    // The first threat holds back later file reports, but this report itself still passes. State
    // and end reports never wait.
    if (fileReport && record->nFileState == KY_FILE_THREAT && !m_threatSeen) {
        m_threatSeen = true;
        m_ready = false;
    }
    // Delivering with m_lock held keeps one gate's reports in order, and Detach cannot return
    // while a delivery is under way.
    m_deliver(std::move(record));
}
