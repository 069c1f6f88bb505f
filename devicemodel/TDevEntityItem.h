#pragma once
// The display link of one device entity: the controls and tree nodes that show it, its last
// state, and the map-item link bound to it.

#include "TItemDisplayLinks.h"
#include "TServState.h"

#include <QString>

#include <functional>

class TMBEntity;
class TServItemLink;

class TDevEntityItem : public TItemDisplayLinks {
public:
    // Registers itself as the entity's display link (the entity owns it from then on).
    explicit TDevEntityItem(TMBEntity* MBEntity);
    // Removes its map-item link from the program's item-link list (through the release hook).
    ~TDevEntityItem() override;

    TMBEntity* MBEntity() const { return FMBEntity; }
    TServItemLink* ServItemLink() const { return FServItemLink; }
    void SetServItemLink(TServItemLink* Link) { FServItemLink = Link; }
    const QString& StateName() const { return FStateName; }
    TServState State() const { return FState; }

    // When Value differs from StateName: StateName := Value, State := the state of the state
    // text State, then the controls are repainted.
    void setState(const QString& State, const QString& Value);

    // The state of a state text ("NONE", "NORMAL", "INFO", "WARNING", "ERROR", "ALARM"; others
    // ssNone).
    static TServState StateOfText(const QString& Text);

    // Set by the site layer: removes a map-item link from the item-link list and frees it.
    using TReleaseServItemLink = std::function<void(TServItemLink*)>;
    static void SetServItemLinkRelease(TReleaseServItemLink Release);

private:
    TMBEntity* FMBEntity;
    TServItemLink* FServItemLink = nullptr;
    QString FStateName;
    TServState FState = ssInit;
};
