// The login, user administration, message and mailbox windows on the offscreen platform, over a
// real store.

#include "StoreFixture.h"
#include "TEditUserFrm.h"
#include "TMailboxDialog.h"
#include "TMsgUsers_form.h"
#include "TUsers_form.h"
#include "TfrmLogin.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// A store with an operator logged in, "admin" plus the given operators.
struct TWindowFixture {
    explicit TWindowFixture(const QStringList& Names = {}) {
        for (const QString& n : Names)
            Ids << f.AddUser(n, QStringLiteral("pw"));
        store = f.OpenStore();
        f.Ui->Logins = {f.AdminId};
        QString name;
        EXPECT_TRUE(store->selectUser(name));
    }
    TStoreFixture f;
    std::unique_ptr<Tdm> store;
    QList<int> Ids;
};

QStringList ListNames(QListWidget* List) {
    QStringList names;
    for (int i = 0; i < List->count(); ++i)
        names << List->item(i)->text();
    return names;
}

int RowOf(QListWidget* List, int Uid) {
    for (int i = 0; i < List->count(); ++i)
        if (List->item(i)->data(Qt::UserRole).toInt() == Uid)
            return i;
    return -1;
}

} // namespace

// The dialog lists the operators with nothing chosen; a typed name does nothing on OK; a password
// of the wrong case is refused with "Bad password" and the dialog keeps what was typed; blanks
// around the password do not count.
TEST(LoginWindow, ChoosingAndProving) {
    TWindowFixture w({QStringLiteral("Operator")});
    const int op = w.Ids[0];
    w.store->reloadUsers();
    TfrmLogin dlg(w.store->UserList(),
                  [&](int Uid, const QString& Pwd) { return w.store->CheckPassword(Uid, Pwd); });
    dlg.show();
    EXPECT_EQ(dlg.cmbxUserNames->count(), 2);
    EXPECT_EQ(dlg.cmbxUserNames->currentText(), QString());
    EXPECT_EQ(dlg.cmbxUserNames->currentIndex(), -1);
    EXPECT_TRUE(dlg.edEnterPassword->text().isEmpty());
    EXPECT_EQ(dlg.edEnterPassword->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(dlg.windowTitle().startsWith(QLatin1String("Login  - ")));

    // A name typed, not chosen: nothing happens (no message box either).
    dlg.cmbxUserNames->setEditText(QStringLiteral("Operator"));
    dlg.edEnterPassword->setText(QStringLiteral("pw"));
    dlg.btnOkClick();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.UsrId(), 0);

    dlg.cmbxUserNames->setCurrentIndex(dlg.cmbxUserNames->findText(QStringLiteral("Operator")));
    dlg.edEnterPassword->setText(QStringLiteral("PW"));
    QString warning;
    CloseNextMessageBox(&warning);
    dlg.btnOkClick();
    EXPECT_EQ(warning, QStringLiteral("Bad password"));
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.edEnterPassword->text(), QStringLiteral("PW"));

    dlg.edEnterPassword->setText(QStringLiteral("  pw "));
    dlg.btnOkClick();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.UsrId(), op);
}

TEST(LoginWindow, ShowLoginDialogCancelAndOk) {
    TWindowFixture w;
    w.store->reloadUsers();
    auto check = [&](int Uid, const QString& Pwd) { return w.store->CheckPassword(Uid, Pwd); };
    int uid = -5;
    OnModal<TfrmLogin>([](TfrmLogin* d) { d->btn1->click(); });
    EXPECT_FALSE(ShowLoginDialog(w.store->UserList(), check, uid));

    OnModal<TfrmLogin>([](TfrmLogin* d) {
        d->cmbxUserNames->setCurrentIndex(0);
        QTest::keyClicks(d->edEnterPassword, QStringLiteral("secret"));
        d->btnOk->click();
    });
    EXPECT_TRUE(ShowLoginDialog(w.store->UserList(), check, uid));
    EXPECT_EQ(uid, w.f.AdminId);
}

