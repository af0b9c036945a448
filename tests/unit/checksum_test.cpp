#include "protocol/checksum.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

struct CrcCase {
    std::vector<quint8> bytes;
    int expected;
    const char* why;
};

TEST(Checksum, Crc16ModbusKnownVectors) {
    const CrcCase cases[] = {
        {{}, 0xFFFF, "empty input keeps the initial value"},
        {{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A}, 0xCDC5, "read 10 holding registers: frame ends C5 CD"},
        {{'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0x4B37, "CRC-16/MODBUS check value"},
    };
    for (const CrcCase& c : cases) {
        EXPECT_EQ(k7::Crc16Modbus(c.bytes.data(), static_cast<int>(c.bytes.size())), c.expected) << c.why;
        EXPECT_EQ(k7::Crc16ModbusBitwise(c.bytes.data(), static_cast<int>(c.bytes.size())), c.expected) << c.why;
    }
}

TEST(Checksum, LengthCountsModulo65536) {
    std::vector<quint8> bytes(65536 + 3, 0x5A);
    EXPECT_EQ(k7::Crc16Modbus(bytes.data(), 65536), 0xFFFF);
    EXPECT_EQ(k7::Crc16Modbus(bytes.data(), 65536 + 3), k7::Crc16Modbus(bytes.data(), 3));
    EXPECT_EQ(k7::ByteSum(bytes.data(), 65536), 0);
}

TEST(Checksum, TableFormMatchesBitLoopOnRandomInput) {
    std::mt19937 random(7);
    for (int round = 0; round < 500; ++round) {
        std::vector<quint8> bytes(random() % 300);
        for (quint8& b : bytes) b = static_cast<quint8>(random());
        const int n = static_cast<int>(bytes.size());
        ASSERT_EQ(k7::Crc16Modbus(bytes.data(), n), k7::Crc16ModbusBitwise(bytes.data(), n)) << n;
    }
}

TEST(Checksum, ByteSumIsUnreduced) {
    const quint8 abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(k7::ByteSum(abc, 0), 0);
    EXPECT_EQ(k7::ByteSum(abc, 3), 294);
    EXPECT_EQ(k7::ByteSum(abc, 3) & 0xFF, 0x26);
}

}  // namespace
