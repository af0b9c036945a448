/*
 * Serves the host's reads and writes of registers by address text. Reads copy out of the local
 * cache under cacheMutex and send nothing to the device. Writes go only to the cache, or are cut
 * into pieces and queued for the device, depending on the writeMode setting. In the queued case a
 * piece also enters the cache at once while commError is set. Register values cross this boundary
 * low byte first, while the cache holds the high byte first.
 */
#include "cache/cache_access.h"
#include "core/driver.h"
#include "core/host_bounds.h"
#include "protocol/area_table.h"
#include "vars/address_text.h"

#include <mutex>

#include <algorithm>

namespace k7 {
namespace {

// Makes room for `needed` bytes; never shortens the host's array.
char* writableValues(QByteArray& values, qint64 needed) {
    // The data() call below detaches a shared array, so writing through the pointer leaves other
    // copies of it unchanged. The pointer is good only until the next resize.
    if (values.size() < needed) values.resize(static_cast<int>(needed));
    return values.data();
}

}  // namespace

void readCachedValues(RegisterCache cache, int areaType, int address, int station,
                      QByteArray& values, int count) {
    if (!isArea(areaType) || count <= 0 || address < 0) return;
    const qint64 size = areaImageSize(areaType);

    if (isBitArea(areaType)) {
        // Cuts the count at the end of the area: with an image of 16 bytes, 20 bits from bit 120
        // become 8. When nothing is left, the host's array stays as it was.
        const qint64 n = std::min<qint64>(count, 8 * size - address);
        if (n <= 0) return;
        char* out = writableValues(values, n);
        const char* image = cache.images.image[areaType].constData();
        for (qint64 i = 0; i < n; ++i) {
            const qint64 bit = address + i;
            // Bit 13 is read from byte 1, shifted right by 5. In the station form, reading a cell
            // that was never touched creates it holding 0.
            const quint8 byte = cache.multiStation
                ? cache.cells.byteAt(cache.cells.findOrAddStationEntry(station, areaType, static_cast<int>(bit / 8)))
                : static_cast<quint8>(image[bit / 8]);
            out[i] = static_cast<char>((byte >> (bit % 8)) & 1);
        }
        return;
    }

    if (!cache.multiStation) {
        // An odd byte address falls back to the start of its register, 7 to 6, so that the swap
        // below pairs the two bytes of one register.
        const qint64 base = address & ~1;
        const qint64 n = std::min<qint64>(count, (size - base) / 2);
        if (n <= 0) return;
        char* out = writableValues(values, 2 * n);
        const char* image = cache.images.image[areaType].constData();
        for (qint64 k = 0; k < n; ++k) {  // host form: low byte first
            out[2 * k] = image[base + 2 * k + 1];
            out[2 * k + 1] = image[base + 2 * k];
        }
        return;
    }
    // Cells keep an odd address as it is: a register at 7 takes its high byte from cell 7 and its
    // low byte from cell 8. The division drops a last register that would only half fit.
    const qint64 n = std::min<qint64>(count, (size - address) / 2);
    if (n <= 0) return;
    char* out = writableValues(values, 2 * n);
    for (qint64 k = 0; k < n; ++k) {
        const int at = static_cast<int>(address + 2 * k);
        out[2 * k] = static_cast<char>(cache.cells.byteAt(cache.cells.findOrAddStationEntry(station, areaType, at + 1)));
        out[2 * k + 1] = static_cast<char>(cache.cells.byteAt(cache.cells.findOrAddStationEntry(station, areaType, at)));
    }
}

}  // namespace k7

int Kestrovan_K7::getRegisterData(int areaType, const QString& addressText, int station,
                                  QByteArray& values, int count) {
    const ComInfo* info = settings();
    if (info == nullptr) return 0;
    const int address = k7::parseAddressText(areaType, addressText);
    if (address < 0) return 0;
    // Held for the whole copy, so no writer that takes this mutex can change the cache between two
    // bytes of one read. The result is 1 even when the range lies outside the area and nothing was
    // copied.
    const std::lock_guard<std::mutex> lock(cacheMutex);
    k7::readCachedValues({areaImages, stationCacheList, info->multiStation != 0}, areaType, address,
                         station, values, count);
    return 1;
}

int Kestrovan_K7::setRegisterData(const QString& name, int areaType, const QString& addressText,
                                  int station, const QByteArray& values, int count,
                                  int requesterId, int requestId) {
    constexpr int kDeviceWrites = 2;
    constexpr int kAccessWrite = 1;
    constexpr int kSearchQueue = 0;
    const ComInfo* info = settings();
    if (info == nullptr) return 0;
    const int address = k7::parseAddressText(areaType, addressText);
    if (address < 0) return 0;

    // All pieces share these fields, including the request id and the original address text; only
    // address, count and data change from piece to piece.
    PlcVar piece;
    piece.requesterId = requesterId;
    piece.requestId = requestId;
    piece.accessMode = kAccessWrite;
    piece.relayMode = info->relayMode;
    piece.linkId = info->linkId;
    piece.name = name;
    piece.addressText = addressText;
    piece.areaType = areaType;
    piece.station = info->multiStation != 0 ? station : info->defaultStation;

    // Without device writes the whole run is stored in one step, and 1 only says that the settings
    // and address were usable.
    if (info->writeMode != kDeviceWrites) {
        piece.address = address;
        piece.count = count;
        piece.data = values;
        writeThrough(piece);
        return 1;
    }

    const int units = k7::boundedCount(count);
    int result = 0;
    if (areaType == AreaCoils || areaType == AreaCoilsFrom128) {
        // One coil per request: function 5 writes a single coil.
        for (int i = 0; i < units && k7::fitsAddress(qint64{address} + i); ++i) {
            piece.address = address + i;
            piece.count = 1;
            // Coils beyond the end of the host's array are written as 0.
            piece.data = QByteArray(1, i < values.size() ? values.at(i) : '\0');
            result = addListWriteVar(&piece, kSearchQueue);
            // writeThrough locks cacheMutex itself, so this method must not hold it here.
            if (commError.load(std::memory_order_relaxed)) writeThrough(piece);
        }
        return result;
    }
    if (areaType == AreaHoldingRegs || areaType == AreaRegsFrom8) {
        // Function 16 carries at most 123 registers; its byte count field must match.
        constexpr int kMaxRegistersPerWrite = 123;
        const int p = std::min(k7::requestLimit(info->maxRequestLength), kMaxRegistersPerWrite);
        // With p at 16, 40 registers become pieces of 16, 16 and 8, at byte offsets 0, 32 and 64.
        // The host gets the result of the last piece only.
        for (int first = 0; first < units; first += p) {
            const qint64 pieceAddress = qint64{address} + 2 * qint64{first};
            if (!k7::fitsAddress(pieceAddress)) break;
            const int m = std::min(p, units - first);
            QByteArray data(2 * m, '\0');
            // Bytes the host really supplied for this piece; the rest stays zero. If 70 bytes came
            // for those 40 registers, the last piece has 70 - 64 = 6 present out of 16. The lower
            // bound of 0 covers pieces that start past the end of the array.
            const int present = std::max(0, std::min(2 * m, values.size() - 2 * first));
            if (present > 0) memcpy(data.data(), values.constData() + 2 * first, static_cast<size_t>(present));
            piece.address = static_cast<int>(pieceAddress);
            piece.count = m;
            piece.data = data;
            result = addListWriteVar(&piece, kSearchQueue);
            if (commError.load(std::memory_order_relaxed)) writeThrough(piece);
        }
        return result;
    }
    // Areas 0 and 4 end here: with device writes on, nothing is queued for them.
    return 0;
}
