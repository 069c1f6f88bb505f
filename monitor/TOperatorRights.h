#pragma once
// Rights follow the operator's record, not the login: an action that needs a right (confirming,
// commands, the administrators' windows and user administration) reads the logged-in operator's
// current record first (one query on its key, Tdm::CheckRight), so an operator demoted, disabled
// or removed meanwhile, here or at another workstation, is refused. A refusal is told to the
// operator and written to the error log.

#include "Tdm.h"

#include <QString>

#include <functional>

class QWidget;

// True when the logged-in operator may do Action now. Action names it for the error log (English,
// "confirm event 17"). Refused: Tell shows the operator why (a warning box when empty) and the
// error log says what was refused and why. A record that cannot be read leaves the session's
// rights (the ones of the login or the last check) to decide, and the error log says so.
bool OperatorMay(Tdm& Store, Tdm::TRight Right, const QString& Action,
                 const std::function<void(const QString& Text)>& Tell = {});
// The same, a refusal told in a warning box over Window, with its title.
bool OperatorMay(Tdm& Store, Tdm::TRight Right, const QString& Action, QWidget* Window);
