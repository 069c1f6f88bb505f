#pragma once
// The editor's questions and messages as message boxes over its window; texts are shown as plain
// text (names come from panels and files).

#include "IEditorPrompts.h"

class QWidget;

class TQtEditorPrompts : public IEditorPrompts {
public:
    // Owner: the window the boxes belong to (the active window when none).
    explicit TQtEditorPrompts(QWidget* Owner = nullptr) : FOwner(Owner) {}
    bool AskSure(const QString& Caption) override;
    bool AskYesNo(const QString& Text, const QString& Caption) override;
    void Warn(const QString& Text) override;
    void ShowError(const QString& Text, const QString& Caption) override;

private:
    QWidget* owner() const;
    QWidget* FOwner;
};
