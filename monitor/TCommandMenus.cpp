/*
 * Builds and pops up the shared menu FMenu for three things: a map item's entity commands, a
 * panel's commands, or an entity's parameters. The menu is cleared before each fill. Each action
 * keeps its target in a QPointer, together with a command index or a parameter name. A later click
 * goes to ItemCommandClick, DeviceCommandClick, SetParam or ParamInputClick, which look the entity
 * or panel up again from that target. A command click checks the operator's right, then
 * CommandPanelCheck, then the write. It records the COMMAND event only when all of them gave Sent;
 * any other result is logged and told. Popup, AskValue and ShowMessage are callbacks the
 * constructor sets to defaults.
 */
#include "TCommandMenus.h"

#include "MLfmt.h"
#include "TCommandMenuRules.h"
#include "TDevEntityItem.h"
#include "TDeviceClass.h"
#include "TDeviceItem.h"
#include "TDeviceItemLink.h"
#include "TMBCommands.h"
#include "TMBComponent.h"
#include "TMBEntity.h"
#include "TMBRWClass.h"
#include "TOperatorRights.h"
#include "TServItemLink.h"
#include "TServeItem.h"
#include "Tdm.h"
#include "uUtils.h"

#include <QCursor>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>

#include <exception>

namespace {

// Parameter menus deeper than this are not expanded further (a description is outside input).
constexpr int MaxParamDepth = 16;

// The entity of a map item with everything a command needs (link, panel, entity), or null.
TMBEntity* CommandEntity(TServeItem* Item, TServItemLink** Link = nullptr) {
    // The link must be a TServItemLink, and the item needs a device item and an entity item. Link
    // is set once these exist, and the result may still be null when the entity item has no
    // entity.
    auto* link = Item ? dynamic_cast<TServItemLink*>(Item->ServItemLink()) : nullptr;
    if (!link || !Item->DeviceItem() || !link->DevEntityItem())
        return nullptr;
    if (Link)
        *Link = link;
    return link->DevEntityItem()->MBEntity();
}

// Plain text format keeps a panel, item or command name from being read as rich text. The box has
// no title and blocks until OK.
void ShowWarningBox(const QString& Text) {
    QMessageBox box(QMessageBox::Warning, QString(), Text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

TDeviceItemLink* PanelLinkOf(TDeviceItem* Panel) {
    // Null for a null panel or a link of another kind; that null goes on to CommandPanelCheck.
    return Panel ? dynamic_cast<TDeviceItemLink*>(Panel->DeviceItemLink()) : nullptr;
}

} // namespace

TCommandMenus::TCommandMenus(Tdm& Store, QWidget* Parent)
    : QObject(Parent), FStore(Store), FMenu(new QMenu(Parent)) {
    FMenu->setObjectName(QStringLiteral("pmn"));
    Popup = [](QMenu* Menu) { Menu->popup(QCursor::pos()); };
    // On Cancel, getText leaves ok false, and the false return makes ParamInputClick drop whatever
    // Value holds.
    AskValue = [Parent](const QString& Caption, QString& Value) {
        bool ok = false;
        Value = QInputDialog::getText(Parent, Caption, QStringLiteral("Enter Value"), QLineEdit::Normal,
                                      QString(), &ok);
        return ok;
    };
    ShowMessage = ShowWarningBox;
}

TCommandMenus::~TCommandMenus() = default;

void TCommandMenus::Show() {
    if (Popup)
        Popup(FMenu);
}

bool TCommandMenus::ShowItemMenu(TServeItem* Item) {
    TMBEntity* entity = CommandEntity(Item);
    if (!entity)
        return false;
    FMenu->clear();
    // Entity commands apply the visibility rule, but every entry keeps its Tag, the index in the
    // entity's command list.
    const QList<TCommandMenuEntry> entries = CommandMenuEntries(entity->Commands(), FStore.User_Adm(), true);
    // If the item is deleted before a click, the QPointer gives null, CommandEntity returns null
    // and nothing runs.
    QPointer<TServeItem> target(Item);
    return FillAndShow(entries, [this, target](int Index) { ItemCommandClick(target.data(), Index); });
}

bool TCommandMenus::FillAndShow(const QList<TCommandMenuEntry>& Entries,
                                const std::function<void(int)>& Chosen) {
    for (const TCommandMenuEntry& e : Entries) {
        QAction* a = FMenu->addAction(e.Caption);
        a->setEnabled(e.Enabled);
        a->setVisible(e.Visible);
        const int index = e.Tag;
        // The lambda copies Chosen and the entry's Tag, so the index passed on is the command's
        // own list index, not its position in Entries.
        connect(a, &QAction::triggered, this, [Chosen, index] { Chosen(index); });
    }
    // An empty list leaves the cleared menu unshown and returns false.
    if (Entries.isEmpty())
        return false;
    Show();
    return true;
}

bool TCommandMenus::ItemCommandClick(TServeItem* Item, int Index) {
    TServItemLink* link = nullptr;
    TMBEntity* entity = CommandEntity(Item, &link);
    // The index is checked against the entity's current command list, which may differ from the
    // one the menu was built from.
    if (!entity || Index < 0 || Index >= entity->CommandList().Count())
        return false;
    const QString name = entity->CommandList().NameAt(Index);
    // Composed before the write: the write lets window messages through, and the item may go.
    const TEventRecord record = ItemCommandEvent(*Item, link, name);
    const QString itemName = Item->ItemName();
    const QString itemKey = Item->ItemKey();
    // Refusal comes before the panel check and the write, so a refused command never reaches the
    // panel. The refusal is told through Tell.
    if (!OperatorMayCommand(CommandForAdministrators(entity->CommandList().ValueAt(Index)),
                            QStringLiteral("send %1 to %2 (%3)").arg(name, itemName, itemKey)))
        return false;
    // DoCommand runs only when the panel check gave Sent. A failure from either step reaches the
    // same report.
    TWriteResult sent = CommandPanelCheck(PanelLinkOf(Item->DeviceItem()));
    if (sent == TWriteResult::Sent)
        sent = entity->DoCommand(Index);
    if (sent != TWriteResult::Sent) {
        // The panel name comes from the record composed before the write, and the item's name and
        // key were read then too, because the write may have removed the item.
        const TCommandFailure failure = CommandFailure(record.Device, itemName, itemKey, name, sent);
        WriteErrorLog(failure.LogLine);
        Tell(failure.Message);
        return false;
    }
    // Only a write that returned Sent adds the COMMAND event to the store.
    record.AddEvent(FStore);
    return true;
}

bool TCommandMenus::ShowPanelMenu(TDeviceItemLink* Link) {
    // Cleared before the checks, so a panel without commands leaves an empty, unshown menu.
    FMenu->clear();
    if (!Link || !Link->Device() || !Link->Device()->Commands())
        return false;
    const QList<TCommandMenuEntry> entries =
        CommandMenuEntries(Link->Device()->Commands()->CmdList(), FStore.User_Adm(), false);
    // The panel is held through its device item. The link is fetched again on click, so a deleted
    // item makes the click do nothing, and a null link is refused by DeviceCommandClick.
    QPointer<TDeviceItem> target(Link->DeviceItem());
    return FillAndShow(entries, [this, target](int Index) {
        if (target)
            DeviceCommandClick(dynamic_cast<TDeviceItemLink*>(target->DeviceItemLink()), Index);
    });
}

bool TCommandMenus::DeviceCommandClick(TDeviceItemLink* Link, int Index) {
    // The device item is required because its name becomes the event's panel name.
    if (!Link || !Link->Device() || !Link->Device()->Commands() || !Link->DeviceItem())
        return false;
    TMBCommands* commands = Link->Device()->Commands();
    if (Index < 0 || Index >= commands->Commands().Count())
        return false;
    const QString name = commands->Commands().NameAt(Index);
    // As with item commands, the event is composed before the write. Its Device field names the
    // panel both in the rights text and in any failure report.
    const TEventRecord record = PanelCommandEvent(Link->DeviceItem()->Name(), name);
    if (!OperatorMayCommand(CommandForAdministrators(commands->Commands().ValueAt(Index)),
                            QStringLiteral("send %1 to panel %2").arg(name, record.Device)))
        return false;
    TWriteResult sent = CommandPanelCheck(Link);
    if (sent == TWriteResult::Sent)
        sent = commands->DoCommand(Index);
    if (sent != TWriteResult::Sent) {
        const TCommandFailure failure = CommandFailure(record.Device, QString(), QString(), name, sent);
        WriteErrorLog(failure.LogLine);
        Tell(failure.Message);
        return false;
    }
    record.AddEvent(FStore);
    return true;
}

bool TCommandMenus::OperatorMayCommand(bool ForAdministrators, const QString& Action) {
    // A command marked for administrators needs the Administrator right; all others need the
    // Operator right. A refusal reaches Tell, so a replaced ShowMessage sees it too.
    return OperatorMay(FStore, ForAdministrators ? Tdm::TRight::Administrator : Tdm::TRight::Operator, Action,
                       [this](const QString& Text) { Tell(Text); });
}

void TCommandMenus::Tell(const QString& Text) {
    // With no ShowMessage set, the text is dropped.
    if (ShowMessage)
        ShowMessage(Text);
}

void TCommandMenus::ShowParamMenu(TServeItem* Item) {
    FMenu->clear();
    auto* link = Item ? dynamic_cast<TServItemLink*>(Item->ServItemLink()) : nullptr;
    if (link && link->DevEntityItem() && link->DevEntityItem()->MBEntity())
        BuildParamMenu(FMenu, Item, link->DevEntityItem()->MBEntity()->Component());
    // Unlike the command menus, this menu is shown even when nothing was added.
    Show();
}

void TCommandMenus::BuildParamMenu(QMenu* Menu, TServeItem* Item, TMBTypeClass* Component) {
    if (!Component)
        return;
    // Each item whose named sub-item has items of its own becomes a submenu of values. The others
    // become plain actions, and only those whose sub-item class is TMBValueType get a handler that
    // asks for a value.
    for (int i = 0; i < Component->GetItemsCount(); ++i) {
        const QString name = Component->GetItemName(i);
        TMBTypeClass* param = Component->FindSubItem(name);
        if (param && param->GetItemsCount() > 0) {
            QMenu* sub = Menu->addMenu(name);
            AddParamSubMenu(sub, Item, Component, param, 1);
            continue;
        }
        QAction* a = Menu->addAction(name);
        if (param && param->ClassName() == QLatin1String("TMBValueType")) {
            QPointer<TServeItem> target(Item);
            connect(a, &QAction::triggered, this,
                    [this, target, name] { ParamInputClick(target.data(), name); });
        }
    }
}

void TCommandMenus::AddParamSubMenu(QMenu* Parent, TServeItem* Item, TMBTypeClass* Component,
                                    TMBTypeClass* Param, int Depth) {
    const QString paramName = Param->Name();
    QPointer<TServeItem> target(Item);
    for (int i = 0; i < Param->GetItemsCount(); ++i) {
        const QString value = Param->GetItemName(i);
        TMBTypeClass* expands = Component->FindSubItem(value);
        // A value expands only when it names another sub-item with items, other than this
        // parameter, and Depth is below MaxParamDepth. Expansion starts at Depth 1, so two
        // parameters naming each other stop expanding at Depth 16, where values become plain
        // actions.
        if (expands && expands != Param && expands->GetItemsCount() > 0 && Depth < MaxParamDepth) {
            QMenu* sub = Parent->addMenu(value);
            AddParamSubMenu(sub, Item, Component, expands, Depth + 1);
            continue;
        }
        QAction* a = Parent->addAction(value);
        // A leaf sets the parameter expanded at this level (paramName), not the top-level one, to
        // the chosen value.
        connect(a, &QAction::triggered, this,
                [this, target, paramName, value] { SetParam(target.data(), paramName, value); });
    }
}

void TCommandMenus::SetParam(TServeItem* Item, const QString& Name, const QString& Value) {
    auto* link = Item ? dynamic_cast<TServItemLink*>(Item->ServItemLink()) : nullptr;
    if (!link || !link->DevEntityItem() || !link->DevEntityItem()->MBEntity())
        return;
    TMBComponent* component = link->DevEntityItem()->MBEntity()->Component();
    // The parameter is found again by name on the current entity. A vanished item, entity,
    // component or parameter ends without a message.
    TMBTypeClass* param = component ? component->FindSubItem(Name) : nullptr;
    if (!param ||
        !OperatorMayCommand(false, QStringLiteral("set %1 of %2 to %3").arg(Name, Item->ItemKey(), Value)))
        return;
    try {
        // An exception from SetValue is caught; its text, read in the local 8-bit encoding, is
        // told to the operator and nothing more happens.
        param->SetValue(Value);
    } catch (const std::exception& e) {
        Tell(QString::fromLocal8Bit(e.what()));
    }
}

void TCommandMenus::ParamInputClick(TServeItem* Item, const QString& Name) {
    QString value;
    // With no AskValue, or when the input is cancelled, the parameter is left unchanged.
    if (!AskValue || !AskValue(Name, value))
        return;
    SetParam(Item, Name, value);
}
