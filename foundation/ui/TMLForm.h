#pragma once
// The base of every window of the three programs (but the wait window).
//
// TMLFormT<Base> adds to a Qt window class (QDialog, QMainWindow or QWidget) the language texts,
// saved position, common font and per-window font colour, the window commands "Font Property"
// (1025), "Font Color" (1026) and "Interface Language" (1027), translate mode and focus movement by
// Enter and the arrow keys. The usual bases have names:
//   TMLForm      = TMLFormT<QDialog>       (dialogs: exec() works as usual)
//   TMLMainForm  = TMLFormT<QMainWindow>   (main windows with menus, tool bars and status bar)
//   TMLWidgetForm = TMLFormT<QWidget>
// A derived window declares Q_OBJECT as usual: class TLoginFrm : public TMLForm { Q_OBJECT ... };
//
// Two phases: C++ does not dispatch virtual calls from a base constructor, and the derived
// window builds its controls after the base constructor. So the window is set up by
// InitializeForm(): position, LoadLanguage() (the derived version runs), font, translate mode.
// Every window of the programs calls it in its constructor as soon as its controls exist and
// before the program sets any text of its own (the operator's name, a file name, a button's
// state): the language file is applied at creation, so texts set afterwards stand. A window
// that does not call it is set up just before it is first shown (show(), exec(),
// setVisible(true)). It runs once.
//
// A window with nothing stored in the ".pos" file opens as SetFirstPlacement() says (called
// before InitializeForm()); by default at its designed size.
//
// The window's object name is its section in the language, ".pos" and ".clr" files (cut before
// the first "_"); when the derived window sets none, its class name is used.
//
// Destruction saves the language (without Force: only missing sections) and, for a window that
// was shown, the position. A derived window that overrides SaveLanguage calls FinalizeForm() in
// its own destructor, so its version runs while it still exists. Errors on the way are written
// to the error log, never passed on.

#include "MLWindowLanguage.h"
#include "MLfmt.h"
#include "TMLFormCore.h"
#include "uUtils.h"

#include <QDialog>
#include <QMainWindow>
#include <QWidget>

#include <exception>

template <class TBase> class TMLFormT : public TBase {
public:
    explicit TMLFormT(QWidget* Parent = nullptr) : TBase(Parent), FCore(new TMLFormCore(this)) {
        FCore->LoadLanguageHook = [this] { LoadLanguage(); };
        FCore->SaveLanguageHook = [this](bool Exactly) { return SaveLanguage(Exactly); };
    }

    ~TMLFormT() override {
        FinalizeForm();
        FCore->Detach();
    }

    // Writes the window's texts into the current language file (Force: even when its section
    // exists). False when the file could not be written.
    virtual bool SaveLanguage(bool Exactly) {
        return SaveComponentLanguage(this, LanguageFileName(), Exactly);
    }
    // Applies the current language file to the window.
    virtual void LoadLanguage() { LoadComponentLanguage(this, LanguageFileName()); }

    void InitializeForm() {
        if (FInitialized)
            return;
        FInitialized = true;
        if (this->objectName().isEmpty())
            this->setObjectName(QString::fromLatin1(this->metaObject()->className()));
        FOrigCaption = this->windowTitle();
        guarded("set up", [this] {
            FCore->AddSystemMenu();
            FCore->LoadPosition();
            LoadLanguage();
            FCore->LoadFont();
            FCore->SetTranslateEvent();
        });
    }

    void FinalizeForm() {
        if (!FInitialized || FFinalized)
            return;
        FFinalized = true;
        guarded("saved", [this] {
            SaveLanguage(false);
            // A window never shown has no place of its own yet (Qt places it when it is shown):
            // writing its unplaced corner would open it there next time.
            if (FShown)
                FCore->SavePosition();
        });
    }

    bool Initialized() const { return FInitialized; }
    const QString& OrigCaption() const { return FOrigCaption; }
    TMLFormCore* Core() const { return FCore; }

    void SetFirstPlacement(TFirstPlacement Placement) { FCore->SetFirstPlacement(Placement); }
    void SavePosition() { FCore->SavePosition(); }
    void LoadPosition() { FCore->LoadPosition(); }
    void SaveFont() { FCore->SaveFont(); }
    void LoadFont() { FCore->LoadFont(); }
    quint32 FontColor() const { return FCore->FontColor(); }
    bool SystemCommand(int Command) { return FCore->SystemCommand(Command); }
    void OnMyFontMenu() { FCore->OnMyFontMenu(); }
    void OnMyFontColor() { FCore->OnMyFontColor(); }
    void OnMyLanguage() { FCore->OnMyLanguage(); }
    void NextControl(bool IsEnter, bool IsTab) { FCore->NextControl(IsEnter, IsTab); }
    void PrevControl(bool IsEnter, bool IsTab) { FCore->PrevControl(IsEnter, IsTab); }

    void setVisible(bool Visible) override {
        if (Visible && !FInitialized)
            InitializeForm();
        if (Visible)
            FShown = true;
        TBase::setVisible(Visible);
    }

private:
    template <class Fn> void guarded(const char* What, Fn&& F) {
        try {
            F();
        } catch (const std::exception& e) {
            WriteErrorLog(
                QStringLiteral("Window %1 not %2: %3")
                    .arg(this->objectName(), QString::fromLatin1(What), QString::fromLocal8Bit(e.what())));
        } catch (...) {
            WriteErrorLog(
                QStringLiteral("Window %1 not %2").arg(this->objectName(), QString::fromLatin1(What)));
        }
    }

    TMLFormCore* FCore; // a child of the window
    QString FOrigCaption;
    bool FInitialized = false;
    bool FFinalized = false;
    bool FShown = false;
};

using TMLForm = TMLFormT<QDialog>;
using TMLMainForm = TMLFormT<QMainWindow>;
using TMLWidgetForm = TMLFormT<QWidget>;
