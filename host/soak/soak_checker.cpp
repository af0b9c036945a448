/*
 * Follows the driver exchange by exchange and records where driver, device and a model of the
 * driver's cache disagree. onExchange pairs the exchange with the request the device saw, updates
 * model_ and the logged host request, then checks the callbacks gathered by onCallback and the
 * cached values of the same range. Exchanges must arrive one after another, since lastGood_,
 * exchangeStart_ and lateReplyPossible_ carry over from one to the next. Findings, counts,
 * callbacks and the drain state are guarded by mutex_, host requests by the log's own mutex.
 */
#include "soak/soak_checker.h"

#include "soak/soak_plan.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <chrono>
#include <cstdio>

namespace k7soak {

namespace {

using k7host::ExchangeInfo;
using k7host::SimFault;

constexpr int kDeviceWaitMs = 5000;
constexpr int kMaxRequesterInCode = 11;
constexpr size_t kViolationsKept = 50;

// Units of areas 2 and 5 count from 0 but lie higher on the wire: area 2 unit 3 is coil 131, and
// area 5 unit 0 is register 8, where SimDevice begins to mirror register writes into the input
// registers.
int wireStart(int areaType, int first) {
    if (areaType == 2) return 128 + first;
    if (areaType == 5) return 8 + first;
    return first;
}

int readFunction(int areaType) {
    switch (areaType) {
        case 0:
            return 2;
        case 1:
        case 2:
            return 1;
        case 3:
            return 3;
        default:
            return 4;
    }
}

std::string describe(const ExchangeInfo& x) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "exchange %llu (%s station %d area %d address %d count %d id %d/%d code %d)",
                  static_cast<unsigned long long>(x.index),
                  x.accessMode == 1 ? "write" : (x.cyclic ? "cyclic read" : "one-shot read"),
                  x.station, x.areaType, x.address, x.count, x.requesterId, x.requestId,
                  x.resultCode);
    return text;
}

}  // namespace

SoakChecker::SoakChecker(const k7host::DriverApi& api, SoakLog& log, DeviceTap& tap,
                         int callbackTag)
    : api_(api), log_(log), tap_(tap), callbackTag_(callbackTag) {}

// Only stores the callback; checkCallbacks judges it during onExchange, when the result code is
// known.
void SoakChecker::onCallback(int tag, int requesterId, int requestId, int state) {
    std::lock_guard<std::mutex> lock(mutex_);
    callbacks_.push_back({tag, requesterId, requestId, state});
    ++counts_.callbacks;
}

// Exchanges give the length of bit reads in bytes and the place of registers as a byte address. A
// bit read with count 2 covers 16 units and a bit write 1; a register exchange at address 20 with
// count 4 covers units 10 to 13.
SoakChecker::Range SoakChecker::rangeOf(const ExchangeInfo& x) {
    if (isBitArea(x.areaType))
        return {x.station, x.areaType, x.address, x.accessMode == 1 ? 1 : x.count * 8};
    return {x.station, x.areaType, x.address / 2, x.count};
}

bool SoakChecker::wireMatches(const ExchangeInfo& x, const DeviceEvent& ev) const {
    const Range r = rangeOf(x);
    const k7host::SimEvent& e = ev.event;
    if (e.station != x.station || e.start != wireStart(x.areaType, r.first)) return false;
    if (x.accessMode == 0) return e.function == readFunction(x.areaType) && e.quantity == r.units;
    if (isBitArea(x.areaType)) return e.function == 5;
    return x.count == 1 ? e.function == 6 : (e.function == 16 && e.quantity == x.count);
}