// The real store windows: the login dialog from selectUser and the mailbox that tells OK from
// closing; message texts are shown as plain text.
TEST(LoginWindow, StoreLoginWithMailbox) {
    TStoreFixture f;
    {
        auto store = f.OpenStore();
        f.Ui->Logins = {f.AdminId};
        QString name;
        ASSERT_TRUE(store->selectUser(name));
        store->SendMessageToUser(store->SaveMessage(QStringLiteral("<b>Shift</b> report\n")), f.AdminId);
    }
    Tdm store(f.Profile()); // the workstation's own windows
    OnModal<TfrmLogin>([](TfrmLogin* d) {
        d->cmbxUserNames->setCurrentIndex(0);
        d->edEnterPassword->setText(QStringLiteral("secret"));
        d->btnOk->click();
    });
    QStringList shown;
    // Closed with Esc first: shown again at once; then OK.
    OnModal<TMailboxDialog>([&shown](TMailboxDialog* d) {
        shown << d->TextLabel()->text();
        EXPECT_EQ(d->TextLabel()->textFormat(), Qt::PlainText);
        QTest::keyClick(d, Qt::Key_Escape);
        OnModal<TMailboxDialog>([&shown](TMailboxDialog* again) {
            shown << again->TextLabel()->text();
            again->OkButton()->click();
        });
    });
    QString name;
    ASSERT_TRUE(store.selectUser(name));
    EXPECT_EQ(name, QStringLiteral("admin"));
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0], shown[1]);
    EXPECT_TRUE(shown[0].contains(QLatin1String("<b>Shift</b> report")));
    EXPECT_EQ(f.Scalar(QStringLiteral("select count(*) from MSGDELIVERY where DELIVERED is null")).toInt(),
              0);
}

