/*
 * Registers the item as its entity's display link when built, and on destruction hands its
 * map-item link to one release hook shared by every item. setState changes the stored state text
 * and state, then repaints, only when the value text changes.
 */
#include "TDevEntityItem.h"

#include "TMBEntity.h"

namespace {
// One hook for every item, replaced as a whole by each call to SetServItemLinkRelease.
TDevEntityItem::TReleaseServItemLink& ReleaseHook() {
    static TDevEntityItem::TReleaseServItemLink hook;
    return hook;
}
} // namespace

TDevEntityItem::TDevEntityItem(TMBEntity* MBEntity) : FMBEntity(MBEntity) {
    if (FMBEntity)
        FMBEntity->SetDevEntityItem(this);
}

TDevEntityItem::~TDevEntityItem() {
    // With no hook set, the link is not released here; the pointer is dropped either way.
    if (FServItemLink && ReleaseHook())
        ReleaseHook()(FServItemLink);
    FServItemLink = nullptr;
}

void TDevEntityItem::SetServItemLinkRelease(TReleaseServItemLink Release) {
    ReleaseHook() = std::move(Release);
}

TServState TDevEntityItem::StateOfText(const QString& Text) {
    if (Text == QLatin1String("NONE"))
        return ssNone;
    if (Text == QLatin1String("NORMAL"))
        return ssNormal;
    if (Text == QLatin1String("INFO"))
        return ssInfo;
    if (Text == QLatin1String("WARNING"))
        return ssWarning;
    if (Text == QLatin1String("ERROR"))
        return ssError;
    if (Text == QLatin1String("ALARM"))
        return ssAlarm;
    return ssNone;
}

void TDevEntityItem::setState(const QString& State, const QString& Value) {
    // Only Value is compared: a new State text with an unchanged Value leaves State as it was and
    // repaints nothing.
    if (Value == FStateName)
        return;
    FStateName = Value;
    FState = StateOfText(State);
    RepaintControls();
}
