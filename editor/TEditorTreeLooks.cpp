/*
 * Works out, on each paint, what a node of the editor's panel and object trees shows, taken from
 * the live model objects. Each function fills only the look fields it can derive and leaves the
 * rest unset. When an object is null, only the background is filled.
 */
#include "TEditorTreeLooks.h"

#include "TDevEntityItem.h"
#include "TDeviceItem.h"
#include "TMBEntity.h"
#include "TMBTypeClass.h"
#include "TPanelBinding.h"
#include "TServState.h"
#include "TServeItem.h"

namespace EditorTreeLooks {

QColor ButtonFace() {
    return QColor(240, 240, 240);
}

QColor Background(bool Selected, bool Bound) {
    // Binding decides the colour scheme first; selection then picks between the two shades.
    if (Bound)
        return Selected ? QColor(0, 128, 0) : QColor(238, 255, 238);
    return Selected ? QColor(Qt::black) : ButtonFace();
}

std::optional<int> PanelStateIndex(int State) {
    switch (static_cast<TServState>(State)) {
    // Disconnected and no-state panels both map to 0, which means no state picture.
    case ssDisconnect:
    case ssNone:
        return 0;
    case ssNormal:
        return 3;
    case ssInfo:
        return 1;
    case ssWarning:
        return 5;
    case ssError:
        return 2;
    case ssAlarm:
        return 4;
    default:
        return std::nullopt;
    }
}

std::optional<int> EntityStateIndex(const QString& StateText) {
    // The first case-insensitive match wins; WARNING and ERROR both map to picture 2.
    static const struct {
        const char* Text;
        int Index;
    } states[] = {{"NONE", 0}, {"NORMAL", 3}, {"INFO", 1}, {"WARNING", 2}, {"ERROR", 2}, {"ALARM", 4}};
    for (const auto& s : states)
        if (StateText.compare(QLatin1String(s.Text), Qt::CaseInsensitive) == 0)
            return s.Index;
    return std::nullopt;
}

TNodeLook PanelNode(const TDeviceItem* Panel, bool Selected) {
    TNodeLook look;
    look.Background = Background(Selected, false);
    if (!Panel)
        return look;
    look.Text = Panel->Name();
    look.StateIndex = PanelStateIndex(Panel->State());
    return look;
}

TNodeLook EntityNode(const TDevEntityItem* Entity, bool Selected) {
    // An entity counts as bound when it has a map item link.
    const bool bound = Entity && Entity->ServItemLink();
    TNodeLook look;
    look.Background = Background(Selected, bound);
    look.Image = bound ? 1 : 0;
    TMBEntity* entity = Entity ? Entity->MBEntity() : nullptr;
    if (!entity)
        return look;
    // Without a "NAME" parameter the text stays unset. A trimmed value that counts as empty falls
    // back to the entity's own name before it is numbered by ItemIndex.
    if (TMBTypeClass* name = entity->GetParam(QStringLiteral("NAME"))) {
        QString text = name->GetValue().trimmed();
        if (TPanelBinding::CountsAsEmpty(text))
            text = entity->Name();
        look.Text = TPanelBinding::NumberedName(entity->ItemIndex(), text);
    }
    if (TMBTypeClass* state = entity->GetParam(QStringLiteral("STATE")))
        look.StateIndex = EntityStateIndex(state->GetValue());
    return look;
}

TNodeLook ListNode(bool Selected) {
    TNodeLook look;
    look.Background = Background(Selected, false);
    return look;
}

TNodeLook ObjectNode(const TServeItem* Item, bool Selected) {
    TNodeLook look;
    const bool bound = Item && Item->ServItemLink();
    look.Background = Background(Selected, bound);
    if (!Item)
        return look;
    look.Text = Item->ItemName();
    // 0 means a zone and 2 a sensor, plus 1 when bound; for example, a bound sensor gets image 3.
    look.Image = (Item->IsZone() ? 0 : 2) + (bound ? 1 : 0);
    return look;
}

} // namespace EditorTreeLooks
