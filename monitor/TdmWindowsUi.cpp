#include "TdmWindowsUi.h"

#include "TMailboxDialog.h"
#include "TfrmLogin.h"

bool TdmWindowsUi::ShowLogin(Tdm& Store, int& UserId) {
    return ShowLoginDialog(
        Store.UserList(),
        [&Store](int Uid, const QString& Password) { return Store.CheckPassword(Uid, Password); }, UserId);
}

bool TdmWindowsUi::ShowMailboxMessage(const QString& Text) {
    return ShowMailboxDialog(Text);
}
