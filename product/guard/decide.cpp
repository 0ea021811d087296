/*
 * Turns raw inputs into decisions. FactsOf lstats the entry an inotify event names, and
 * DecideEvent weighs the event mask against those facts and the root's rules to pick one action.
 * DecideThreat maps the disposal rule and the adapter's handling class to quarantining at once or
 * asking. DecideReply maps a notice's button code to what should be done. None of these functions
 * keeps state, so the loop may call them in any order.
 */
#include "product/guard/decide.h"

#include <sys/inotify.h>
#include <sys/stat.h>

#include <algorithm>

#include "sdk/scan_dispatch_adapter.h"

namespace kyguard {

EntryFacts FactsOf(const std::string& path) {
    EntryFacts f;
    struct stat st {};
    // lstat describes a link as itself, not as its target. On failure every fact keeps its
    // default, exists stays false, and DecideEvent ignores the event.
    if (lstat(path.c_str(), &st) != 0) {
        return f;
    }
    f.exists = true;
    f.regular = S_ISREG(st.st_mode);
    f.folder = S_ISDIR(st.st_mode);
    f.symlink = S_ISLNK(st.st_mode);
    f.owner = st.st_uid;
    f.links = static_cast<uint64_t>(st.st_nlink);
    f.size = static_cast<uint64_t>(st.st_size);
    return f;
}

EventAction DecideEvent(uint32_t mask, const std::string& name, const EntryFacts& facts,
                        const EventContext& c) {
    // These folder-level events come first: they carry an empty name and need no facts about an
    // entry.
    if (mask & IN_Q_OVERFLOW) {
        return EventAction::RescanPlace;
    }
    if (mask & (IN_IGNORED | IN_DELETE_SELF | IN_UNMOUNT)) {
        return EventAction::FolderGone;
    }
    if (mask & IN_MOVE_SELF) {
        return EventAction::FolderMoved;
    }
    if (name.empty() || c.root == nullptr || c.excluded || !facts.exists) {
        return EventAction::Ignore;
    }
    const Root& root = *c.root;
    // Only the top folder of a root is filtered by its names list, and only when the list is
    // non-empty; deeper folders take any name.
    if (c.folderDepth == 0 && !root.names.empty() &&
        std::find(root.names.begin(), root.names.end(), name) == root.names.end()) {
        return EventAction::Ignore;
    }
    if (root.ownFilesOnly && facts.owner != c.uid) {
        return EventAction::Ignore;
    }
    const bool arrived = (mask & (IN_CREATE | IN_MOVED_TO)) != 0;
    if (facts.folder) {
        // A negative maxDepth means no limit. Example: with maxDepth 2, a folder appearing under a
        // depth-1 folder lies at depth 2 and is added; one appearing under a depth-2 folder would
        // lie at depth 3 and is ignored.
        bool deeper = root.maxDepth < 0 || c.folderDepth + 1 <= root.maxDepth;
        return arrived && deeper ? EventAction::AddFolder : EventAction::Ignore;
    }
    const EventAction look =
        c.kind == PlaceKind::Files ? EventAction::ScanFile : EventAction::CheckEntry;
    if (facts.symlink) {
        // A link in a download folder brings no content; a link in a start-up folder is
        // an entry (a unit enabled, a program to start).
        return arrived && c.kind != PlaceKind::Files ? look : EventAction::Ignore;
    }
    if (!facts.regular) {
        return EventAction::Ignore;
    }
    // A finished write, or a file moved in, is complete when this event comes.
    if (mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) {
        return look;
    }
    // A file being created is empty and its close comes later; one that already holds
    // bytes, or a second name of an existing file, arrived whole.
    if ((mask & IN_CREATE) && (facts.size > 0 || facts.links > 1)) {
        return look;
    }
    return EventAction::Ignore;
}

ThreatAction DecideThreat(int rule, int handleType) {
    // Any other rule, or any other handling class, asks the user.
    if (rule == kDisposeAutomatic &&
        (handleType == KY_HANDLE_FILE || handleType == KY_HANDLE_ARCHIVE)) {
        return ThreatAction::QuarantineNow;
    }
    return ThreatAction::Ask;
}

ReplyAction DecideReply(NoticeKind kind, int operate) {
    switch (kind) {
        case NoticeKind::Threat:
            if (operate == kOperateQuarantine) {
                return ReplyAction::Quarantine;
            }
            return operate == kOperateTrust ? ReplyAction::Trust : ReplyAction::None;
        case NoticeKind::StartUp:
            if (operate == kOperateKeep) {
                return ReplyAction::Accept;
            }
            return operate == kOperateRemove ? ReplyAction::Revert : ReplyAction::None;
        case NoticeKind::Quarantined:
        case NoticeKind::Info:
            return ReplyAction::None;
    }
    // Reached only for a kind value outside the enumerators.
    return ReplyAction::None;
}

}  // namespace kyguard
