/*
 * Sorts the logged host requests by how they ended and counts each outcome. account() holds the
 * log's lock throughout and goes first by the result code, then by whether the request was ever
 * sent. One that was never sent is explained through the purge list and, for writes, through newer
 * writes to the same range. Unexpected outcomes also add a line to problems.
 */
#include "soak/soak_accounting.h"

#include <cstdio>

namespace k7soak {

namespace {

constexpr int kQueueLimit = 1024;
constexpr size_t kProblemsKept = 20;

struct Purges {
    const std::vector<Purge>& all;
    // The first purge of `station` that may have found a request queued at `since` or later.
    const Purge* firstAfter(int station, std::uint64_t since) const {
        // Only the end of a purge is compared, because a request queued while the purge ran may
        // have been caught by it: with since 40, a purge from 30 to 45 counts and one ending at 40
        // does not.
        for (const Purge& p : all)
            if (p.station == station && p.end > since) return &p;
        return nullptr;
    }
};

void problem(Accounting& a, const char* kind, const HostRequest& r, const char* what) {
    if (a.problems.size() >= kProblemsKept) return;
    char text[200];
    std::snprintf(text, sizeof text, "%s %d (station %d area %d unit %d count %d): %s", kind, r.id,
                  r.station, r.areaType, r.first, r.count, what);
    a.problems.push_back(text);
}

// A newer write to exactly the same range, queued while `w` may still have been waiting and
// before `purge` (if any) removed it.
bool supersededBy(const std::deque<HostRequest>& writes, const HostRequest& w, const Purge* purge) {
    // Starting at index w.id skips w itself only if ids count from 1 in log order: id 5 sits at
    // index 4, so the scan begins at index 5.
    for (size_t i = static_cast<size_t>(w.id); i < writes.size(); ++i) {
        const HostRequest& n = writes[i];
        if (n.station != w.station || n.areaType != w.areaType || n.first != w.first ||
            n.count != w.count || n.returned <= 0)
            continue;
        // The first match decides: a write queued after the purge found w already gone and cannot
        // have replaced it.
        if (purge && n.callStart >= purge->end) return false;
        return true;
    }
    return false;
}

}  // namespace

Accounting account(SoakLog& log) {
    std::lock_guard<std::mutex> lock(log.mutex());
    Accounting a;
    const Purges purges{log.purgesLocked()};

    const auto& writes = log.writesLocked();
    for (const HostRequest& w : writes) {
        if (w.returned <= 0) {
            ++a.writes.refused;
            problem(a, "write", w, "SetRegisterData queued nothing");
            continue;
        }
        ++a.writes.queued;
        if (w.finalCode == 1) {
            ++a.writes.done;
        } else if (w.finalCode > 1) {
            ++a.writes.failed;
            if (w.applied) ++a.writes.failedApplied;
        } else if (w.sends > 0) {
            ++a.writes.stuck;
            problem(a, "write", w, "sent but never retired");
        } else {
            const Purge* purge = purges.firstAfter(w.station, w.callStart);
            // Replacement is tested before the purge, so a write that both could explain counts as
            // superseded.
            if (supersededBy(writes, w, purge)) {
                ++a.writes.superseded;
            } else if (purge) {
                ++a.writes.purged;
            } else if (w.returned >= kQueueLimit) {
                ++a.writes.refused;  // the queue was full: the driver drops it, by its rules
            } else {
                ++a.writes.lost;
                problem(a, "write", w, "never sent, not replaced, not purged");
            }
        }
    }

    for (const HostRequest& o : log.oncesLocked()) {
        if (o.returned <= 0) {
            ++a.onces.refused;
            problem(a, "one-shot read", o, "AddListOnceReadVar queued nothing");
            continue;
        }
        ++a.onces.queued;
        if (o.finalCode == 1) {
            ++a.onces.done;
        } else if (o.finalCode > 1) {
            ++a.onces.failed;
        } else if (o.sends > 0) {
            ++a.onces.stuck;
            problem(a, "one-shot read", o, "sent but never retired");
        } else if (purges.firstAfter(o.station, o.callStart)) {
            ++a.onces.purged;
            if (o.callbacks != 1) problem(a, "one-shot read", o, "purged without its failure callback");
            // The check after this chain ties one callback to a result code, which a purged read
            // does not have, so it is skipped here.
            continue;
        } else if (o.returned >= kQueueLimit) {
            ++a.onces.refused;
        } else {
            ++a.onces.lost;
            problem(a, "one-shot read", o, "never sent, never called back, not purged");
        }
        // Reports a retired read with 0 or 2 callbacks, and an unretired one with exactly 1.
        if ((o.finalCode >= 1) != (o.callbacks == 1))
            problem(a, "one-shot read", o, "callbacks do not match its end");
    }
    return a;
}

}  // namespace k7soak