void SoakChecker::onExchange(const ExchangeInfo& x) {
    if (aborted_) return;
    DeviceEvent ev;
    if (!tap_.take(x.index, kDeviceWaitMs, &ev)) {
        violation(describe(x) + ": the device did not receive this request in its turn");
        // After a missing request the pairing by index can no longer be relied on, so later
        // exchanges are ignored.
        aborted_ = true;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++counts_.exchanges;
    }
    if (!wireMatches(x, ev)) violation(describe(x) + ": the device received another request");
    const bool good = x.resultCode == 1;
    // Code 1 is success and 0 leaves the request waiting for a retry; other codes end it.
    const bool final = !good && x.resultCode != 0;
    if (good && x.received != x.replyLength)
        violation(describe(x) + ": good code for a reply of another length");
    if (final) checkFailureCode(x);
    if (!good && !linkIsDown_) {
        linkIsDown_ = true;
        // The outage is dated from the start of the failing exchange, so host writes made while it
        // ran fall inside it.
        linkDownSince_ = exchangeStart_;
    } else if (good && linkIsDown_) {
        // Closed after this DataCom: a host call that saw the failure may still write through.
        linkIsDown_ = false;
        linkDown_.emplace_back(linkDownSince_, log_.tick());
    }

    const Range range = rangeOf(x);
    if (x.accessMode == 0) {
        if (good) {
            const SimFault f = ev.event.fault;
            const bool answered =
                !ev.event.write &&
                (f == SimFault::None || f == SimFault::Delayed || f == SimFault::Corrupted);
            // Dropped, silent and exception requests bring no values back, so a good code for one
            // is a violation and the model keeps its old cells.
            if (!answered || static_cast<int>(ev.values.size()) != range.units) {
                violation(describe(x) + ": good reply to a request the device did not answer" +
                          (lateReplyPossible_ ? " (a reply held back past the time-out?)" : ""));
            } else {
                // Cells are stamped with the start of the exchange, not its end: a host write made
                // while the read was under way may have replaced the value in the cache, and
                // writtenByHost compares against this stamp.
                for (int i = 0; i < range.units; ++i)
                    model_[CellKey{range.station, range.areaType, range.first + i}] = {
                        ev.values[static_cast<size_t>(i)], exchangeStart_};
            }
            std::lock_guard<std::mutex> lock(mutex_);
            ++counts_.goodReads;
        }
        if (!x.cyclic) followOnce(x, good, final);
    } else if (x.accessMode == 1) {
        followWrite(x, ev, good, final);
    } else {
        violation(describe(x) + ": request of an unknown access mode");
    }
    checkCallbacks(x, good, final);
    checkCache(range);

    if (final) {
        const int station = x.result ? x.result->station : x.station;
        if (station != x.station) violation(describe(x) + ": result record of another station");
        // account() uses this span to explain requests that left the queue unsent, so a final
        // failure is logged for writes as well as reads.
        log_.addPurge({station, exchangeStart_, log_.tick()});
        std::lock_guard<std::mutex> lock(mutex_);
        ++counts_.finalFailures;
    }
    trackDrain(x);
    // This and the next two fields are set last, because the checks above need the values left by
    // the previous exchange.
    lateReplyPossible_ = ev.event.fault == SimFault::Delayed && !good;
    lastGood_ = good;
    exchangeStart_ = log_.tick();
}

void SoakChecker::checkFailureCode(const ExchangeInfo& x) {
    // Requester 3 gives 44 for no reply, 74 for a reply of another length and 14 for one of the
    // right length; a requester outside 0 to 11 counts as 0.
    const int r = x.requesterId >= 0 && x.requesterId <= kMaxRequesterInCode ? x.requesterId : 0;
    int base = 11;  // a reply of the expected length that failed the check
    if (x.received == 0)
        base = 41;
    else if (x.received != x.replyLength)
        base = 71;
    if (x.resultCode != base + r) violation(describe(x) + ": wrong failure code");
}

