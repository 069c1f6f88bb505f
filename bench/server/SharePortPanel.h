#pragma once
// The panel behind the share port of the server benchmarks: eight holding registers, and the
// request a workstation-like client sends for four of them.

#include "TPanelFraming.h"

#include <QByteArray>

namespace SharePortPanel {

// One holding-register read of 4 registers at 0, unit 1, with its CRC.
inline QByteArray ReadRequest() {
    return TRtuFraming().Frame(QByteArray::fromHex("010300000004"));
}

// The panel description: 8 registers at 0 to 7.
inline constexpr const char* Description = R"(<MODBUS>
  <EXCHANGE TYPE="RTU"><READ DATAOFFSET="3" ADDRLEN="4" COUNTLEN="4">$0103</READ>
    <WRITE ADDRLEN="4" COUNTLEN="4">$0106</WRITE></EXCHANGE>
  <TYPES><REGISTER TYPE="VALUE" BYTESIZE="2"/></TYPES>
  <COMPONENTS><WORD><VALUE TYPE="REGISTER"/></WORD></COMPONENTS>
  <ENTITIES><REGS BASE="0" ITEMS="8" SHIFT="1" COMPONENT="WORD"/></ENTITIES>
</MODBUS>)";

} // namespace SharePortPanel
