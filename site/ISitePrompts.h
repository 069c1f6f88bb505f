#pragma once
// The questions the site model and the link units ask the user, answered by the program's
// windows (site/ui has the message-box implementation); the model libraries show no window.

#include <QString>

class ISitePrompts {
public:
    enum class TAnswer { Yes, No, Cancel };

    virtual ~ISitePrompts() = default;
    // Text with a question icon and the buttons Yes, No and Cancel over the application; closing
    // the box counts as Cancel.
    virtual TAnswer AskYesNoCancel(const QString& Text, const QString& Caption) = 0;
    // Text in a confirmation box with the buttons Yes and No, placed at the mouse cursor; closing
    // the box counts as No.
    virtual bool AskYesNoAtCursor(const QString& Text) = 0;
};
