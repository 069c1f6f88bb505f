/*
 * Builds one TDeviceItem per "device" child of the bound element and owns them in a vector of key
 * and item pairs, with a key index of positions kept in step. Each item's sound request is
 * forwarded through RelayPlaySound to the list's own OnNeedPlaySound. AddDevice appends a new
 * element and item, and RemoveDevice takes out the element and the item together, then rebuilds
 * the index.
 */
#include "TDeviceList.h"
#include "XmlElements.h"

#include <QUuid>

#include "SchemeFormat.h"

TDeviceList::TDeviceList(pugi::xml_node Conf, const TSiteProfile* Profile)
    : TObjectList(Conf), FProfile(Profile) {
    for (pugi::xml_node D = TavoXml::FirstElementChild(Conf, "device"); D;
         D = TavoXml::NextElementSibling(D, "device"))
        addItem(D);
}

TDeviceList::~TDeviceList() {
    FIndex.Clear();
    // Items are erased from the front one at a time, so they are destroyed in document order.
    while (!FItems.empty())
        FItems.erase(FItems.begin());
}

TDeviceItem* TDeviceList::addItem(pugi::xml_node El) {
    auto Item = std::make_unique<TDeviceItem>(El, FProfile);
    // The lambda captures this; it is safe only because the list owns every item and frees them in
    // its destructor.
    Item->OnNeedPlaySound = [this](TServState S) { RelayPlaySound(S); };
    TDeviceItem* Raw = Item.get();
    FItems.emplace_back(Raw->Key(), std::move(Item));
    FIndex.Add(Raw->Key(), Count() - 1);
    return Raw;
}

QString TDeviceList::Key(int Index) const {
    return Index >= 0 && Index < Count() ? FItems[static_cast<size_t>(Index)].first : QString();
}

TDeviceItem* TDeviceList::GetDevice(int Index) const {
    return Index >= 0 && Index < Count() ? FItems[static_cast<size_t>(Index)].second.get() : nullptr;
}

int TDeviceList::IndexOf(const QString& Key) const {
    return FIndex.Find(Key, true);
}

TDeviceItem* TDeviceList::FindDevice(const QString& Key) const {
    return GetDevice(IndexOf(Key));
}

TDeviceItem* TDeviceList::AddDevice(const QString& Name, const QString& IpAddr, const QString& SpyPort,
                                    const QString& SpyConfig, const QString& DevPort,
                                    const QString& DevConfig) {
    pugi::xml_node El = FXmlCfg.append_child("device");
    // The new key is a fresh GUID in braces, upper case, so it does not clash with the key of an
    // existing panel.
    SetAttrText(El, "path", QUuid::createUuid().toString(QUuid::WithBraces).toUpper());
    SetAttrText(El, "name", Name);
    SetAttrText(El, "ipaddr", IpAddr);
    SetAttrText(El, "spyport", SpyPort);
    SetAttrText(El, "spyconfig", SpyConfig);
    SetAttrText(El, "devport", DevPort);
    SetAttrText(El, "devconfig", DevConfig);
    return addItem(El);
}

void TDeviceList::RemoveDevice(const QString& Key) {
    const int i = IndexOf(Key);
    if (i < 0)
        return;
    auto& Entry = FItems[static_cast<size_t>(i)];
    // The XML element goes before the item is freed; an item without an element leaves the XML
    // alone.
    if (Entry.second && Entry.second->XmlCfg())
        FXmlCfg.remove_child(Entry.second->XmlCfg());
    FItems.erase(FItems.begin() + i);
    // Erasing shifts the later positions, so the index is rebuilt from scratch.
    FIndex.Clear();
    for (int j = 0; j < Count(); ++j)
        FIndex.Add(FItems[static_cast<size_t>(j)].first, j);
}

void TDeviceList::RelayPlaySound(TServState State) {
    // With no handler assigned the sound request is dropped.
    if (OnNeedPlaySound)
        OnNeedPlaySound(State);
}