// The three modes of the operator dialog: what can be edited, what is copied back, and that no
// password is ever shown.
TEST(EditUserWindow, Modes) {
    TTestProgramFolder folder; // the window's position file
    const TUsrRec rec{7, QStringLiteral("Night"), true};
    const struct {
        TEditUserFrm::TMode Mode;
        const char* Name;
        bool NameEnabled, PwdEnabled, AdminEnabled;
        const char* ShownName;
    } cases[] = {{TEditUserFrm::umNew, "new", true, true, true, ""},
                 {TEditUserFrm::umEdit, "edit", true, false, true, "Night"},
                 {TEditUserFrm::umPassword, "password", false, true, false, "Night"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TEditUserFrm dlg(c.Mode, c.Mode == TEditUserFrm::umNew ? TUsrRec() : rec);
        EXPECT_EQ(dlg.edUserName->isEnabled(), c.NameEnabled);
        EXPECT_EQ(dlg.edUserPwd->isEnabled(), c.PwdEnabled);
        EXPECT_EQ(dlg.cbAdmin->isEnabled(), c.AdminEnabled);
        EXPECT_EQ(dlg.edUserName->text(), QLatin1String(c.ShownName));
        EXPECT_TRUE(dlg.edUserPwd->text().isEmpty());
        EXPECT_EQ(dlg.edUserPwd->echoMode(), QLineEdit::Password);

        dlg.edUserName->setText(QStringLiteral(" New Name "));
        dlg.edUserPwd->setText(QStringLiteral("pw2"));
        dlg.cbAdmin->setChecked(false);
        TUsrRec out = rec;
        QString pwd = QStringLiteral("untouched");
        dlg.StoreInto(out, pwd);
        const bool takesName = c.Mode != TEditUserFrm::umPassword;
        EXPECT_EQ(out.name, takesName ? QStringLiteral(" New Name ") : rec.name);
        EXPECT_EQ(out.adm, takesName ? false : rec.adm);
        EXPECT_EQ(pwd, c.Mode == TEditUserFrm::umEdit ? QStringLiteral("untouched") : QStringLiteral("pw2"));
    }
}

// Validation: a name of blanks and an empty password (where one is asked for) are refused with
// the dialog's own messages; the dialog stays open.
TEST(EditUserWindow, Validation) {
    TTestProgramFolder folder;
    const struct {
        TEditUserFrm::TMode Mode;
        const char* Name;
        const char* Pwd;
        const char* Message; // empty: accepted
    } cases[] = {
        {TEditUserFrm::umNew, "   ", "pw", "User Name is Empty"},
        {TEditUserFrm::umNew, "Bob", "  ", "User Password is Empty"},
        {TEditUserFrm::umNew, " Bob ", "pw", ""},
        {TEditUserFrm::umEdit, "Bob", "", ""},
        {TEditUserFrm::umPassword, "Bob", "", "User Password is Empty"},
        {TEditUserFrm::umPassword, "Bob", " x ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + "/" + c.Pwd);
        TEditUserFrm dlg(c.Mode, TUsrRec{1, QStringLiteral("Bob"), false});
        dlg.show();
        dlg.edUserName->setText(QLatin1String(c.Name));
        dlg.edUserPwd->setText(QLatin1String(c.Pwd));
        QString message;
        if (*c.Message)
            CloseNextMessageBox(&message);
        dlg.btnOkClick();
        EXPECT_EQ(message, QLatin1String(c.Message));
        EXPECT_EQ(dlg.result() == QDialog::Accepted, !*c.Message);
        EXPECT_EQ(dlg.isVisible(), bool(*c.Message));
    }
}

// The administration window: adding through the dialog, cancelled edits change nothing, the
// logged-in operator cannot be disabled, disabling asks first.
TEST(UsersWindow, AdministeringOperators) {
    TWindowFixture w({QStringLiteral("Operator")});
    const int op = w.Ids[0];
    TUsers_form form(*w.store);
    form.FillUserList();
    form.show();
    EXPECT_EQ(ListNames(form.lbxUsers), (QStringList{"Operator", "admin"}));
    EXPECT_TRUE(form.acAddUser->isEnabled());
    EXPECT_FALSE(form.acEditUser->isEnabled());

    form.lbxUsers->setCurrentRow(RowOf(form.lbxUsers, w.f.AdminId));
    EXPECT_TRUE(form.acEditUser->isEnabled());
    EXPECT_TRUE(form.acChangePassword->isEnabled());
    EXPECT_FALSE(form.acDelUser->isEnabled()) << "the logged-in operator cannot be disabled";
    form.lbxUsers->setCurrentRow(RowOf(form.lbxUsers, op));
    EXPECT_TRUE(form.acDelUser->isEnabled());

    // Add "Bob" as administrator.
    OnModal<TEditUserFrm>([](TEditUserFrm* d) {
        d->edUserName->setText(QStringLiteral("Bob"));
        d->edUserPwd->setText(QStringLiteral("bobpw"));
        d->cbAdmin->setChecked(true);
        d->btnOk->click();
    });
    form.acAddUser->trigger();
    EXPECT_EQ(ListNames(form.lbxUsers), (QStringList{"Bob", "Operator", "admin"}));
    const int bob = w.f.Scalar(QStringLiteral("select ID from USERS where USER_NAME = 'Bob'")).toInt();
    EXPECT_TRUE(w.store->CheckPassword(bob, QStringLiteral("bobpw")));
    EXPECT_TRUE(w.store->FindUser(bob)->adm);

    // A cancelled edit after changing the name leaves list and database as they were; a cancelled
    // password change followed by an edit stores no password.
    form.lbxUsers->setCurrentRow(RowOf(form.lbxUsers, op));
    OnModal<TEditUserFrm>([](TEditUserFrm* d) {
        d->edUserName->setText(QStringLiteral("Renamed"));
        d->btnCancel->click();
    });
    form.acEditUser->trigger();
    OnModal<TEditUserFrm>([](TEditUserFrm* d) {
        d->edUserPwd->setText(QStringLiteral("abandoned"));
        d->btnCancel->click();
    });
    form.acChangePassword->trigger();
    OnModal<TEditUserFrm>([](TEditUserFrm* d) {
        d->edUserName->setText(QStringLiteral("Operator 2"));
        d->btnOk->click();
    });
    form.acEditUser->trigger();
    EXPECT_EQ(ListNames(form.lbxUsers), (QStringList{"Bob", "Operator 2", "admin"}));
    EXPECT_TRUE(w.store->CheckPassword(op, QStringLiteral("pw")));
    EXPECT_FALSE(w.store->CheckPassword(op, QStringLiteral("abandoned")));

    // Change the password.
    OnModal<TEditUserFrm>([](TEditUserFrm* d) {
        d->edUserPwd->setText(QStringLiteral("newpw"));
        d->btnOk->click();
    });
    form.acChangePassword->trigger();
    EXPECT_TRUE(w.store->CheckPassword(op, QStringLiteral("newpw")));

    // Disabling asks first: No keeps the operator, Yes disables it.
    form.lbxUsers->setCurrentRow(RowOf(form.lbxUsers, op));
    QString question;
    CloseNextMessageBox(&question, QMessageBox::No);
    form.acDelUser->trigger();
    EXPECT_EQ(question, QStringLiteral("Are You Sure?"));
    EXPECT_NE(RowOf(form.lbxUsers, op), -1);
    CloseNextMessageBox(nullptr, QMessageBox::Yes);
    form.acDelUser->trigger();
    EXPECT_EQ(RowOf(form.lbxUsers, op), -1);
    EXPECT_EQ(w.f.Scalar(QStringLiteral("select ENABLED from USERS where ID = ?"), {op}).toInt(), 0);
}

// The administrator can clear the own administrator flag while another administrator remains; the
// session loses the administrator's rights at once.
TEST(UsersWindow, OwnAdministratorFlag) {
    TWindowFixture w;
    w.f.AddUser(QStringLiteral("Deputy"), QStringLiteral("pw"), true);
    w.store->reloadUsers();
    TUsers_form form(*w.store);
    form.FillUserList();
    form.lbxUsers->setCurrentRow(RowOf(form.lbxUsers, w.f.AdminId));
    OnModal<TEditUserFrm>([](TEditUserFrm* d) {
        d->cbAdmin->setChecked(false);
        d->btnOk->click();
    });
    form.acEditUser->trigger();
    EXPECT_FALSE(w.store->FindUser(w.f.AdminId)->adm);
    // The session follows the record at once: only "Close" is left.
    EXPECT_FALSE(w.store->User_Adm());
    EXPECT_FALSE(form.acAddUser->isEnabled());
    EXPECT_FALSE(form.acEditUser->isEnabled());
}

// The text buttons "+", ">" and "-" look disabled when they are, as the style draws a disabled
// button (the picture button beside them greys out), not as when enabled. The same with a font
// colour chosen for the window.
TEST(UsersWindow, DisabledTextButtonsLookDisabled) {
    TWindowFixture w({QStringLiteral("Operator")});
    TUsers_form form(*w.store);
    form.FillUserList();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    for (const QColor chosen : {QColor(), QColor(0xC0, 0x00, 0x00)}) {
        SCOPED_TRACE(chosen.isValid() ? "a font colour chosen" : "the system's font colour");
        if (chosen.isValid()) {
            form.Core()->ChooseColor = [chosen](QColor& C) {
                C = chosen;
                return true;
            };
            form.OnMyFontColor();
        }
        for (const char* name : {"btnAddUser", "btnEditUser", "btnDelUser"}) {
            SCOPED_TRACE(name);
            auto* button = form.findChild<QToolButton*>(QLatin1String(name));
            ASSERT_NE(button, nullptr);
            button->defaultAction()->setEnabled(true);
            const QImage enabled = button->grab().toImage();
            button->defaultAction()->setEnabled(false);
            const QImage disabled = button->grab().toImage();
            EXPECT_NE(disabled, enabled);
            // The style's disabled button of that text, font and size, in a plain window.
            QWidget plain;
            QToolButton styled(&plain);
            QAction action(button->text());
            action.setEnabled(false);
            styled.setDefaultAction(&action);
            styled.setAutoRaise(true);
            styled.setFont(button->font());
            styled.resize(button->size());
            EXPECT_EQ(disabled, styled.grab().toImage());
        }
    }
}

// A change the store refuses or fails is reported in a box and the dialog stays open with what
// was typed; nothing is written. The last administrator keeps the rights.
TEST(UsersWindow, FailedChangesAreReportedAndTheDialogStaysOpen) {
    const struct {
        const char* Name;
        const char* Fault; // table whose inserts ("+") or updates fail; empty: none
        void (TUsers_form::*Action)();
        std::function<void(TEditUserFrm*)> Fill;
        const char* Message;
    } cases[] = {
        {"add", "+USERS", &TUsers_form::acAddUserExecute,
         [](TEditUserFrm* d) {
             d->edUserName->setText(QStringLiteral("Bob"));
             d->edUserPwd->setText(QStringLiteral("bobpw"));
         },
         "The user could not be saved.\nusers refuse"},
        {"edit", "USERS", &TUsers_form::acEditUserExecute,
         [](TEditUserFrm* d) { d->edUserName->setText(QStringLiteral("Renamed")); },
         "The user could not be saved.\nusers refuse"},
        {"password", "USERS", &TUsers_form::acChangePasswordExecute,
         [](TEditUserFrm* d) { d->edUserPwd->setText(QStringLiteral("newpw")); },
         "The user could not be saved.\nusers refuse"},
        {"own flag of the last administrator", "", &TUsers_form::acEditUserExecute,
         [](TEditUserFrm* d) { d->cbAdmin->setChecked(false); },
         "The last administrator cannot lose the administrator rights or be disabled."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TWindowFixture w;
        if (*c.Fault == '+')
            w.f.FailInserts(QLatin1String(c.Fault + 1), QStringLiteral("users refuse"));
        else if (*c.Fault)
            w.f.FailUpdates(QLatin1String(c.Fault), QStringLiteral("users refuse"));
        const QString before = w.f.Scalar(QStringLiteral("select group_concat(USER_NAME || PWD || \"ADMIN\") "
                                                         "from USERS"))
                                   .toString();
        TUsers_form form(*w.store);
        form.FillUserList();
        form.lbxUsers->setCurrentRow(RowOf(form.lbxUsers, w.f.AdminId));
        QString message;
        bool openAfterBox = false;
        auto fill = c.Fill;
        OnModal<TEditUserFrm>([&message, &openAfterBox, fill](TEditUserFrm* d) {
            fill(d);
            CloseNextMessageBox(&message);
            d->btnOk->click();
            openAfterBox = d->isVisible() && d->result() != QDialog::Accepted;
            d->btnCancel->click();
        });
        (form.*c.Action)();
        EXPECT_EQ(message, QLatin1String(c.Message));
        EXPECT_TRUE(openAfterBox);
        EXPECT_EQ(w.f.Scalar(QStringLiteral("select group_concat(USER_NAME || PWD || \"ADMIN\") from USERS"))
                      .toString(),
                  before);
        EXPECT_EQ(ListNames(form.lbxUsers), QStringList{QStringLiteral("admin")});
    }
}

// Disabling an operator that the store refuses to disable says why.
TEST(UsersWindow, FailedDisableIsReported) {
    TWindowFixture w({QStringLiteral("Operator")});
    w.f.FailUpdates(QStringLiteral("USERS"), QStringLiteral("users refuse"));
    TUsers_form form(*w.store);
    form.FillUserList();
    form.lbxUsers->setCurrentRow(RowOf(form.lbxUsers, w.Ids[0]));
    QString failure;
    OnModal<QMessageBox>([&failure](QMessageBox* ask) {
        CloseNextMessageBox(&failure);
        ask->button(QMessageBox::Yes)->click();
    });
    form.acDelUser->trigger();
    EXPECT_EQ(failure, QStringLiteral("The user could not be saved.\nusers refuse"));
    EXPECT_NE(RowOf(form.lbxUsers, w.Ids[0]), -1);
}

// The window keeps ids: a reload that fails between two actions leaves an empty list and no
// action on a vanished operator.
TEST(UsersWindow, SurvivesFailedReload) {
    TWindowFixture w({QStringLiteral("Operator")});
    TUsers_form form(*w.store);
    form.FillUserList();
    form.lbxUsers->setCurrentRow(RowOf(form.lbxUsers, w.Ids[0]));
    w.f.Exec(QStringLiteral("ALTER TABLE USERS RENAME TO USERS_AWAY"));
    EXPECT_FALSE(w.store->reloadUsers());
    form.UpdateActions();
    EXPECT_FALSE(form.acEditUser->isEnabled());
    form.acEditUserExecute(); // no dialog: the operator is no longer in the list
    EXPECT_EQ(form.lbxUsers->count(), 0);
}

// "Send" needs a checked operator and a text that is not blank; a message is stored once with a
// line break after its last line and one delivery per checked operator.
TEST(MessagesWindow, SendingMessages) {
    TWindowFixture w({QStringLiteral("<i>Operator</i>"), QStringLiteral("Third")});
    TMsgUsers_form form(*w.store);
    form.LoadUsers();
    form.show();
    EXPECT_EQ(ListNames(form.chklstUsers), (QStringList{"<i>Operator</i>", "Third", "admin"}));
    EXPECT_FALSE(form.btnSend->isEnabled());
    form.chklstUsers->item(0)->setCheckState(Qt::Checked);
    EXPECT_FALSE(form.btnSend->isEnabled()) << "no text";
    form.mmoMsgText->setPlainText(QStringLiteral("   \n  "));
    EXPECT_FALSE(form.btnSend->isEnabled()) << "blanks only";
    form.mmoMsgText->setPlainText(QStringLiteral("Loop 2 in service\nback at 6"));
    EXPECT_TRUE(form.btnSend->isEnabled());
    form.chklstUsers->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(form.btnSend->isEnabled()) << "nobody checked";
    form.chklstUsers->item(0)->setCheckState(Qt::Checked);
    form.chklstUsers->item(2)->setCheckState(Qt::Checked);

    form.btnSend->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(w.f.Scalar(QStringLiteral("select count(*) from MESSAGES")).toInt(), 1);
    EXPECT_EQ(w.f.Scalar(QStringLiteral("select \"TEXT\" from MESSAGES")).toString(),
              QStringLiteral("Loop 2 in service\nback at 6\n"));
    EXPECT_EQ(
        w.f.Scalar(QStringLiteral("select group_concat(RECIPIENT) from (select RECIPIENT from MSGDELIVERY "
                                  "order by ID)"))
            .toString(),
        QStringLiteral("%1,%2").arg(w.Ids[0]).arg(w.f.AdminId));
}

// A message the store cannot take (the message or one of its deliveries) reaches nobody; a box
// says so and the window stays open with the text, so that it can be sent again.
TEST(MessagesWindow, FailedSendIsReportedAndNothingIsStored) {
    const struct {
        const char* Name;
        const char* Trigger;
    } cases[] = {
        {"message",
         "CREATE TRIGGER f BEFORE INSERT ON MESSAGES BEGIN SELECT RAISE(ABORT, 'store refuses'); END"},
        {"second delivery", "CREATE TRIGGER f BEFORE INSERT ON MSGDELIVERY WHEN (SELECT count(*) FROM "
                            "MSGDELIVERY WHERE MESSAGE = "
                            "NEW.MESSAGE) = 1 BEGIN SELECT RAISE(ABORT, 'store refuses'); END"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TWindowFixture w({QStringLiteral("Operator")});
        w.f.Exec(QLatin1String(c.Trigger));
        TMsgUsers_form form(*w.store);
        form.LoadUsers();
        form.show();
        form.chklstUsers->item(0)->setCheckState(Qt::Checked);
        form.chklstUsers->item(1)->setCheckState(Qt::Checked);
        form.mmoMsgText->setPlainText(QStringLiteral("hello"));
        QString message;
        CloseNextMessageBox(&message);
        form.btnSend->click();
        EXPECT_EQ(message, QStringLiteral("The message could not be sent.\nstore refuses"));
        EXPECT_TRUE(form.isVisible());
        EXPECT_NE(form.result(), QDialog::Accepted);
        EXPECT_EQ(form.mmoMsgText->toPlainText(), QStringLiteral("hello"));
        EXPECT_EQ(w.f.Scalar(QStringLiteral("select count(*) from MESSAGES")).toInt(), 0);
        EXPECT_EQ(w.f.Scalar(QStringLiteral("select count(*) from MSGDELIVERY")).toInt(), 0);
    }
}

// "Send" stores the message in the operator's name, so it reads the operator's record first: an
// operator disabled since the login (at another workstation) or whose record is gone is refused,
// told and logged, nothing is stored and the window stays open with the text. Any operator may
// send, an administrator who lost the flag too.
TEST(MessagesWindow, SendFollowsTheOperatorsCurrentRecord) {
    for (const TOperatorRecordChange& c : OperatorRecordChanges()) {
        SCOPED_TRACE(c.Name);
        TOperatorSession s;
        TMsgUsers_form form(*s.Store);
        form.LoadUsers();
        form.show();
        form.chklstUsers->item(RowOf(form.chklstUsers, s.F.AdminId))->setCheckState(Qt::Checked);
        form.mmoMsgText->setPlainText(QStringLiteral("hello"));
        ASSERT_TRUE(form.btnSend->isEnabled());

        s.ChangeThenAct(c, QStringLiteral("send a message"), [&form] { form.btnSend->click(); });
        EXPECT_EQ(form.result() == QDialog::Accepted, c.Allowed);
        EXPECT_EQ(form.isVisible(), !c.Allowed);
        EXPECT_EQ(form.mmoMsgText->toPlainText(), QStringLiteral("hello"));
        EXPECT_EQ(s.F.Scalar(QStringLiteral("select count(*) from MESSAGES")).toInt(), c.Allowed ? 1 : 0);
        EXPECT_EQ(s.F.Scalar(QStringLiteral("select count(*) from MSGDELIVERY")).toInt(), c.Allowed ? 1 : 0);
    }
}

TEST(MailboxWindow, OkAndClosingDiffer) {
    const struct {
        const char* Name;
        std::function<void(TMailboxDialog*)> Act;
        bool Ok;
    } cases[] = {{"OK", [](TMailboxDialog* d) { d->OkButton()->click(); }, true},
                 {"Enter", [](TMailboxDialog* d) { QTest::keyClick(d, Qt::Key_Return); }, true},
                 {"Esc", [](TMailboxDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, false},
                 {"close button", [](TMailboxDialog* d) { d->close(); }, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto act = c.Act;
        OnModal<TMailboxDialog>([act](TMailboxDialog* d) { act(d); });
        EXPECT_EQ(ShowMailboxDialog(QStringLiteral("From:<b>x</b>")), c.Ok);
    }
}

namespace {

// An operator's name as long as the store takes (255 characters), with no blank to wrap at.
QString LongName() {
    return QStringLiteral("Operator") + QString(247, u'W');
}

int ScreenWidth() {
    return QGuiApplication::primaryScreen()->availableGeometry().width();
}

} // namespace

// A long operator name never widens the login dialog beyond the screen: the box keeps its width,
// the name is whole in the tips; once the operator is removed the dialog opens as narrow as before.
TEST(LoginWindow, ALongNameKeepsTheDialogWithinTheScreen) {
    const QString name = LongName();
    TWindowFixture w({name});
    ASSERT_TRUE(w.store->reloadUsers());
    {
        TfrmLogin dlg(w.store->UserList(), {});
        dlg.show();
        QCoreApplication::processEvents();
        EXPECT_LE(dlg.minimumSizeHint().width(), ScreenWidth());
        EXPECT_LE(dlg.width(), ScreenWidth());
        const int index = dlg.cmbxUserNames->findText(name);
        ASSERT_GE(index, 0);
        EXPECT_EQ(dlg.cmbxUserNames->itemData(index, Qt::ToolTipRole).toString(), name);
        dlg.cmbxUserNames->setCurrentIndex(index);
        EXPECT_EQ(dlg.cmbxUserNames->toolTip(), name);
        // As wide as a long name made it before (its size is saved with its place).
        dlg.resize(std::min(1587, ScreenWidth()), dlg.height());
    }
    const TUsrRec* op = w.store->FindUser(w.Ids[0]);
    ASSERT_NE(op, nullptr);
    ASSERT_TRUE(w.store->removeUser(*op));
    ASSERT_TRUE(w.store->reloadUsers());
    TfrmLogin dlg(w.store->UserList(), {});
    dlg.show();
    QCoreApplication::processEvents();
    EXPECT_LE(dlg.width(), std::max(288, dlg.sizeHint().width()));
}

// Long names in the mailbox box wrap (no blank to wrap at either): the box stays within the
// screen and shows the whole text; the message window's list names each operator whole in its tip.
TEST(MailboxWindow, LongNamesWrapWithinTheScreen) {
    const QString name = LongName();
    const QString text = QStringLiteral("From:") + name +
                         QStringLiteral("\nSent:2026-03-10 08:00\n\nMessage:\n") + QString(300, u'x') +
                         QStringLiteral(" end\n");
    TMailboxDialog box(text);
    box.show();
    QCoreApplication::processEvents();
    EXPECT_LE(box.minimumSizeHint().width(), ScreenWidth());
    EXPECT_LE(box.width(), ScreenWidth());
    EXPECT_EQ(box.TextLabel()->text().remove(QChar(0x200B)), text);
    EXPECT_TRUE(box.TextLabel()->wordWrap());

    TWindowFixture w({name});
    TMsgUsers_form form(*w.store);
    form.LoadUsers();
    form.show();
    QCoreApplication::processEvents();
    EXPECT_LE(form.minimumSizeHint().width(), ScreenWidth());
    const int row = RowOf(form.chklstUsers, w.Ids[0]);
    ASSERT_GE(row, 0);
    EXPECT_EQ(form.chklstUsers->item(row)->toolTip(), name);
}
