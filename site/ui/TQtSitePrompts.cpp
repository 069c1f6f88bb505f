/*
 * Asks the site model's yes/no questions through modal message boxes, and connects the picture
 * routines' wait hooks to the wait-message window. Each box belongs to the given owner or, when
 * there is none, to the window active at the moment of asking. Its text is shown as plain text
 * with a question icon.
 */
#include "TQtSitePrompts.h"

#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QPushButton>

#include "ResourceFiles.h"
#include "uWaitMsg.h"

namespace {

QWidget* ownerOr(QWidget* Owner) {
    // With no owner and no active window, this yields null and the box has no parent.
    return Owner ? Owner : QApplication::activeWindow();
}

// A box with the text shown as plain text (texts come from files and panels).
void prepare(QMessageBox& Box, const QString& Text) {
    Box.setTextFormat(Qt::PlainText);
    Box.setText(Text);
    Box.setIcon(QMessageBox::Question);
}

} // namespace

// Yes is the default, so Enter answers Yes; any result other than Yes or No counts as Cancel.
ISitePrompts::TAnswer TQtSitePrompts::AskYesNoCancel(const QString& Text, const QString& Caption) {
    QMessageBox box(ownerOr(FOwner));
    prepare(box, Text);
    box.setWindowTitle(Caption);
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::Cancel); // Esc and the close button: Cancel
    switch (box.exec()) {
    case QMessageBox::Yes:
        return TAnswer::Yes;
    case QMessageBox::No:
        return TAnswer::No;
    default:
        return TAnswer::Cancel;
    }
}

// No is both the default and the Esc answer, so only an explicit Yes returns true.
bool TQtSitePrompts::AskYesNoAtCursor(const QString& Text) {
    QMessageBox box(ownerOr(FOwner));
    prepare(box, Text);
    box.setWindowTitle(QApplication::applicationDisplayName());
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    // The box is sized before it is placed; move then puts its top-left corner at the mouse
    // cursor.
    box.adjustSize();
    box.move(QCursor::pos());
    return box.exec() == QMessageBox::Yes;
}

void InstallResourceWaitWindow(bool WholeRoutine) {
    TResourceWaitHooks hooks;
    // The wait window is opened without an owner; WholeRoutine is passed through unchanged.
    hooks.Show = [](const QString& Text) { ShowWaitMessage(nullptr, Text); };
    hooks.Hide = [] { HideWaitMessage(); };
    hooks.WholeRoutine = WholeRoutine;
    SetResourceWaitHooks(std::move(hooks));
}
