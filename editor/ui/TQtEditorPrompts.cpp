/*
 * Shows the editor's questions and messages as modal message boxes owned by the given window or,
 * when there is none, the active window. Every box goes through one helper that shows the text as
 * plain text and sets which button is the default and which one Escape presses. AskSure and
 * AskYesNo return true only when the affirmative button was pressed, so Escape or closing the box
 * counts as a refusal.
 */
#include "TQtEditorPrompts.h"

#include "MLfmt.h"

#include <QApplication>
#include <QMessageBox>

namespace {

// Runs a box with plain text; the escape button stands for closing the box.
QMessageBox::StandardButton ask(QWidget* Owner, QMessageBox::Icon Icon, const QString& Caption,
                                const QString& Text, QMessageBox::StandardButtons Buttons,
                                QMessageBox::StandardButton Default, QMessageBox::StandardButton Escape) {
    QMessageBox box(Icon, Caption, Text, Buttons, Owner);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(Default);
    box.setEscapeButton(Escape);
    // exec returns the pressed standard button as an int. Because the escape button is set, Escape
    // or the title-bar close returns that button.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

} // namespace

QWidget* TQtEditorPrompts::owner() const {
    // When FOwner is null and no window is active, the box has no parent.
    return FOwner ? FOwner : QApplication::activeWindow();
}

bool TQtEditorPrompts::AskSure(const QString& Caption) {
    return ask(owner(), QMessageBox::Question, Caption,
               GetLocalizedMessage(QStringLiteral("Are You Sure?"), QStringLiteral("DEFAULT")),
               QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok,
               QMessageBox::Cancel) == QMessageBox::Ok;
}

bool TQtEditorPrompts::AskYesNo(const QString& Text, const QString& Caption) {
    return ask(owner(), QMessageBox::Question, Caption, Text, QMessageBox::Yes | QMessageBox::No,
               QMessageBox::Yes, QMessageBox::No) == QMessageBox::Yes;
}

void TQtEditorPrompts::Warn(const QString& Text) {
    ask(owner(), QMessageBox::Warning, QApplication::applicationDisplayName(), Text, QMessageBox::Close,
        QMessageBox::Close, QMessageBox::Close);
}

void TQtEditorPrompts::ShowError(const QString& Text, const QString& Caption) {
    ask(owner(), QMessageBox::Warning, Caption, Text, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok);
}
