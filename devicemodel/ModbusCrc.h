#pragma once
// CRC-16/MODBUS: start value FFFF, reflected polynomial A001, no final xor. Appended to frames
// low byte first.

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>

std::uint16_t ModbusCrc16(QByteArrayView Data);
// Appends the CRC of all of Data, low byte first.
void AppendModbusCrc(QByteArray& Data);
// True when the last two bytes are the CRC (low byte first) of the bytes before them. A frame of
// fewer than 3 bytes fails.
bool CheckModbusCrc(QByteArrayView Frame);
