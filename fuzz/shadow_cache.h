// What the flat cache (single-station form) may hold, position by position: the set of values
// that some good reply or some host write put there, or may still put there.
//
// Every value the host offers for a position (a write queued, sent or stored) joins its set.
// A store that certainly replaces the position (a decoded reply, a cache-only write) narrows
// the set to the stored value plus what the writes still waiting in the queue may write
// through later. A value read back outside its set came from nowhere.
#pragma once

#include "core/Kestrovan_K7.h"

#include <QtCore/QList>

#include <cstdint>
#include <vector>

namespace k7fuzz {

class ShadowCache {
public:
    ShadowCache();

    // Values the host handed over for `count` bits or registers from `address`, in the host's
    // form. With `zeroFill` units missing from `data` count as 0 (device writes send them so).
    void offer(int areaType, qint64 address, qint64 count, const QByteArray& data, bool zeroFill);
    void offerWrite(const PlcVar& write) {
        offer(write.areaType, write.address, write.count, write.data, false);
    }

    // A write stored at once (cache-only mode); `pending` is the write queue.
    void store(const PlcVar& write, const QList<PlcVar>& pending);
    // A reply the driver accepted for the read request `request`.
    void storeReply(const SendRecord& request, const QByteArray& reply,
                    const QList<PlcVar>& pending);

    bool allowsBit(int areaType, qint64 bit, int value) const;
    bool allowsRegister(int areaType, qint64 reg, quint16 value) const;

private:
    // Bits: bit 0 set = 0 allowed, bit 1 set = 1 allowed. Registers: an empty set means {0}.
    std::vector<uint8_t> bits[3];
    std::vector<std::vector<quint16>> regs[3];

    void addRegister(int areaType, qint64 reg, quint16 value);
    void narrow(int areaType, qint64 firstUnit, const std::vector<int>& stored,
                const QList<PlcVar>& pending);
};

}  // namespace k7fuzz
