/*
 * Builds the XML panel description that the benchmarks parse, and reads the resident memory of the
 * process. The description starts with a fixed raw-string header that declares the exchange, the
 * value, enumeration and flags types, and the components. Generated entity lists and commands
 * follow, sized by BenchListItems and BenchItemSize. BenchResidentKiB reads the Linux statm file
 * and converts pages to KiB.
 */
#include "BenchDescription.h"

#include <QFile>
#include <QList>
#include <QString>

#include <unistd.h>

QByteArray BenchPanelDescription() {
    // The raw string leaves ENTITIES open, so every fragment appended below goes inside it until
    // the closing tag is added.
    QByteArray x = R"(<?xml version="1.0" encoding="UTF-8"?>
<TAVO_PANEL>
<EXCHANGE TYPE="TAVOCFG"><READ DATAOFFSET="2" ADDRLEN="4" COUNTLEN="4">$5244</READ><WRITE ADDRLEN="4" COUNTLEN="4">$5744</WRITE></EXCHANGE>
<TYPES>
<STATE TYPE="VALUE" BYTESIZE="1">
<V0 NAME="Normal" TYPE="NORMAL" CONFIRMATION="false">0</V0><V1 NAME="Fire" TYPE="ALARM">1</V1>
<V2 NAME="Pre-alarm" TYPE="WARNING">2</V2><V3 NAME="Fault" TYPE="ERROR">3</V3><V4 NAME="Disabled" TYPE="INFO">4</V4>
<V5 NAME="Test" TYPE="INFO">5</V5><V6 NAME="Dirty" TYPE="WARNING">6</V6><V7 NAME="Missing" TYPE="ERROR">7</V7>
</STATE>
<KIND TYPE="VALUE" BYTESIZE="1">
<K0 NAME="None">0</K0><K1 NAME="Optical">1</K1><K2 NAME="Heat">2</K2><K3 NAME="Multi">3</K3><K4 NAME="Call point">4</K4>
<K5 NAME="Sounder">5</K5><K6 NAME="Input">6</K6><K7 NAME="Output">7</K7><K8 NAME="Relay">8</K8><K9 NAME="Isolator">9</K9>
</KIND>
<NUMBER TYPE="VALUE" BYTESIZE="2" DISPTYPE="INT"/>
<LEVEL TYPE="VALUE" BYTESIZE="1" DISPTYPE="INT" SUFFIX=" %"/>
<ONOFF TYPE="VALUE" BYTESIZE="1"><OFF NAME="Off" TYPE="NORMAL" CONFIRMATION="false">0</OFF><ON NAME="On" TYPE="WARNING">1</ON></ONOFF>
<BITS TYPE="FLAGS">
<FLAG BIT="0" TYPE="ONOFF" NAME="DISABLED"/><FLAG BIT="1" TYPE="ONOFF" NAME="TEST"/><FLAG BIT="2" TYPE="ONOFF" NAME="LED"/>
<FLAG BIT="3" TYPE="ONOFF" NAME="ISOLATED"/><FLAG BIT="7" TYPE="ONOFF" NAME="NEW"/>
</BITS>
<RAW TYPE="VALUE" BYTESIZE="2"/>
</TYPES>
<COMPONENTS>
<DEVICE><STATE TYPE="STATE"/><TYPE TYPE="KIND"/><ZONE TYPE="NUMBER"/><FLAGS TYPE="BITS"/><LEVEL TYPE="LEVEL"/><SPARE TYPE="RAW"/></DEVICE>
<ZONE><STATE TYPE="STATE"/><TYPE TYPE="KIND"/><NUMBER TYPE="NUMBER"/><FLAGS TYPE="BITS"/><LEVEL TYPE="LEVEL"/><SPARE TYPE="RAW"/></ZONE>
<PANEL><STATE TYPE="STATE"/><FLAGS TYPE="BITS"/></PANEL>
</COMPONENTS>
<ENTITIES>
)";
    // %2 appears twice, so LENGTH and SHIFT are both BenchItemSize. With the header's values that
    // is 127 zone items of 8 bytes, one every 8 bytes.
    x += QStringLiteral("<ZONE BASE=\"$1000\" ITEMS=\"%1\" LENGTH=\"%2\" SHIFT=\"%2\" COMPONENT=\"ZONE\"/>\n")
             .arg(BenchListItems)
             .arg(BenchItemSize)
             .toUtf8();
    // The PANEL list has no ITEMS attribute, and its LENGTH and SHIFT are fixed at 2 rather than
    // taken from BenchItemSize.
    x += "<PANEL BASE=\"$0F00\" LENGTH=\"2\" SHIFT=\"2\" COMPONENT=\"PANEL\"/>\n";
    for (int loop = 1; loop <= 4; ++loop) {
        x += QStringLiteral("<LOOP%1>").arg(loop).toUtf8();
        // kind 0 is the SENSOR list and kind 1 is the MODULE list. The base is 0x2000 + (loop*2 +
        // kind)*0x1000, so loop 1 gives 0x4000 and 0x5000 and loop 4 gives 0xA000 and 0xB000.
        // arg(int) writes these bases in decimal (16384 for 0x4000), without the $ used by ZONE
        // and PANEL.
        for (int kind = 0; kind < 2; ++kind)
            x += QStringLiteral(
                     "<%1 BASE=\"%2\" ITEMS=\"%3\" LENGTH=\"%4\" SHIFT=\"%4\" COMPONENT=\"DEVICE\"/>")
                     .arg(kind == 0 ? QStringLiteral("SENSOR") : QStringLiteral("MODULE"))
                     .arg(0x2000 + (loop * 2 + kind) * 0x1000)
                     .arg(BenchListItems)
                     .arg(BenchItemSize)
                     .toUtf8();
        // Each LOOPn element wraps both of its lists.
        x += QStringLiteral("</LOOP%1>\n").arg(loop).toUtf8();
    }
    x += "</ENTITIES>\n<COMMANDS>\n";
    // %1 fills the BASE and both tag names, so each of the four loops gets one SENSOR command
    // block.
    for (int loop = 1; loop <= 4; ++loop)
        x += QStringLiteral("<LOOP%1.SENSOR BASE=\"06%1\" LENGTH=\"4\" ITEMSHIFT=\"$10\"><DISABLE "
                            "ADMIN=\"true\" MASK=\"XXXXXXX0\">1</DISABLE>"
                            "<ENABLE MASK=\"XXXXXXX1\">2</ENABLE><TEST>3</TEST></LOOP%1.SENSOR>\n")
                 .arg(loop)
                 .toUtf8();
    // This DEVICE command block is written once, outside the loop.
    x += "<DEVICE BASE=\"0500\" LENGTH=\"4\"><RESET ADMIN=\"true\">1</RESET><MUTE>2</MUTE><EVACUATE "
         "ADMIN=\"true\">3</EVACUATE></DEVICE>\n";
    // Closes COMMANDS and the root element opened in the raw string.
    x += "</COMMANDS>\n</TAVO_PANEL>\n";
    return x;
}

long BenchResidentKiB() {
    QFile f(QStringLiteral("/proc/self/statm"));
    // If the file cannot be opened (for example on a system without /proc), the function returns
    // 0.
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // statm holds space-separated page counts, and the second field is the resident set.
    const QList<QByteArray> parts = f.readAll().split(' ');
    // The result is resident pages times the page size in KiB: with 4096-byte pages each page
    // counts 4. If there are fewer than two fields, or the field is not a number, the result is 0.
    return parts.size() > 1 ? parts[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}
