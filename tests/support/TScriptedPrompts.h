#pragma once
// Questions of the site model and the link units answered from a script, for tests of the
// libraries that link the site model (header only).

#include <QStringList>

#include "ISitePrompts.h"

// Answers questions from a script and records them.
class TScriptedPrompts : public ISitePrompts {
public:
    TAnswer AskYesNoCancel(const QString& Text, const QString& Caption) override {
        Asked << Caption + u'|' + Text;
        return Answer;
    }
    bool AskYesNoAtCursor(const QString& Text) override {
        Asked << Text;
        return Answer == TAnswer::Yes;
    }
    TAnswer Answer = TAnswer::Cancel;
    QStringList Asked;
};
