/*
 * Computes CRC-16/MODBUS bit by bit, shifting right and folding in A001 whenever a 1 bit drops
 * out. AppendModbusCrc builds on it to seal a frame, and CheckModbusCrc builds on it to test a
 * received one.
 */
#include "ModbusCrc.h"

std::uint16_t ModbusCrc16(QByteArrayView Data) {
    std::uint16_t crc = 0xFFFF;
    for (char c : Data) {
        crc ^= static_cast<std::uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit) {
            const bool out = crc & 1u;
            crc >>= 1;
            if (out)
                crc ^= 0xA001;
        }
    }
    return crc;
}

void AppendModbusCrc(QByteArray& Data) {
    const std::uint16_t crc = ModbusCrc16(Data);
    // A CRC of 0x1234 is appended as 0x34 then 0x12, the order CheckModbusCrc puts back together.
    Data.append(static_cast<char>(crc & 0xFF));
    Data.append(static_cast<char>(crc >> 8));
}

bool CheckModbusCrc(QByteArrayView Frame) {
    if (Frame.size() < 3)
        return false;
    const qsizetype body = Frame.size() - 2;
    const std::uint16_t crc = ModbusCrc16(Frame.first(body));
    const auto lo = static_cast<std::uint8_t>(Frame[body]);
    const auto hi = static_cast<std::uint8_t>(Frame[body + 1]);
    return crc == static_cast<std::uint16_t>(lo | (hi << 8));
}
