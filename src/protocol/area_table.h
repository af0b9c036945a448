// The six device areas: kind, Modbus read function, address base and cache image size.
#pragma once

namespace k7 {

constexpr int kAreaCount = 6;

struct AreaInfo {
    bool bits;         // bit area (address is a bit number) or word area (byte offset)
    int readFunction;  // Modbus read function
    int writeFunction; // 5 for coils, 6/16 for registers, 0 when the area takes no writes
    int addressBase;   // added to the device address on the wire
    int imageSize;     // bytes in the flat cache image
};

constexpr AreaInfo kAreas[kAreaCount] = {
    {true, 2, 0, 0, 512},      // AreaInputBits
    {true, 1, 5, 0, 512},      // AreaCoils
    {true, 1, 5, 128, 512},    // AreaCoilsFrom128
    {false, 3, 16, 0, 20400},  // AreaHoldingRegs
    {false, 4, 0, 0, 1280},    // AreaInputRegs
    {false, 4, 16, 8, 1280},   // AreaRegsFrom8
};

constexpr bool isArea(int areaType) { return areaType >= 0 && areaType < kAreaCount; }
constexpr bool isBitArea(int areaType) { return isArea(areaType) && kAreas[areaType].bits; }
constexpr bool isWordArea(int areaType) { return isArea(areaType) && !kAreas[areaType].bits; }

constexpr int kFunctionWriteCoil = 5;
constexpr int kFunctionWriteRegister = 6;
constexpr int kFunctionWriteRegisters = 16;

}  // namespace k7
