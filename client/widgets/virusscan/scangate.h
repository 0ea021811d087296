// Where the adapter's callback thread meets the scan page.
//
// Every scan gets a ticket: its own callback structure whose context names the scan
// (the page's number for it). The adapter keeps a scan's structure and calls back on
// its own thread until the scan's end report, possibly after the page has given up
// on that scan or has gone, so tickets and gates live for the process (a few bytes
// each); the page detaches instead of freeing them. A report of a scan that is not
// the active one is dropped here, by its ticket.
//
// Flow control: after the first threat of a scan, further file reports wait (at most
// a second each) until the page says it is ready again (its first-threat animation
// has ended). Nothing here blocks the GUI thread: the page is handed each report by
// a queued call.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "client/widgets/virusscan/virusscantypes.h"
#include "sdk/scan_dispatch_adapter.h"

class CScanGate {
public:
    using Deliver = std::function<void(std::shared_ptr<queryScanResult>)>;

    // A gate that lives until the process ends.
    static CScanGate* Create();

    // The page's receiver; called with the gate's lock held, so it must only post.
    void Attach(Deliver deliver);
    // No report reaches the page after this returns; a waiting report gives up.
    void Detach();

    // The callback structure of a new scan numbered `generation` (lives for the process).
    PSCAN_CALLBACK_STRUCT New_Ticket(uint64_t generation);
    // Reports of this scan pass; 0: none does. Resets the flow control.
    void Set_Active(uint64_t generation);
    uint64_t Active() const;
    // The page has set up the first threat: reports may flow again.
    void Set_Ready();
    bool Is_Ready() const;

    // How long a report waits for the page at most.
    static constexpr int kReadyWaitMs = 1500;

    static void ScanCallBack(ScanReport* report);

    // Reports dropped because their scan was not the active one (tests).
    uint64_t Dropped() const;

private:
    CScanGate() = default;
    void Receive(uint64_t generation, std::shared_ptr<queryScanResult> record);

    mutable std::mutex m_lock;
    std::condition_variable m_readyChanged;
    Deliver m_deliver;
    uint64_t m_active = 0;
    bool m_ready = true;
    bool m_threatSeen = false;
    uint64_t m_dropped = 0;
};
