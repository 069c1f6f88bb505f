#pragma once
// The store's own windows on screen: the login dialog and the mailbox box.

#include "Tdm.h"

class TdmWindowsUi : public ITdmUi {
public:
    bool ShowLogin(Tdm& Store, int& UserId) override;
    bool ShowMailboxMessage(const QString& Text) override;
    // A warning box over the login's place, the text as plain text.
    void ShowLoginFailure(const QString& Text) override;
};
