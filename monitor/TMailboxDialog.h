#pragma once
// The mailbox box: one message with one OK button. Unlike a plain message box it tells OK from
// closing: Esc and the close button reject, so the message stays unread.

#include <QDialog>

class QLabel;
class QPushButton;

class TMailboxDialog : public QDialog {
    Q_OBJECT
public:
    explicit TMailboxDialog(const QString& Text, QWidget* Parent = nullptr);

    QLabel* TextLabel() const { return FText; }
    QPushButton* OkButton() const { return FOk; }

private:
    QLabel* FText;
    QPushButton* FOk;
};

// Shows Text modally; true only when the operator pressed OK.
bool ShowMailboxDialog(const QString& Text);
