#pragma once
// What every translatable window does, whatever its Qt base class: language texts (through the
// window routines of MLWindowLanguage.h), saved position and size (".pos"), the common font
// ("common.ini" [FONT]) and the per-window font colour (".clr"), the three window commands (font,
// font colour, interface language), translate mode and focus movement by Enter and the arrow keys.
//
// TMLFormT<Base> (TMLForm.h) owns one core and forwards to it; the core never calls back into the
// window except through the hooks below.

#include <QColor>
#include <QFont>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QAction;
class QContextMenuEvent;
class QMenu;

// Colour values as the files store them: 0x00BBGGRR for a plain colour; a value with the top byte
// 0xFF names a system colour (0xFF000008: the window-text colour, the default).
constexpr quint32 kWindowTextColor = 0xFF000008u;
QColor ColorValueToQColor(quint32 Value, const QColor& SystemText);
quint32 QColorToColorValue(const QColor& Color);

// Where a window opens when the ".pos" file holds nothing for it (its first start): at its
// designed size, placed by Qt; maximised; or centred on the available area of its screen at a
// size that uses it (two thirds of each side, never below the designed size).
enum class TFirstPlacement { Designed, Maximized, ScreenShare };

class TMLFormCore : public QObject {
    Q_OBJECT
public:
    // Command numbers of the window commands.
    enum { cmFontProperty = 1025, cmFontColor = 1026, cmLanguage = 1027 };

    explicit TMLFormCore(QWidget* Window);
    ~TMLFormCore() override;

    QWidget* Window() const { return FWindow; }
    // The window is being destroyed: no more hooks, no more key handling.
    void Detach();
    // The window section in the ".pos", ".clr" and language files.
    QString SectionName() const;

    void AddSystemMenu();
    // The window commands: a separator, "Font Property" (1025), "Font Color" (1026) and, when the
    // folder "language" exists in the program folder, "Interface Language" (1027). Each action's
    // data() is its command number. They are added to the window and shown by a right click on
    // it where no control has a menu of its own: a dialog's context menu; in a main window the
    // right click on its frames, group boxes and their titles, bars and labels (its views, such
    // as trees, grids and the map, keep their own right click, and tool bars theirs).
    QList<QAction*> SystemMenuActions() const { return FSystemActions; }
    // Runs a window command; false for a number that is not one of the three.
    bool SystemCommand(int Command);

    void SavePosition();
    // The stored position, clamped to the screen; without any stored key for the window, the
    // first placement.
    void LoadPosition();
    // Whether the ".pos" file holds a position, size or state for the window.
    bool HasSavedPosition() const;
    TFirstPlacement FirstPlacement() const { return FFirstPlacement; }
    void SetFirstPlacement(TFirstPlacement Placement) { FFirstPlacement = Placement; }
    // Writes the font to "common.ini" and its colour to the ".clr" file; false (with the files
    // and the reasons in Error, and in the error log) when either cannot be written.
    bool SaveFont(QString* Error = nullptr);
    void LoadFont();
    quint32 FontColor() const { return FFontColor; }
    int Charset() const { return FCharset; }

    void OnMyFontMenu();
    void OnMyFontColor();
    // Fills the language menu and shows it at the mouse cursor (when the folder can be listed).
    void OnMyLanguage();
    // Fills the language menu; nullptr when the folder "language" cannot be listed.
    QMenu* BuildLanguageMenu();
    void LanguageItemClick(const QString& ItemCaption);

    void SetTranslateEvent();
    bool TranslateMode() const { return FTranslateMode; }
    // Shift+Ctrl+right click on Target in translate mode (the window itself or a label, group box
    // or push button): edit its text in place, then save the language with Force.
    void TranslateControl(QWidget* Target);
    // The temporary edit box while a control is translated (nullptr otherwise).
    QLineEdit* TranslateEdit() const { return FTranslateEdit; }

    // Focus movement: to the next or previous control that takes the focus by Tab and has the
    // same parent as the focused one. Memos, grids, list boxes and combo boxes keep Enter and the
    // arrow keys unless IsTab.
    void NextControl(bool IsEnter, bool IsTab);
    void PrevControl(bool IsEnter, bool IsTab);
    bool FocusNeighbourControl(bool Forward, bool IsTab);

    // Hooks to the window (set by TMLFormT): its own LoadLanguage / SaveLanguage.
    std::function<void()> LoadLanguageHook;
    std::function<bool(bool)> SaveLanguageHook;
    // Dialogs; replaced by tests. Return false when the user cancels.
    std::function<bool(QFont&)> ChooseFont;
    std::function<bool(QColor&)> ChooseColor;
    std::function<bool(QString&)> AskCaption;
    // Tells the user that a choice of theirs (font, colour, language, a translated text) was not
    // saved; a warning box by default.
    std::function<void(const QString&)> ShowSaveFailure;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void applyFontColor();
    void placeFirstTime();
    // Keeps a shown window, frame included, on the available area of the screen.
    void fitShownWindow();
    // A right click that no control of the window took: whether it shows the window commands.
    bool contextMenu(QContextMenuEvent* Event);
    // Shows the window commands at Global (screen coordinates), in a menu made at the first call.
    void showSystemMenu(const QPoint& Global);
    bool handleKey(QWidget* Target, int Key);

    QPointer<QWidget> FWindow;
    QList<QAction*> FSystemActions;
    QMenu* FLanguageMenu = nullptr;
    QMenu* FSystemMenu = nullptr;
    TFirstPlacement FFirstPlacement = TFirstPlacement::Designed;
    // The loaded place is to be whole on the screen: checked again when the window is shown.
    bool FFitWhenShown = false;
    quint32 FFontColor = kWindowTextColor;
    int FCharset = 1;
    bool FTranslateMode = false;
    QPointer<QLineEdit> FTranslateEdit;
};
