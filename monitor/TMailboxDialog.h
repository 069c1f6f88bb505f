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
    // Text with places to wrap (zero-width spaces) in runs of characters too long for a line.
    static QString Wrappable(const QString& Text);
    QPushButton* OkButton() const { return FOk; }

private:
    QLabel* FText;
    QPushButton* FOk;
};

// Shows Text modally; true only when the operator pressed OK.
bool ShowMailboxDialog(const QString& Text);
