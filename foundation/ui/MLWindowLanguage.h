#pragma once
// Applies a language file to a window or frame and writes a window's texts into it.
//
// Section: the component's object name cut before its first "_". Keys: "Caption" (windows only,
// without the version suffix), "<name>.Caption" for the text of a named control or menu item,
// "<name>.Hint" for a control's tool tip. A data grid (a QTableView) has a section named after the
// grid with one key per column: the column's field name, the column title as value.
//
// Texts of edit boxes (line edits, spin boxes, editable combo boxes) and memos are never written
// into a language file and never taken from it: a password typed at login must not land there.
//
// A frame is a child widget marked with MarkAsLanguageFrame: it has a section of its own, and the
// controls inside it belong to it, not to the window.
//
// Texts and hints taken from the file are shown as plain text, never as markup.
//
// Column field names: the header's Qt::UserRole data when the model gives one, otherwise the
// header text the grid showed the first time a language touched it.

#include <QString>

class QWidget;
class QObject;
class QLabel;

// Sets a label's text from outside the program (a language file, an operator) as plain text: a
// label that guessed its format before shows plain text from now on; one set to rich text on
// purpose keeps it.
void SetLabelPlainText(QLabel* Label, const QString& Text);
// A tool tip that shows Text as it is, also when it looks like markup.
QString PlainTextToolTip(const QString& Text);

void MarkAsLanguageFrame(QWidget* Frame);
bool IsLanguageFrame(const QObject* Object);

// Sets LanguageFileName to FileName and applies the file (an empty name reads as empty).
// The window caption becomes the translated (or current) caption with the version suffix, never
// twice. Never throws.
void LoadComponentLanguage(QWidget* Component, const QString& FileName);
// Sets LanguageFileName to FileName and writes the component's texts: missing grid sections
// always, the component's own section when it is missing or Force is true. Frames follow with
// Force false. Returns false when the file could not be written (reported in the error log).
bool SaveComponentLanguage(QWidget* Component, const QString& FileName, bool Force);
