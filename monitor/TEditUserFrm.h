#pragma once
// The operator dialog in its three modes: new operator, edit (name and administrator flag) and
// change password. It never holds a stored password: the password edit starts empty. Given a
// write, OK runs it and the dialog closes only when it succeeded; otherwise a box says why and
// the dialog stays open with what was typed.

#include "TMLForm.h"
#include "TUsrRec.h"

#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TEditUserFrm : public TMLForm {
    Q_OBJECT
public:
    enum TMode { umNew, umEdit, umPassword };
    // Writes the dialog's record (as StoreInto fills it; an added operator's id goes into it) and
    // password; returns an empty text, or the text that says why the write failed.
    using TApply = std::function<QString(TUsrRec& Rec, const QString& Password)>;

    TEditUserFrm(TMode Mode, const TUsrRec& Rec, QWidget* Parent = nullptr);

    TMode Mode() const { return FMode; }
    // Copies what the mode lets the operator change into the record (and the typed password).
    void StoreInto(TUsrRec& Rec, QString& Password) const;
    // The write OK runs after its checks.
    void SetApply(TApply Apply) { FApply = std::move(Apply); }
    // The record the dialog was opened with, as the write left it.
    const TUsrRec& Record() const { return FRec; }

    QLineEdit* edUserName = nullptr;
    QLineEdit* edUserPwd = nullptr;
    QCheckBox* cbAdmin = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

public slots:
    void btnOkClick();

private:
    void Refuse(const QString& Message, QWidget* Focus);

    TMode FMode;
    TUsrRec FRec;
    TApply FApply;
    QGroupBox* gbxEditUser = nullptr;
};

// On OK the record (and Password, where the mode asks for one) receive the dialog's values;
// cancelled, they are left unchanged.
bool AddUserDialog(TUsrRec& Rec, QString& Password);
bool EditUserDialog(TUsrRec& Rec);
bool ChangePasswordDialog(TUsrRec& Rec, QString& Password);
// The dialog in any mode with the write its OK runs (see TEditUserFrm::TApply).
bool UserDialog(TEditUserFrm::TMode Mode, TUsrRec& Rec, QString& Password, const TEditUserFrm::TApply& Apply);
