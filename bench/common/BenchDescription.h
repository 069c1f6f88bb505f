#pragma once
// What the benchmarks share: the realistic description of a panel (zones, the panel, four loops
// of sensors and modules, BenchListItems entities a list) and the resident memory of the process.

#include <QByteArray>

constexpr int BenchListItems = 127;
constexpr int BenchItemSize = 8;

// The description: EXCHANGE TYPE "TAVOCFG", value, enumeration and flags types, the lists ZONE
// (at $1000), PANEL (at $0F00) and LOOP1 to LOOP4 with SENSOR and MODULE lists, and commands.
QByteArray BenchPanelDescription();

// Resident memory of this process in KiB (0 when it cannot be read).
long BenchResidentKiB();
