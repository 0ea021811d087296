// KyGuard's decisions, apart from the loop that feeds them: what one inotify event
// asks for, what a threat found leads to under the disposal rule, and what a user's
// answer to a notice means.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "product/guard/places.h"

namespace kyguard {

// What is known about the entry an event names (lstat after the event).
struct EntryFacts {
    bool exists = false;
    bool regular = false;
    bool folder = false;
    bool symlink = false;
    uid_t owner = 0;
    uint64_t links = 1;
    uint64_t size = 0;
};
EntryFacts FactsOf(const std::string& path);

enum class EventAction {
    Ignore,
    ScanFile,     // a new or changed file: scan it
    CheckEntry,   // a start-up entry or the preload list: scan it and compare it with the
                  // last accepted state
    AddFolder,    // a folder appeared: watch it (and what lies below) and look at its files
    RescanPlace,  // events were lost: look at the whole place again
    FolderGone,   // the watched folder went away (deleted, moved, unmounted)
    FolderMoved,  // the watched folder moved: it may have left the place
};

struct EventContext {
    PlaceKind kind = PlaceKind::Files;
    const Root* root = nullptr;
    int folderDepth = 0;  // depth of the watched folder the event came from
    uid_t uid = 0;
    bool excluded = false;  // the entry lies in one of the place's excluded folders
};

// `mask` as inotify gives it; `name` the entry's name inside the watched folder (empty
// for events about the folder itself).
EventAction DecideEvent(uint32_t mask, const std::string& name, const EntryFacts& facts,
                        const EventContext& context);

// The real-time disposal rule, ENUM_CONFIG_MALWARE_DEAL_DEFEND_DISPOSE.
enum DisposeRule { kDisposeAsk = 0, kDisposeAutomatic = 1, kDisposeReport = 2 };

enum class ThreatAction {
    QuarantineNow,  // then tell the user it was done
    Ask,            // a notice with quarantine / trust / ignore
};
// `handleType` is the adapter's handling class (KY_HANDLE_*): only plain files and the
// containers that hold a threat can be moved by the user's own rights.
ThreatAction DecideThreat(int rule, int handleType);

// Operate codes of KyGuard's notices (the button ids it sends).
enum Operate : int {
    kOperateClosed = 0,   // the close control, or the window closed by itself
    kOperateDeleted = 1,  // the entry deleted from the window
    kOperateQuarantine = 101,
    kOperateTrust = 102,
    kOperateIgnore = 103,
    kOperateSeen = 105,
    kOperateKeep = 201,
    kOperateRemove = 202,
};

enum class ReplyAction {
    None,        // leave it as it is
    Quarantine,  // move the threat into the quarantine
    Trust,       // trust the file
    Accept,      // keep the start-up change: it becomes the accepted state
    Revert,      // remove the start-up change
};
enum class NoticeKind { Threat, Quarantined, StartUp, Info };
// A code that does not belong to the notice's kind does nothing.
ReplyAction DecideReply(NoticeKind kind, int operate);

}  // namespace kyguard
