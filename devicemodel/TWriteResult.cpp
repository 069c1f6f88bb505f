/*
 * Gives each write outcome a fixed English reason, used as both the log text and the catalogue
 * key.
 */
#include "TWriteResult.h"

QString WriteResultText(TWriteResult Result) {
    switch (Result) {
    case TWriteResult::Sent:
        return QStringLiteral("sent");
    case TWriteResult::Busy:
        return QStringLiteral("another command is still being sent");
    case TWriteResult::NoCommand:
        return QStringLiteral("the command is not known");
    case TWriteResult::NoTransport:
        return QStringLiteral("the panel has no connection set up");
    case TWriteResult::Offline:
        return QStringLiteral("the panel is offline");
    case TWriteResult::LockTimeout:
        return QStringLiteral("the panel's connection stayed busy");
    case TWriteResult::ConnectFailed:
        return QStringLiteral("the connection to the panel failed");
    case TWriteResult::SendFailed:
        return QStringLiteral("sending to the panel failed");
    case TWriteResult::GivenUp:
        return QStringLiteral("the command was given up before it could be sent");
    }
    // Reached only for a value outside the listed enumerators, for example an integer cast to
    // TWriteResult.
    return QStringLiteral("unknown reason");
}
