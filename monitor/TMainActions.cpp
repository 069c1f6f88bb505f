/*
 * Turns the operator's rights and the window's state into enabled flags; history needs both an
 * administrator and a history window.
 */
#include "TMainActions.h"

TMainActionEnabling MainActionEnabling(const TMainActionInputs& In) {
    TMainActionEnabling e;
    e.ChangeUser = true;
    e.History = In.Administrator && In.HistoryWindow;
    e.Lang = true;
    e.Mute = In.CyclePlaying;
    e.PolutionCheck = In.ValuesWindow;
    e.SendMails = true;
    e.Users = In.Administrator;
    return e;
}
