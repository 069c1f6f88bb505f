#pragma once
// The popup menu "pmn" that serves both trees and the map: an item's entity commands, a panel's
// commands, and in engineering mode an entity's raw parameters. The menu is cleared and refilled
// each time it is shown. A command chosen from it acts on the item or panel the menu was built
// for (found again when it is chosen), never on whatever is selected at that moment; only a
// command whose write succeeded is recorded as a COMMAND event. A command that did not go out
// (panel offline, its connection busy, the write failed) is told to the operator and written to
// the error log with the panel, the command and the reason. Both menus are offered whatever the
// panel's connection: a command that cannot reach the panel says why when it is chosen.

#include "TCommandMenuRules.h"
#include "TServeItem.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QMenu;
class Tdm;
class TDeviceItemLink;
class TMBTypeClass;

class TCommandMenus : public QObject {
    Q_OBJECT
public:
    TCommandMenus(Tdm& Store, QWidget* Parent);
    ~TCommandMenus() override;

    QMenu* Menu() const { return FMenu; }

    // The item menu of a map item (objects tree and map). False when the item has no link,
    // panel or entity, or the menu holds no command.
    bool ShowItemMenu(TServeItem* Item);
    // The panel menu; false when the panel has no device model or no commands.
    bool ShowPanelMenu(TDeviceItemLink* Link);
    // Engineering mode: the raw parameters of the item's entity (shown even when empty).
    void ShowParamMenu(TServeItem* Item);

    // Runs entity command Index of the item and records it when the write succeeded; otherwise
    // tells the operator (ShowMessage) and the error log why it did not go out. False then, and
    // when the item has no entity or no such command (nothing is told: the item has gone). The
    // operator's current record is read first: a command it does not allow (operator disabled,
    // an administrators' command and no administrator) is refused, told and logged.
    bool ItemCommandClick(TServeItem* Item, int Index);
    bool DeviceCommandClick(TDeviceItemLink* Link, int Index);

    // Where the menu pops up (the mouse cursor); tests replace it.
    std::function<void(QMenu* Menu)> Popup;
    // Asks for a parameter's value ("Enter Value"); false when cancelled.
    std::function<bool(const QString& Caption, QString& Value)> AskValue;
    // Tells the operator something that did not happen (a command that did not go out, a value a
    // parameter refused); a warning box unless the window hands its own.
    std::function<void(const QString& Text)> ShowMessage;

private:
    // Fills the menu with the entries (Chosen gets an entry's index) and shows it when it has any.
    bool FillAndShow(const QList<TCommandMenuEntry>& Entries, const std::function<void(int)>& Chosen);
    void BuildParamMenu(QMenu* Menu, TServeItem* Item, TMBTypeClass* Component);
    void AddParamSubMenu(QMenu* Parent, TServeItem* Item, TMBTypeClass* Component, TMBTypeClass* Param,
                         int Depth);
    void SetParam(TServeItem* Item, const QString& Name, const QString& Value);
    void ParamInputClick(TServeItem* Item, const QString& Name);
    void Tell(const QString& Text);
    // Reads the operator's record before a command goes out; a refusal is told and logged.
    bool OperatorMayCommand(bool ForAdministrators, const QString& Action);
    void Show();

    Tdm& FStore;
    QMenu* FMenu;
};
