#pragma once
// Pieces the editor's dialogs share: their controls made alike, the check that keeps a dialog
// open with its reason, and the file choice of a picture.

#include <QLineEdit>
#include <QString>

#include <functional>
#include <stdexcept>

class QDialog;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QWidget;

// A check of a dialog failed; the message is the translated reason.
class EDialogFieldError : public std::runtime_error {
public:
    explicit EDialogFieldError(const QString& Message) : std::runtime_error(Message.toStdString()) {}
};

// An edit box for a value of known widest form (a port, an address): at least as wide as its font
// needs for that value, so the value is shown whole at any font.
class TValueEdit : public QLineEdit {
    Q_OBJECT
public:
    TValueEdit(const QString& Widest, QWidget* Parent);
    const QString& Widest() const { return FWidest; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    QString FWidest;
};

namespace DialogParts {
QLabel* Label(QWidget* Parent, const char* Name, const char* Text);
QLineEdit* Edit(QWidget* Parent, const char* Name, const QString& Text = {});
// An edit for values no wider than Widest (shown whole at the dialog's font); Fixed: just that
// wide, else it grows with the dialog.
TValueEdit* ValueEdit(QWidget* Parent, const char* Name, const QString& Text, const QString& Widest,
                      bool Fixed);
// A file name shown like a label: right-aligned, no frame, not typed into. An edit box rather
// than a label, because a label's text is saved into and taken from the language file, and a
// file name must never come back from a translation.
QLineEdit* FileLabel(QWidget* Parent, const char* Name, const QString& Text = {});
QToolButton* ToolButton(QWidget* Parent, const char* Name, const char* Text);
// The Cancel and OK buttons at the bottom right (OK is the default button).
void AddOkCancel(QDialog* Dialog, QVBoxLayout* Layout, QPushButton*& Ok, QPushButton*& Cancel);
// The dialog's font: Tahoma, 11 pixels high.
void SetDialogFont(QWidget* Dialog);

// The check failed at Control (none: no control to focus): focus and select it, then raise the
// message translated in Section.
[[noreturn]] void Refuse(QLineEdit* Control, const char* Message, const char* Section);
// The same with Detail (a name, a reason; not translated) after the translated message.
[[noreturn]] void Refuse(QLineEdit* Control, const char* Message, const char* Section, const QString& Detail);
// OK of a dialog: runs Check; when it passes the dialog closes with OK, when it raises, the
// reason is shown with the caption "Incorrect Parameter", a warning icon and OK, and the dialog
// stays open.
void ConfirmWhenChecked(QDialog* Dialog, const std::function<void()>& Check);

// Chooses a picture file starting in the program folder's "cfg"; the chosen path, empty when
// cancelled.
QString PickPictureFile(QWidget* Parent);
} // namespace DialogParts