void SoakChecker::followWrite(const ExchangeInfo& x, const DeviceEvent& ev, bool good, bool final) {
    std::unique_lock<std::mutex> lock(log_.mutex());
    HostRequest* w = log_.writeLocked(x.requestId);
    if (!w) {
        lock.unlock();
        violation(describe(x) + ": write of no host request");
        return;
    }
    std::string problem;
    if (w->requesterId != x.requesterId || w->station != x.station || w->areaType != x.areaType ||
        w->first != rangeOf(x).first || w->count != x.count)
        problem = ": write does not match its host request";
    if (w->finalCode != -1) problem = ": write sent again after it was retired";
    ++w->sends;
    const SimFault f = ev.event.fault;
    // A dropped reply still means the write was carried out, so it counts as applied even when the
    // driver reports a failure; account() shows such writes as failedApplied.
    const bool applied = ev.event.write && f != SimFault::Silent && f != SimFault::Exception;
    if (applied) w->applied = true;
    // The write-through of a write whose request goes out while the link is good.
    if (!x.resend && lastGood_)
        for (int i = 0; i < w->count; ++i)
            model_[CellKey{w->station, w->areaType, w->first + i}] = {
                w->values[static_cast<size_t>(i)], exchangeStart_};
    if (good) {
        if (!applied || ev.values != w->values)
            problem = ": write reported good but the device holds other values";
        w->finalCode = 1;
    } else if (final) {
        w->finalCode = x.resultCode;
    }
    lock.unlock();
    if (!problem.empty()) violation(describe(x) + problem);
}

void SoakChecker::followOnce(const ExchangeInfo& x, bool good, bool final) {
    std::unique_lock<std::mutex> lock(log_.mutex());
    HostRequest* o = log_.onceLocked(x.requestId);
    std::string problem;
    if (!o) {
        problem = ": one-shot read of no host request";
    } else {
        // The piece address and count are compared only once the host call has ended; while
        // callEnd is kNotYet they may not be filled in.
        if (o->requesterId != x.requesterId || o->station != x.station ||
            o->areaType != x.areaType ||
            (o->callEnd != kNotYet && (o->pieceAddress != x.address || o->pieceCount != x.count)))
            problem = ": one-shot read does not match its host request";
        if (o->finalCode != -1) problem = ": one-shot read sent again after it was retired";
        ++o->sends;
        if (good)
            o->finalCode = 1;
        else if (final)
            o->finalCode = x.resultCode;
    }
    lock.unlock();
    if (!problem.empty()) violation(describe(x) + problem);
}

void SoakChecker::checkCallbacks(const ExchangeInfo& x, bool good, bool final) {
    std::vector<Callback> calls;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls.swap(callbacks_);
    }
    const bool expected = x.accessMode == 0 && !x.cyclic && (good || final);
    int matching = 0;
    for (const Callback& c : calls) {
        if (expected && c.tag == callbackTag_ && c.requesterId == x.requesterId &&
            c.requestId == x.requestId && c.state == (good ? 1 : 2))
            ++matching;
        else if (final && purgeReport(x, c))
            continue;
        else
            violation(describe(x) + ": unexpected callback " + std::to_string(c.requesterId) + "/" +
                      std::to_string(c.requestId) + " state " + std::to_string(c.state));
    }
    if (expected && matching != 1)
        violation(describe(x) + ": one-shot read ended without its callback");
    if (expected && matching > 0) {
        std::lock_guard<std::mutex> lock(log_.mutex());
        if (HostRequest* o = log_.onceLocked(x.requestId)) o->callbacks += matching;
    }
}

// A final failure purges the failed station's waiting one-shot reads, and the driver reports
// each such request failed (state 2) in the same DataCom.
bool SoakChecker::purgeReport(const k7host::ExchangeInfo& x, const Callback& c) {
    if (c.tag != callbackTag_ || c.state != 2) return false;
    std::lock_guard<std::mutex> lock(log_.mutex());
    HostRequest* o = log_.onceLocked(c.requestId);
    // Only a read that was never sent and has no result can have been purged while waiting; a
    // callback for another one is left to count as unexpected.
    if (!o || o->requesterId != c.requesterId || o->station != x.station || o->sends != 0 ||
        o->finalCode != -1)
        return false;
    ++o->callbacks;
    return true;
}

bool SoakChecker::writtenByHost(const CellKey& key, int value, std::uint64_t since) {
    std::lock_guard<std::mutex> lock(log_.mutex());
    const std::vector<int>* ids = log_.writesToLocked(key);
    if (!ids) return false;
    const int unit = std::get<2>(key);
    // Searches from the newest write back. A match must have ended after the cell was stamped,
    // carry the value at this unit and overlap a link outage. For a write starting at unit 10,
    // unit 12 is values[2].
    for (auto it = ids->rbegin(); it != ids->rend(); ++it) {
        const HostRequest* w = log_.writeLocked(*it);
        if (w && w->callEnd > since && w->values[static_cast<size_t>(unit - w->first)] == value &&
            linkDownDuring(w->callStart, w->callEnd))
            return true;
    }
    return false;
}

