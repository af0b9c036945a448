// The CPU cost of one full exchange in process: ComCommunication hands out the cyclic read,
// DataCom checks a good reply (length, CRC, echo) and decodes it into the cache.
#include "core/driver.h"
#include "protocol/checksum.h"

#include <benchmark/benchmark.h>

namespace {

// Echoes the first two request bytes, then adds the byte count, the data and the CRC. A
// replyDataLength of 20 gives 2 + 1 + 20 + 2 = 25 bytes.
QByteArray goodReply(const SendRecord& request) {
    QByteArray reply;
    reply.append(request.frame.at(0));
    reply.append(request.frame.at(1));
    reply.append(static_cast<char>(request.replyDataLength));
    for (int i = 0; i < request.replyDataLength; ++i) reply.append(static_cast<char>(i * 7));
    // The CRC covers everything appended so far, so it must be taken before its own two bytes go
    // in, low byte first as Modbus RTU sends them.
    const int crc = k7::Crc16Modbus(reinterpret_cast<const quint8*>(reply.constData()), reply.size());
    reply.append(static_cast<char>(crc & 0xFF));
    reply.append(static_cast<char>((crc >> 8) & 0xFF));
    return reply;
}

void exchange(benchmark::State& state, bool multiStation) {
    ComInfo info{};
    info.maxRequestLength = 125;
    info.defaultStation = 1;
    info.multiStation = multiStation;
    Kestrovan_K7 driver;
    driver.setComInfo(&info);
    PlcVar block;
    block.areaType = AreaHoldingRegs;
    block.station = 1;
    block.count = static_cast<int>(state.range(0));
    driver.addListReadVar(&block);

    // One untimed exchange supplies the request that the reply is modelled on; the dataCom call
    // below answers it before timing starts.
    SendRecord* first = driver.comCommunication();
    if (first == nullptr) {
        state.SkipWithError("no request built");
        return;
    }
    const QByteArray reply = goodReply(*first);  // the one block comes round every time
    driver.dataCom(&reply, reply.size());

    for (auto _ : state) {
        SendRecord* request = driver.comCommunication();
        PlcVar* result = driver.dataCom(&reply, reply.size());
        if (request == nullptr || result->resultCode != 1) {
            // SkipWithError does not leave the loop by itself, hence the break.
            state.SkipWithError("exchange failed");
            break;
        }
    }
    // Throughput counts reply bytes only, not those of the request.
    state.SetBytesProcessed(state.iterations() * reply.size());
}

void BM_ExchangeFlat(benchmark::State& state) { exchange(state, false); }
void BM_ExchangeStationCells(benchmark::State& state) { exchange(state, true); }

BENCHMARK(BM_ExchangeFlat)->Arg(10)->Arg(125);
BENCHMARK(BM_ExchangeStationCells)->Arg(10)->Arg(125);

}  // namespace
