#pragma once
// Writing a message to chosen operators: stored once, with one delivery per checked operator, in
// one write; each recipient reads it at the next login on this workstation. A message the store
// could not take is reported and the window stays open.

#include "TMLForm.h"

class QAction;
class QGroupBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class Tdm;

class TMsgUsers_form : public TMLForm {
    Q_OBJECT
public:
    explicit TMsgUsers_form(Tdm& Store, QWidget* Parent = nullptr);

    void LoadUsers();
    bool AnyUserChecked() const;
    // The message as stored: the memo's lines, each ended by a line break.
    QString MessageText() const;

    QListWidget* chklstUsers = nullptr;
    QPlainTextEdit* mmoMsgText = nullptr;
    QAction* acSendMessage = nullptr;
    QPushButton* btnSend = nullptr;
    QPushButton* btnClose = nullptr;

public slots:
    void acSendMessageUpdate();
    void acSendMessageExecute();

private:
    Tdm& FStore;
};

void ShowSendMessage(Tdm& Store);
