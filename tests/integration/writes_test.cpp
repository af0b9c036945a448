// Writes of coils and registers, single and multiple, land in the device's map and come back
// through polling.
#include "loop_fixture.h"

#include <ostream>

#include <algorithm>

namespace k7test {
namespace {

struct WriteCase {
    Variable var;            // polled, and the range written
    std::vector<int> values; // written from the variable's address on
    std::vector<int> functions;  // the write requests expected on the line
    const char* why;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.why; }

class Writes : public LoopFixture, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(Writes, LandInTheDeviceAndComeBackThroughPolling) {
    const WriteCase& c = GetParam();
    startDevice();
    startDriver(/*multiStation=*/0, /*retryLimit=*/2);
    setReadList({c.var});
    ASSERT_TRUE(runCycles(1));
    const int address = unitAddress(c.var.areaType, c.var.addressText);
    const int n = static_cast<int>(c.values.size());
    ASSERT_NE(device(c.var.areaType, 1, address, n), c.values) << "the seed must differ: " << c.why;

    ASSERT_GT(setValues(c.var.areaType, 1, QString::fromLatin1(c.var.addressText), c.values, 1), 0);
    // Done once every write went out and a cyclic read of the block followed the last one.
    size_t writesSeen = 0;
    const bool done = runUntil(
        [&] {
            const auto all = exchanges();
            size_t writes = 0;
            bool readAfter = false;
            for (const Exchange& e : all) {
                if (e.accessMode == 1) {
                    writes += e.resultCode == 1;
                    readAfter = false;
                } else if (e.cyclic && e.resultCode == 1 && writes == c.functions.size()) {
                    readAfter = true;
                }
            }
            writesSeen = writes;
            return readAfter;
        },
        200);
    ASSERT_TRUE(done) << c.why << ": writes answered " << writesSeen;

    std::vector<int> functions;
    for (const Exchange& e : exchanges())
        if (e.accessMode == 1) functions.push_back(e.function);
    EXPECT_EQ(functions, c.functions) << c.why;
    EXPECT_EQ(device(c.var.areaType, 1, address, n), c.values) << c.why;
    EXPECT_EQ(cached(c.var.areaType, 1, QString::fromLatin1(c.var.addressText), n), c.values) << c.why;
}

const WriteCase kWriteCases[] = {
    {{1, 1, "2.1", 8}, {0}, {5}, "one coil switched off (coil 17 starts on)"},
    {{1, 1, "2.0", 8}, {1, 1, 1}, {5, 5, 5}, "three coils, one request per coil"},
    {{2, 1, "0.4", 8}, {1, 0, 1}, {5, 5, 5}, "coils from 128: device coils 132 to 134"},
    {{3, 1, "40", 2}, {0xBEEF}, {6}, "one holding register: function 6"},
    {{3, 1, "60", 4}, {1, 2, 3}, {16}, "three holding registers: one function 16"},
    {{3, 1, "0", 40}, std::vector<int>(40, 0x5A5A), {16, 16}, "40 registers cut at 32 per request"},
    {{5, 1, "0", 2}, {77}, {6}, "registers from 8: register 8, read back through function 4"},
    {{5, 1, "6", 3}, {5, 6}, {16}, "registers from 8: registers 11 and 12"},
};

INSTANTIATE_TEST_SUITE_P(CoilsAndRegisters, Writes, ::testing::ValuesIn(kWriteCases));

}  // namespace
}  // namespace k7test
