#pragma once
// The login dialog: the operator picks a name from the enabled operators and proves it with the
// password. It only decides which operator id was chosen and proved; sessions, events and the
// mailbox belong to the store.

#include "TMLForm.h"
#include "TUsrRec.h"

#include <QList>

#include <functional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Checks a typed password for an operator id.
using TPasswordCheck = std::function<bool(int Uid, const QString& Password)>;

class TfrmLogin : public TMLForm {
    Q_OBJECT
public:
    TfrmLogin(const QList<TUsrRec>& UsrList, TPasswordCheck Check, QWidget* Parent = nullptr);

    // The name box is as wide as this many characters, whatever the names.
    static constexpr int NameChars = 24;

    // The id of the operator who passed the check; 0 until then.
    int UsrId() const { return FUsrId; }

    QComboBox* cmbxUserNames = nullptr;
    QLineEdit* edEnterPassword = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btn1 = nullptr;

public slots:
    void btnOkClick();

private:
    QGroupBox* gbxLogin = nullptr;
    QLabel* lbSelectUser = nullptr;
    QLabel* lbEnterPassword = nullptr;
    QList<int> FUsrIds; // ids in list order (no records are kept)
    TPasswordCheck FCheck;
    int FUsrId = 0;
};

// Shows the login dialog over the list; true and the proved operator's id on OK.
bool ShowLoginDialog(const QList<TUsrRec>& UsrList, TPasswordCheck Check, int& UsrId);
