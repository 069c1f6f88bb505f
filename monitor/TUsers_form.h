#pragma once
// User administration: the enabled operators, with adding, editing, changing the password and
// disabling. The list keeps operator ids, never records of the store's list (every change
// rebuilds that list). A change the store refuses or fails is reported in a box; the last
// enabled administrator keeps the rights. Every change is for an administrator by the logged-in
// operator's current record: it is read when the change is asked for, and an administrator who
// clears the own flag keeps only "Close".

#include "TMLForm.h"

class QAction;
class QGroupBox;
class QListWidget;
class QPushButton;
class QToolButton;
class Tdm;

class TUsers_form : public TMLForm {
    Q_OBJECT
public:
    explicit TUsers_form(Tdm& Store, QWidget* Parent = nullptr);

    // Refills the list from the store's operator list, keeping the selected operator if present.
    void FillUserList();
    // The operator id of the selected line, or -1.
    int SelectedUserId() const;

    QListWidget* lbxUsers = nullptr;
    QAction* acAddUser = nullptr;
    QAction* acEditUser = nullptr;
    QAction* acDelUser = nullptr;
    QAction* acChangePassword = nullptr;
    QPushButton* btnClose = nullptr;

public slots:
    void acAddUserExecute();
    void acEditUserExecute();
    void acDelUserExecute();
    void acChangePasswordExecute();
    void UpdateActions();

private:
    QToolButton* AddButton(QAction* Action, const QString& Name);
    // Why the store refused or failed the last change of an operator, for a box.
    QString WriteFailure() const;
    // Reads the operator's record first: false (told in a box, logged) unless an administrator.
    bool AdministratorMay(const QString& Action);

    Tdm& FStore;
    QGroupBox* gbxUsers = nullptr;
};

void ShowUsersForm(Tdm& Store);
