/*
 * Shows the store's login, mailbox and login-failure windows; the login dialog checks passwords
 * through the store it is given.
 */
#include "TdmWindowsUi.h"

#include "MLfmt.h"
#include "TMailboxDialog.h"
#include "TfrmLogin.h"

#include <QMessageBox>

bool TdmWindowsUi::ShowLogin(Tdm& Store, int& UserId) {
    // Store is captured by reference; the modal dialog calls it only during this call.
    return ShowLoginDialog(
        Store.UserList(),
        [&Store](int Uid, const QString& Password) { return Store.CheckPassword(Uid, Password); }, UserId);
}

bool TdmWindowsUi::ShowMailboxMessage(const QString& Text) {
    return ShowMailboxDialog(Text);
}

void TdmWindowsUi::ShowLoginFailure(const QString& Text) {
    QMessageBox box(QMessageBox::Warning,
                    GetLocalizedMessage(QStringLiteral("Login"), QStringLiteral("DEFAULT")), Text,
                    QMessageBox::Ok);
    // Text is shown literally, never read as rich text.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
