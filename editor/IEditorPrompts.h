#pragma once
// The questions and messages of the editor's actions and drops, answered by the editor's windows
// (ui/TQtEditorPrompts) or by a script in tests. Texts arrive translated.

#include <QString>

class IEditorPrompts {
public:
    virtual ~IEditorPrompts() = default;
    // "Are You Sure?" with the caption, a question icon, OK and Cancel; true only for OK.
    virtual bool AskSure(const QString& Caption) = 0;
    // Text with a question icon, Yes and No; true only for Yes (closing the box is No).
    virtual bool AskYesNo(const QString& Text, const QString& Caption) = 0;
    // A warning with one Close button, centred over the window.
    virtual void Warn(const QString& Text) = 0;
    // A failure: the reason as plain text with the caption, a warning icon and OK.
    virtual void ShowError(const QString& Text, const QString& Caption) = 0;
};
