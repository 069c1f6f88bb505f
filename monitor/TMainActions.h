#pragma once
// Which of the main window's operator actions are enabled (run on every idle update).

struct TMainActionInputs {
    bool Administrator = false; // the logged-in operator
    bool CyclePlaying = false;  // the alarm sound repeats
    bool HistoryWindow = false; // a history window is wired in
    bool ValuesWindow = false;  // a values window is wired in
};

struct TMainActionEnabling {
    bool ChangeUser = false;
    bool History = false;
    bool Lang = false;
    bool Mute = false;
    bool PolutionCheck = false;
    bool SendMails = false;
    bool Users = false;

    bool operator==(const TMainActionEnabling&) const = default;
};

// Change of operator, language and messages are always enabled; history and users only for an
// administrator; mute only while the alarm sound repeats; the history and pollution actions only
// when their window is wired in.
TMainActionEnabling MainActionEnabling(const TMainActionInputs& In);
