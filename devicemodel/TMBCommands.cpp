/*
 * Builds a panel's command table from a COMMANDS/DEVICE element and sends its entries. The
 * constructor turns each hexadecimal child into BASE followed by the child's value written as
 * exactly LENGTH hex digits (HexDigits), with an "{ADMIN}" prefix when the child's ADMIN is
 * "true". DoCommand looks the text up by name or position, strips that prefix and hands the rest
 * to the device's WriteData. FBusy, set by a TBusyGuard for the time of one send, turns a nested
 * send into Busy.
 */
#include "TMBCommands.h"

#include "TDescriptionXml.h"
#include "TDeviceAccess.h"
#include "TDeviceModelErrors.h"
#include "uUtils.h"

// Example: Value $1A with 4 digits gives "1A", padded to "001A"; $12345 with 4 digits needs 5 and
// is refused; -1 becomes $FFFFFFFF and needs Digits of at least 8.
std::optional<QString> HexDigits(qint32 Value, int Digits) {
    if (Digits < 0)
        return std::nullopt;
    const quint32 v = static_cast<quint32>(Value);
    // Zero is taken apart because QString::number gives "0", one digit, which would refuse 0 when
    // Digits is 0.
    if (v == 0)
        return QString(Digits, u'0');
    const QString hex = QString::number(v, 16).toUpper();
    if (hex.size() > Digits)
        return std::nullopt;
    return QString(Digits - hex.size(), u'0') + hex;
}

bool CommandDigitsAccepted(const QString& GroupName, qint32 Digits, const char* Outcome) {
    if (Digits >= 0 && Digits <= MaxCommandDigits)
        return true;
    WriteErrorLog(QStringLiteral("COMMANDS %1 LENGTH = %2 (0..%3): %4")
                      .arg(GroupName)
                      .arg(Digits)
                      .arg(MaxCommandDigits)
                      .arg(QString::fromLatin1(Outcome)));
    return false;
}

// A BASE or LENGTH that is not hexadecimal, or a LENGTH outside 0..MaxCommandDigits, leaves the
// panel with no commands; the base is kept when only LENGTH fails.
TMBCommands::TMBCommands(TDeviceAccess* Device, const pugi::xml_node& CfgNode) : FDevice(Device) {
    const QString base = Attr(CfgNode, "BASE");
    if (!IsHexText(base))
        return;
    FBaseAddr = base;
    const QString length = Attr(CfgNode, "LENGTH");
    if (!IsHexText(length))
        return;
    const qint32 digits = DescStrToInt(length);
    if (!CommandDigitsAccepted(NodeName(CfgNode), digits, "the panel has no commands"))
        return;
    FLenth = digits;
    // Children whose text is not hexadecimal are skipped silently; a value too wide for LENGTH is
    // logged and skipped.
    for (pugi::xml_node c = CfgNode.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element)
            continue;
        const QString text = NodeText(c);
        if (!IsHexText(text))
            continue;
        const qint32 value = DescStrToInt(text);
        const std::optional<QString> digits = HexDigits(value, FLenth);
        if (!digits) {
            WriteErrorLog(QStringLiteral("COMMANDS %1 %2 = %3 does not fit LENGTH %4: command left out")
                              .arg(NodeName(CfgNode), NodeName(c), text)
                              .arg(FLenth));
            continue;
        }
        QString cmd = FBaseAddr + *digits;
        if (Attr(c, "ADMIN").compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            cmd.prepend(QStringLiteral("{ADMIN}"));
        FCmds.SetValue(NodeName(c), cmd);
    }
}

TWriteResult TMBCommands::DoCommand(const QString& AName) {
    if (FBusy)
        return TWriteResult::Busy;
    // The guard clears FBusy on every return and also when WriteData raises.
    TBusyGuard busy(FBusy);
    QString text = FCmds.Value(AName);
    if (text.isEmpty())
        return TWriteResult::NoCommand;
    if (!FDevice)
        return TWriteResult::NoTransport;
    // Only the first "{ADMIN}" is removed; 7 is its length.
    const qsizetype admin = text.indexOf(QLatin1String("{ADMIN}"));
    if (admin >= 0)
        text.remove(admin, 7);
    return FDevice->WriteData(text);
}

TWriteResult TMBCommands::DoCommand(int AIndex) {
    if (AIndex < 0 || AIndex >= FCmds.Count())
        return TWriteResult::NoCommand;
    return DoCommand(FCmds.NameAt(AIndex));
}
