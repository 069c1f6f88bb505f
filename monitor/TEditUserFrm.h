#pragma once
// The operator dialog in its three modes: new operator, edit (name and administrator flag) and
// change password. It never holds a stored password: the password edit starts empty.

#include "TMLForm.h"
#include "TUsrRec.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TEditUserFrm : public TMLForm {
    Q_OBJECT
public:
    enum TMode { umNew, umEdit, umPassword };

    TEditUserFrm(TMode Mode, const TUsrRec& Rec, QWidget* Parent = nullptr);

    TMode Mode() const { return FMode; }
    // Copies what the mode lets the operator change into the record (and the typed password).
    void StoreInto(TUsrRec& Rec, QString& Password) const;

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
    QGroupBox* gbxEditUser = nullptr;
};

// On OK the record (and Password, where the mode asks for one) receive the dialog's values;
// cancelled, they are left unchanged.
bool AddUserDialog(TUsrRec& Rec, QString& Password);
bool EditUserDialog(TUsrRec& Rec);
bool ChangePasswordDialog(TUsrRec& Rec, QString& Password);
