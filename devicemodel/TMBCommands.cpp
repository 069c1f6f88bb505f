#include "TMBCommands.h"

#include "TDescriptionXml.h"
#include "TDeviceAccess.h"
#include "TDeviceModelErrors.h"
#include "uUtils.h"

QString HexDigits(qint32 Value, int Digits) {
    const QString hex = QString::number(static_cast<quint32>(Value), 16).toUpper();
    return hex.size() >= Digits ? hex : QString(Digits - hex.size(), u'0') + hex;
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
    for (pugi::xml_node c = CfgNode.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element)
            continue;
        const QString text = NodeText(c);
        if (!IsHexText(text))
            continue;
        QString cmd = FBaseAddr + HexDigits(DescStrToInt(text), FLenth);
        if (Attr(c, "ADMIN").compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            cmd.prepend(QStringLiteral("{ADMIN}"));
        FCmds.SetValue(NodeName(c), cmd);
    }
}

bool TMBCommands::DoCommand(const QString& AName) {
    if (FBusy)
        return false;
    TBusyGuard busy(FBusy);
    QString text = FCmds.Value(AName);
    if (text.isEmpty() || !FDevice)
        return false;
    const qsizetype admin = text.indexOf(QLatin1String("{ADMIN}"));
    if (admin >= 0)
        text.remove(admin, 7);
    return FDevice->WriteData(text);
}

bool TMBCommands::DoCommand(int AIndex) {
    if (AIndex < 0 || AIndex >= FCmds.Count())
        return false;
    return DoCommand(FCmds.NameAt(AIndex));
}
