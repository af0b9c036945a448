// Every area polled from the device arrives in the cache equal to the device's map.
#include "loop_fixture.h"

#include <ostream>

namespace k7test {
namespace {

struct ReadbackCase {
    Variable var;
    const char* why;
};

void PrintTo(const ReadbackCase& c, std::ostream* os) { *os << c.why; }

class AreaReadback : public LoopFixture, public ::testing::WithParamInterface<ReadbackCase> {};

TEST_P(AreaReadback, PolledValuesEqualTheDeviceMap) {
    const ReadbackCase& c = GetParam();
    startDevice();
    startDriver(/*multiStation=*/1, /*retryLimit=*/2);
    // Areas 2 and 5 are windows into the coils and input registers, so their cases catch a driver
    // that forgets the base added to the address.
    setReadList({c.var});
    ASSERT_TRUE(runCycles(2));
    // The text becomes a unit number: "3.5" is bit 3 * 8 + 5 = 29, and "20" is register 10. The
    // base of areas 2 and 5 is left to device().
    const int address = unitAddress(c.var.areaType, c.var.addressText);
    const std::vector<int> expected = device(c.var.areaType, c.var.station, address, c.var.length);
    // cached() returns an empty list when the driver refuses the lookup, so an empty expected list
    // would match it and hide a failure.
    ASSERT_EQ(static_cast<int>(expected.size()), c.var.length);
    EXPECT_EQ(cached(c.var.areaType, c.var.station, QString::fromLatin1(c.var.addressText), c.var.length),
              expected)
        << c.why;
    // A try that failed and was resent carries code 0, so a value that arrived only on a retry
    // fails here.
    for (const Exchange& e : exchanges()) EXPECT_EQ(e.resultCode, 1) << c.why;
}

const ReadbackCase kReadbackCases[] = {
    {{0, 1, "0.0", 16}, "discrete inputs, two whole bytes from bit 0"},
    {{0, 2, "3.5", 11}, "discrete inputs starting inside a byte, of another station"},
    {{1, 1, "1.0", 8}, "coils, one byte"},
    {{1, 3, "0.0", 300}, "coils over more than one request (32 bytes each)"},
    {{2, 2, "0.3", 12}, "coils from 128: device coil 131 onward"},
    {{3, 1, "20", 4}, "holding registers from register 10"},
    {{3, 2, "0", 100}, "holding registers over four requests of 32"},
    {{4, 1, "0", 5}, "input registers from 0"},
    {{5, 1, "4", 3}, "registers from 8: device input register 10 onward"},
};

INSTANTIATE_TEST_SUITE_P(EveryArea, AreaReadback, ::testing::ValuesIn(kReadbackCases));

}  // namespace
}  // namespace k7test
