#pragma once
// The panel's own commands (COMMANDS/DEVICE): name=command text entries sent through the device
// model's write.

#include "TNameValueList.h"
#include "TWriteResult.h"

#include <QString>
#include <QStringList>

#include <optional>

#include <pugixml.hpp>

class TDeviceAccess;

class TMBCommands {
public:
    // CfgNode is the COMMANDS/DEVICE element.
    TMBCommands(TDeviceAccess* Device, const pugi::xml_node& CfgNode);

    // Sends the command through the device model's write: Sent, or why it did not go out (Busy
    // while another command of the panel is being sent, NoCommand for an unknown name or index).
    TWriteResult DoCommand(const QString& AName);
    TWriteResult DoCommand(int AIndex);
    // "name=text" per command, in document order.
    QStringList CmdList() const { return FCmds.Lines(); }
    const TNameValueList& Commands() const { return FCmds; }
    const QString& BaseAddr() const { return FBaseAddr; }
    int Length() const { return FLenth; }
    bool Busy() const { return FBusy; }

private:
    bool FBusy = false;
    TDeviceAccess* FDevice;
    QString FBaseAddr;
    qint32 FLenth = 0;
    TNameValueList FCmds;
};

// Largest "LENGTH" (digits of a command value) of a command group.
constexpr int MaxCommandDigits = 4096;
// Whether a command group's LENGTH lies in 0..MaxCommandDigits; when not, writes an error-log line
// naming the group and what follows (Outcome): the group then gives no commands.
bool CommandDigitsAccepted(const QString& GroupName, qint32 Digits, const char* Outcome);

// Sets a busy flag for the time of one command (also when the write raises).
class TBusyGuard {
public:
    explicit TBusyGuard(bool& Busy) : FBusy(Busy) { FBusy = true; }
    ~TBusyGuard() { FBusy = false; }
    TBusyGuard(const TBusyGuard&) = delete;
    TBusyGuard& operator=(const TBusyGuard&) = delete;

private:
    bool& FBusy;
};

// Value as upper-case hexadecimal in exactly Digits digits, zero-padded (a negative value is its
// 32-bit two's complement, eight digits). Nothing when the value needs more digits than that: a
// value that does not fit its field is refused, never widened (0 fits in no digits at all).
std::optional<QString> HexDigits(qint32 Value, int Digits);
