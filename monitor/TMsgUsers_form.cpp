/*
 * Provides a modal dialog in which the operator checks recipients among the stored users and types
 * a message. LoadUsers fills the checkable list from the store, keeping each user's id with the
 * row. acSendMessageUpdate enables Send only while at least one row is checked and the text is not
 * blank, and it runs on every check or edit. acSendMessageExecute checks the operator's right,
 * collects the checked ids and saves the message in one write; the dialog closes only after a
 * successful save. ShowSendMessage builds the dialog, loads the users and runs it.
 */
#include "TMsgUsers_form.h"

#include "MLWindowLanguage.h"
#include "MLfmt.h"
#include "TOperatorRights.h"
#include "Tdm.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

TMsgUsers_form::TMsgUsers_form(Tdm& Store, QWidget* Parent) : TMLForm(Parent), FStore(Store) {
    setObjectName(QStringLiteral("MsgUsers_form"));
    setWindowTitle(QStringLiteral("Send Message"));
    setModal(true);

    auto* group = new QGroupBox(this);
    group->setObjectName(QStringLiteral("gbxMessage"));
    // Makes the bold, italic, underlined section labels inside the group box.
    auto heading = [group](const char* Name, const QString& Text) {
        auto* l = new QLabel(Text, group);
        l->setObjectName(QLatin1String(Name));
        QFont f = l->font();
        f.setBold(true);
        f.setItalic(true);
        f.setUnderline(true);
        l->setFont(f);
        return l;
    };
    QLabel* lbUsers = heading("lbUsers", QStringLiteral("Users"));
    chklstUsers = new QListWidget(group);
    chklstUsers->setObjectName(QStringLiteral("chklstUsers"));
    QLabel* lbMessage = heading("lbMessage", QStringLiteral("Message"));
    mmoMsgText = new QPlainTextEdit(group);
    mmoMsgText->setObjectName(QStringLiteral("mmoMsgText"));
    lbUsers->setBuddy(chklstUsers);
    lbMessage->setBuddy(mmoMsgText);

    acSendMessage = new QAction(QStringLiteral("&Send"), this);
    acSendMessage->setObjectName(QStringLiteral("acSendMessage"));
    connect(acSendMessage, &QAction::triggered, this, &TMsgUsers_form::acSendMessageExecute);
    btnSend = new QPushButton(QStringLiteral("&Send"), this);
    btnSend->setObjectName(QStringLiteral("btnSend"));
    btnSend->setDefault(true);
    // The button only triggers the action, so a click and the action's shortcut both take the same
    // path through acSendMessageExecute.
    connect(btnSend, &QPushButton::clicked, acSendMessage, &QAction::trigger);
    connect(acSendMessage, &QAction::changed, this,
            [this] { btnSend->setEnabled(acSendMessage->isEnabled()); });
    btnClose = new QPushButton(QStringLiteral("&Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);

    auto* box = new QVBoxLayout(group);
    box->addWidget(lbUsers);
    box->addWidget(chklstUsers, 1);
    box->addWidget(lbMessage);
    box->addWidget(mmoMsgText, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnClose);
    buttons->addStretch();
    buttons->addWidget(btnSend);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group, 1);
    layout->addLayout(buttons);
    resize(327, 399);

    // Send is re-evaluated on each check toggle and each text edit.
    connect(chklstUsers, &QListWidget::itemChanged, this, &TMsgUsers_form::acSendMessageUpdate);
    connect(mmoMsgText, &QPlainTextEdit::textChanged, this, &TMsgUsers_form::acSendMessageUpdate);
    // The list is still empty at this point, so Send starts disabled until LoadUsers runs and a
    // user is checked.
    acSendMessageUpdate();
    InitializeForm();
}

void TMsgUsers_form::LoadUsers() {
    chklstUsers->clear();
    for (const TUsrRec& r : FStore.UserList()) {
        auto* item = new QListWidgetItem(r.name, chklstUsers);
        item->setToolTip(PlainTextToolTip(r.name));
        // The user's id is kept here and read back as an int when the recipients are collected.
        item->setData(Qt::UserRole, r.uid);
        // Removing tristate keeps each row strictly checked or unchecked.
        item->setFlags((item->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsUserTristate);
        item->setCheckState(Qt::Unchecked);
    }
    acSendMessageUpdate();
}

bool TMsgUsers_form::AnyUserChecked() const {
    for (int i = 0; i < chklstUsers->count(); ++i)
        if (chklstUsers->item(i)->checkState() == Qt::Checked)
            return true;
    return false;
}

// A trailing line break is always added: "hi" becomes "hi\n", while "hi\n" stays unchanged.
QString TMsgUsers_form::MessageText() const {
    QString text = mmoMsgText->toPlainText();
    if (!text.endsWith(u'\n'))
        text += u'\n';
    return text;
}

void TMsgUsers_form::acSendMessageUpdate() {
    // The text is trimmed before the check, so text made only of spaces or line breaks counts as
    // empty and keeps Send disabled.
    acSendMessage->setEnabled(AnyUserChecked() && !mmoMsgText->toPlainText().trimmed().isEmpty());
    btnSend->setEnabled(acSendMessage->isEnabled());
}

void TMsgUsers_form::acSendMessageExecute() {
    // The conditions are checked again here, because the action can be triggered while its enabled
    // state is out of date.
    acSendMessageUpdate();
    if (!acSendMessage->isEnabled())
        return;
    // Any operator may send, in the own name: not one removed or disabled since the login. The
    // window stays open with the text.
    if (!OperatorMay(FStore, Tdm::TRight::Operator, QStringLiteral("send a message"), this))
        return;
    QList<int> recipients;
    for (int i = 0; i < chklstUsers->count(); ++i) {
        const QListWidgetItem* item = chklstUsers->item(i);
        if (item->checkState() == Qt::Checked)
            recipients << item->data(Qt::UserRole).toInt();
    }
    // The message and its deliveries are one write: it reaches every checked operator or none.
    if (FStore.SaveMessageTo(MessageText(), recipients) < 0) {
        // The window stays open with the text, so that it can be sent again.
        QMessageBox box(QMessageBox::Warning, windowTitle(),
                        GetLocalizedMessage(QStringLiteral("The message could not be sent.")) + u'\n' +
                            FStore.LastError(),
                        QMessageBox::Ok, this);
        // The message is shown as plain text, so the store's error text is never read as markup.
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return;
    }
    // Closes the dialog with Accepted only after the save succeeded.
    accept();
}

void ShowSendMessage(Tdm& Store) {
    // The unique_ptr owns the dialog and deletes it when the function returns.
    auto form = std::make_unique<TMsgUsers_form>(Store, QApplication::activeWindow());
    // The list is filled before exec, so the operator sees the current users each time the dialog
    // opens.
    form->LoadUsers();
    form->exec();
}
