/*
 * Builds the operator dialog's widgets and sets which of them each mode fills and enables; on OK
 * it validates, runs the optional write and accepts. The dialog keeps the record it was opened
 * with in FRec. StoreInto copies into a record only the fields the mode lets the operator change,
 * both for the write in btnOkClick and for the caller in UserDialog. AddUserDialog, EditUserDialog
 * and ChangePasswordDialog pass no write, so their OK only validates, and the caller receives the
 * values afterwards.
 */
#include "TEditUserFrm.h"

#include "MLfmt.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

TEditUserFrm::TEditUserFrm(TMode Mode, const TUsrRec& Rec, QWidget* Parent)
    : TMLForm(Parent), FMode(Mode), FRec(Rec) {
    setObjectName(QStringLiteral("EditUserFrm"));
    setWindowTitle(QStringLiteral("Edit User"));
    setModal(true);

    gbxEditUser = new QGroupBox(QStringLiteral("Edit User"), this);
    gbxEditUser->setObjectName(QStringLiteral("gbxEditUser"));
    auto* lbUserName = new QLabel(QStringLiteral("User Name"), gbxEditUser);
    lbUserName->setObjectName(QStringLiteral("lbUserName"));
    edUserName = new QLineEdit(gbxEditUser);
    edUserName->setObjectName(QStringLiteral("edUserName"));
    edUserName->setPlaceholderText(QStringLiteral("enter user name"));
    edUserName->setToolTip(QStringLiteral("enter user name"));
    // Both edits stop input at UsrRecTextLength, and StoreInto cuts again with left(), so neither
    // the name nor the password can exceed that length.
    edUserName->setMaxLength(UsrRecTextLength);
    auto* lbUserPwd = new QLabel(QStringLiteral("User Password"), gbxEditUser);
    lbUserPwd->setObjectName(QStringLiteral("lbUserPwd"));
    edUserPwd = new QLineEdit(gbxEditUser);
    edUserPwd->setObjectName(QStringLiteral("edUserPwd"));
    edUserPwd->setEchoMode(QLineEdit::Password);
    edUserPwd->setPlaceholderText(QStringLiteral("enter password"));
    edUserPwd->setToolTip(QStringLiteral("enter password"));
    edUserPwd->setMaxLength(UsrRecTextLength);
    auto* lbAdmin = new QLabel(QStringLiteral("Administrator"), gbxEditUser);
    lbAdmin->setObjectName(QStringLiteral("lbAdmin"));
    cbAdmin = new QCheckBox(gbxEditUser);
    cbAdmin->setObjectName(QStringLiteral("cbAdmin"));
    lbUserName->setBuddy(edUserName);
    lbUserPwd->setBuddy(edUserPwd);
    lbAdmin->setBuddy(cbAdmin);

    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnOk, &QPushButton::clicked, this, &TEditUserFrm::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* grid = new QGridLayout(gbxEditUser);
    grid->addWidget(lbUserName, 0, 0);
    grid->addWidget(edUserName, 0, 1);
    grid->addWidget(lbUserPwd, 1, 0);
    grid->addWidget(edUserPwd, 1, 1);
    grid->addWidget(lbAdmin, 2, 0);
    grid->addWidget(cbAdmin, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnCancel);
    buttons->addStretch();
    buttons->addWidget(btnOk);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(gbxEditUser);
    layout->addLayout(buttons);
    resize(333, 160);

    // The password edit always starts empty: no stored password ever reaches a window.
    switch (FMode) {
    case umNew:
        break;
    case umEdit:
        edUserName->setText(Rec.name);
        cbAdmin->setChecked(Rec.adm);
        // In edit mode the password edit is disabled, and btnOkClick skips its emptiness check.
        edUserPwd->setEnabled(false);
        break;
    case umPassword:
        edUserName->setText(Rec.name);
        cbAdmin->setChecked(Rec.adm);
        // In password mode the name and flag are only shown. StoreInto does not read them in this
        // mode.
        edUserName->setEnabled(false);
        cbAdmin->setEnabled(false);
        break;
    }
    InitializeForm();
}

void TEditUserFrm::Refuse(const QString& Message, QWidget* Focus) {
    // The message passes through GetLocalizedMessage before it is shown. Focus then returns to the
    // field at fault so the operator can retype.
    QMessageBox box(QMessageBox::NoIcon, windowTitle(), GetLocalizedMessage(Message), QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    Focus->setFocus();
}

void TEditUserFrm::btnOkClick() {
    // A name made only of blanks counts as empty. A name that passes is stored untrimmed.
    if (edUserName->text().trimmed().isEmpty()) {
        Refuse(QStringLiteral("User Name is Empty"), edUserName);
        return;
    }
    // The edit mode neither shows nor changes the password.
    if (FMode != umEdit && edUserPwd->text().trimmed().isEmpty()) {
        Refuse(QStringLiteral("User Password is Empty"), edUserPwd);
        return;
    }
    if (FApply) {
        // The write gets a copy of FRec filled by StoreInto. FRec takes the copy, with any id the
        // write added, only when the write returned an empty text. A failure leaves FRec and the
        // typed fields as they were, and the dialog stays open.
        TUsrRec rec = FRec;
        QString password;
        StoreInto(rec, password);
        const QString failure = FApply(rec, password);
        if (!failure.isEmpty()) {
            QMessageBox box(QMessageBox::Warning, windowTitle(), failure, QMessageBox::Ok, this);
            box.setTextFormat(Qt::PlainText);
            box.exec();
            return;
        }
        FRec = rec;
    }
    // With no write set, OK accepts after the checks alone.
    accept();
}

void TEditUserFrm::StoreInto(TUsrRec& Rec, QString& Password) const {
    // Fields the mode does not cover keep the values Rec already had. In edit mode Password is
    // left as the caller passed it.
    switch (FMode) {
    case umNew:
        Rec.adm = cbAdmin->isChecked();
        Rec.name = edUserName->text().left(UsrRecTextLength);
        Password = edUserPwd->text().left(UsrRecTextLength);
        break;
    case umEdit:
        Rec.adm = cbAdmin->isChecked();
        Rec.name = edUserName->text().left(UsrRecTextLength);
        break;
    case umPassword:
        Password = edUserPwd->text().left(UsrRecTextLength);
        break;
    }
}

bool UserDialog(TEditUserFrm::TMode Mode, TUsrRec& Rec, QString& Password,
                const TEditUserFrm::TApply& Apply) {
    // The parent is the active window, which may be null. The unique_ptr deletes the dialog when
    // the function returns.
    auto dialog = std::make_unique<TEditUserFrm>(Mode, Rec, QApplication::activeWindow());
    dialog->SetApply(Apply);
    if (dialog->exec() != QDialog::Accepted)
        return false;
    // Rec first takes the record as the write left it, and then StoreInto lays the edited fields
    // over it again. With no write, FRec is the record the dialog opened with, so the caller gets
    // its record plus the dialog's changes.
    Rec = dialog->Record();
    dialog->StoreInto(Rec, Password);
    return true;
}

bool AddUserDialog(TUsrRec& Rec, QString& Password) {
    return UserDialog(TEditUserFrm::umNew, Rec, Password, {});
}

bool EditUserDialog(TUsrRec& Rec) {
    // Edit mode never fills the password, so this string only satisfies the parameter.
    QString unused;
    return UserDialog(TEditUserFrm::umEdit, Rec, unused, {});
}

bool ChangePasswordDialog(TUsrRec& Rec, QString& Password) {
    return UserDialog(TEditUserFrm::umPassword, Rec, Password, {});
}
