#pragma once
// How a write to a panel ended: the bytes went out, or why they did not. Commands (an entity's or
// the panel's own) hand it up to the window that sent them, which tells the operator and logs it.

#include <QString>

enum class TWriteResult {
    Sent,          // the bytes went out (nothing is read back)
    Busy,          // another command of the same entity or panel is still being sent
    NoCommand,     // no such command, or a command without a text
    NoTransport,   // the panel has no framing or no transport (its description has no usable EXCHANGE)
    Offline,       // the panel is not connected: the last probe did not reach it
    LockTimeout,   // other exchanges kept the panel's connection beyond the write's wait for it
    ConnectFailed, // the connection to the panel could not be opened
    SendFailed,    // the connection failed while the bytes were sent
    GivenUp,       // a bounded command's time ran out, or its transport or share port stopped, first
};

// The reason in English ("the panel is offline"): for the error log, and the key under which the
// windows look up the operator's text in the message catalogue.
QString WriteResultText(TWriteResult Result);