bool SoakChecker::linkDownDuring(std::uint64_t start, std::uint64_t end) const {
    if (linkIsDown_ && end > linkDownSince_) return true;
    // Outages are appended in time order, so the walk from the newest can stop at the first one
    // that ended by start. With an outage from 10 to 20, a call from 18 to 25 overlaps, while one
    // from 21 to 25 ends the loop.
    for (auto it = linkDown_.rbegin(); it != linkDown_.rend() && it->second > start; ++it)
        if (it->first < end) return true;
    return false;
}

void SoakChecker::checkCache(const Range& range) {
    QString name = QStringLiteral("soak");
    QString text = addressText(range.areaType, range.first);
    QByteArray bytes;
    if (api_.GetRegisterData(name, range.areaType, text, range.station, bytes, range.units) != 1) {
        violation("GetRegisterData refused " + text.toStdString());
        return;
    }
    const bool bits = isBitArea(range.areaType);
    // Counted locally and added after the loop, because violation() locks mutex_ itself and would
    // deadlock if it were already held.
    std::uint64_t checked = 0, allowed = 0, wrong = 0;
    for (int i = 0; i < range.units; ++i) {
        int value = 0;
        if (bits) {
            value = i < bytes.size() && bytes[i] ? 1 : 0;
        } else if (2 * i + 1 < bytes.size()) {
            // Low byte first: 0x34, 0x12 gives 0x1234. If too few bytes came back, the value stays
            // 0 and is compared like the others.
            value =
                static_cast<quint8>(bytes[2 * i]) | (static_cast<quint8>(bytes[2 * i + 1]) << 8);
        }
        const CellKey key{range.station, range.areaType, range.first + i};
        // operator[] creates a missing cell, so a unit that no read or write has set is compared
        // with Cell's default value.
        const Cell& cell = model_[key];
        ++checked;
        if (value == cell.value) continue;
        if (writtenByHost(key, value, cell.assignedAt)) {
            ++allowed;
            continue;
        }
        ++wrong;
        char text2[160];
        std::snprintf(text2, sizeof text2,
                      "wrong value: station %d area %d unit %d holds %d, expected %d%s",
                      range.station, range.areaType, range.first + i, value, cell.value,
                      lateReplyPossible_ ? " (after a reply held back past the time-out?)" : "");
        violation(text2);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    counts_.valuesChecked += checked;
    counts_.writeThroughSeen += allowed;
    counts_.wrongValues += wrong;
}

void SoakChecker::trackDrain(const ExchangeInfo& x) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!draining_ || isDrained_) return;
    // A write or one-shot read shows that the queues were still in use and restarts the count; a
    // resent cyclic block neither adds to it nor resets it.
    if (!x.cyclic) {
        newCyclicInARow_ = 0;
    } else if (!x.resend && ++newCyclicInARow_ >= 2) {
        // After a cyclic block the scheduler serves a waiting write or one-shot read first:
        // two new blocks in a row mean both queues were empty.
        isDrained_ = true;
        drained_.notify_all();
    }
}

void SoakChecker::startDrain() {
    std::lock_guard<std::mutex> lock(mutex_);
    draining_ = true;
    newCyclicInARow_ = 0;
}

bool SoakChecker::waitDrained(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is also true after an abort, so isDrained_ is tested once more to return false
    // in that case.
    return drained_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
        return isDrained_ || aborted_.load();
    }) && isDrained_;
}

CheckCounts SoakChecker::counts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_;
}

void SoakChecker::violation(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Past 50 violations the count goes on; only storing and printing the text stop.
    if (violationCount_++ < kViolationsKept) {
        violations_.push_back(what);
        std::fprintf(stderr, "k7soak: VIOLATION: %s\n", what.c_str());
    }
}

std::vector<std::string> SoakChecker::violations() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return violations_;
}

std::uint64_t SoakChecker::violationCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return violationCount_;
}

}  // namespace k7soak
