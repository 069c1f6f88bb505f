/*
 * Builds the modal users dialog: a list of operators keyed by id in each item's user data, four
 * tool buttons driven by actions, and a Close button. UpdateActions recomputes which actions are
 * enabled whenever the selection or the session's rights change. Every action handler ends with
 * FillUserList, which rebuilds the list from the store, reselects the previous id and updates the
 * actions again. Writes go through UserDialog with a callback that returns an empty text on
 * success, or otherwise WriteFailure's text.
 */
#include "TUsers_form.h"

#include "MLfmt.h"
#include "TEditUserFrm.h"
#include "TOperatorRights.h"
#include "Tdm.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

TUsers_form::TUsers_form(Tdm& Store, QWidget* Parent) : TMLForm(Parent), FStore(Store) {
    setObjectName(QStringLiteral("Users_form"));
    setWindowTitle(QStringLiteral("Users_form"));
    setModal(true);

    gbxUsers = new QGroupBox(QStringLiteral("Users"), this);
    gbxUsers->setObjectName(QStringLiteral("gbxUsers"));
    lbxUsers = new QListWidget(gbxUsers);
    lbxUsers->setObjectName(QStringLiteral("lbxUsers"));
    lbxUsers->setSelectionMode(QAbstractItemView::SingleSelection);

    // Every action is tagged with the category "admin" and connected to its handler slot on this
    // form.
    auto action = [this](const char* Name, const QString& Text, void (TUsers_form::*Slot)()) {
        auto* a = new QAction(Text, this);
        a->setObjectName(QLatin1String(Name));
        a->setProperty("category", QStringLiteral("admin"));
        connect(a, &QAction::triggered, this, Slot);
        return a;
    };
    acAddUser = action("acAddUser", QStringLiteral("+"), &TUsers_form::acAddUserExecute);
    acEditUser = action("acEditUser", QStringLiteral(">"), &TUsers_form::acEditUserExecute);
    acDelUser = action("acDelUser", QStringLiteral("-"), &TUsers_form::acDelUserExecute);
    acChangePassword = action("acChangePassword", QString(), &TUsers_form::acChangePasswordExecute);
    acChangePassword->setIcon(style()->standardIcon(QStyle::SP_DialogResetButton));
    acChangePassword->setToolTip(QStringLiteral("Change Password"));

    auto* side = new QVBoxLayout;
    side->addWidget(AddButton(acAddUser, QStringLiteral("btnAddUser")));
    side->addWidget(AddButton(acEditUser, QStringLiteral("btnEditUser")));
    side->addWidget(AddButton(acDelUser, QStringLiteral("btnDelUser")));
    side->addWidget(AddButton(acChangePassword, QStringLiteral("btnChangePassword")));
    side->addStretch();
    auto* box = new QHBoxLayout(gbxUsers);
    box->addWidget(lbxUsers, 1);
    box->addLayout(side);

    btnClose = new QPushButton(QStringLiteral("&Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(gbxUsers, 1);
    layout->addLayout(buttons);
    resize(327, 399);

    // Both signals are watched because the selection can be cleared while the current row stays
    // the same. A change of the session's rights in the store refreshes the buttons too.
    connect(lbxUsers, &QListWidget::currentRowChanged, this, &TUsers_form::UpdateActions);
    connect(lbxUsers, &QListWidget::itemSelectionChanged, this, &TUsers_form::UpdateActions);
    connect(&FStore, &Tdm::SessionRightsChanged, this, &TUsers_form::UpdateActions);
    // This runs before any operator is listed, so at first only Add can be enabled.
    UpdateActions();
    InitializeForm();
}

QToolButton* TUsers_form::AddButton(QAction* Action, const QString& Name) {
    auto* b = new QToolButton(gbxUsers);
    b->setObjectName(Name);
    b->setDefaultAction(Action);
    b->setAutoRaise(true);
    return b;
}

void TUsers_form::FillUserList() {
    // The id is taken before clear(), which deletes every item. An id no longer in the store ends
    // with no selection.
    const int selected = SelectedUserId();
    lbxUsers->clear();
    for (const TUsrRec& r : FStore.UserList()) {
        // Operator names are shown as they are (list items never read markup).
        auto* item = new QListWidgetItem(r.name, lbxUsers);
        item->setData(Qt::UserRole, r.uid);
        if (r.uid == selected)
            lbxUsers->setCurrentItem(item);
    }
    UpdateActions();
}

int TUsers_form::SelectedUserId() const {
    const QListWidgetItem* item = lbxUsers->currentItem();
    // A current item that is not selected counts as no selection.
    if (!item || !item->isSelected())
        return -1;
    return item->data(Qt::UserRole).toInt();
}

void TUsers_form::UpdateActions() {
    // Only an administrator keeps operators: an administrator who gave up the flag (here or as
    // found by a check) keeps only "Close".
    const bool administrator = FStore.User_Adm();
    const int uid = SelectedUserId();
    // FindUser confirms that the selected id is still in the store's list, not only in the widget.
    const bool selected = administrator && uid >= 0 && FStore.FindUser(uid) != nullptr;
    acAddUser->setEnabled(administrator);
    acEditUser->setEnabled(selected);
    acChangePassword->setEnabled(selected);
    // The logged-in operator cannot disable their own record.
    acDelUser->setEnabled(selected && uid != FStore.User_id());
}

bool TUsers_form::AdministratorMay(const QString& Action) {
    return OperatorMay(FStore, Tdm::TRight::Administrator, Action, this);
}

QString TUsers_form::WriteFailure() const {
    // A refusal to strip the last administrator gets its own text. Any other failure adds the
    // store's last error on a second line.
    if (FStore.LastUserWrite() == Tdm::TUserWrite::LastAdministrator)
        return GetLocalizedMessage(
            QStringLiteral("The last administrator cannot lose the administrator rights or be disabled."));
    return GetLocalizedMessage(QStringLiteral("The user could not be saved.")) + u'\n' + FStore.LastError();
}

// The dialogs write through the store when OK is pressed and stay open when the write failed.
void TUsers_form::acAddUserExecute() {
    if (!AdministratorMay(QStringLiteral("add an operator"))) {
        // Refilling also runs UpdateActions, so the buttons follow the rights the store now holds.
        FillUserList();
        return;
    }
    TUsrRec rec;
    QString password;
    UserDialog(TEditUserFrm::umNew, rec, password, [this](TUsrRec& Rec, const QString& Password) {
        return FStore.addUser(Rec, Password) ? QString() : WriteFailure();
    });
    FillUserList();
}

void TUsers_form::acEditUserExecute() {
    const TUsrRec* found = FStore.FindUser(SelectedUserId());
    if (found && AdministratorMay(QStringLiteral("edit operator %1").arg(found->uid))) {
        // The record is copied because a change rebuilds the store's list, which would leave found
        // pointing into the old list. The edit mode takes no password, hence the unused text.
        TUsrRec rec = *found;
        QString unused;
        UserDialog(TEditUserFrm::umEdit, rec, unused, [this](TUsrRec& Rec, const QString&) {
            return FStore.editUser(Rec) ? QString() : WriteFailure();
        });
    }
    FillUserList();
}

void TUsers_form::acChangePasswordExecute() {
    const TUsrRec* found = FStore.FindUser(SelectedUserId());
    if (found && AdministratorMay(QStringLiteral("change the password of operator %1").arg(found->uid))) {
        TUsrRec rec = *found;
        QString password;
        UserDialog(TEditUserFrm::umPassword, rec, password, [this](TUsrRec& Rec, const QString& Password) {
            return FStore.editUser(Rec, Password) ? QString() : WriteFailure();
        });
    }
    FillUserList();
}

void TUsers_form::acDelUserExecute() {
    const int uid = SelectedUserId();
    const TUsrRec* found = FStore.FindUser(uid);
    // The check against the logged-in operator's own id is repeated here, whatever the enabled
    // state of the action.
    if (found && uid != FStore.User_id() &&
        AdministratorMay(QStringLiteral("disable operator %1").arg(uid))) {
        const TUsrRec rec = *found;
        QMessageBox box(QMessageBox::Question, windowTitle(),
                        GetLocalizedMessage(QStringLiteral("Are You Sure?")),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setTextFormat(Qt::PlainText);
        // No is the default, so pressing Enter does not disable an operator.
        box.setDefaultButton(QMessageBox::No);
        // removeUser runs only after Yes. Its failure is shown as plain text, so the store's error
        // text is never read as markup.
        if (box.exec() == QMessageBox::Yes && !FStore.removeUser(rec)) {
            QMessageBox failed(QMessageBox::Warning, windowTitle(), WriteFailure(), QMessageBox::Ok, this);
            failed.setTextFormat(Qt::PlainText);
            failed.exec();
        }
    }
    FillUserList();
}

void ShowUsersForm(Tdm& Store) {
    // The unique pointer deletes the dialog when exec returns. The list is filled only here, after
    // construction.
    auto form = std::make_unique<TUsers_form>(Store, QApplication::activeWindow());
    form->FillUserList();
    form->exec();
}
