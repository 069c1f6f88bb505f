#pragma once
// The panels of the site, in document order, keyed by panel key (looked up without regard to
// case), bound to the scheme's "devices" element. The list owns the panels.

#include <QString>

#include <memory>
#include <vector>

#include <pugixml.hpp>

#include "TDeviceItem.h"
#include "TNamedList.h"

// A list bound to one XML element (not owned).
class TObjectList {
public:
    explicit TObjectList(pugi::xml_node Conf) : FXmlCfg(Conf) {}
    virtual ~TObjectList() = default;
    pugi::xml_node XmlCfg() const { return FXmlCfg; }

protected:
    pugi::xml_node FXmlCfg;
};

class TDeviceList : public TObjectList {
public:
    // Profile: the build of the site model its panels follow (the workstation's when none is
    // given; it must outlive the list).
    explicit TDeviceList(pugi::xml_node Conf, const TSiteProfile* Profile = nullptr);
    ~TDeviceList() override;
    TDeviceList(const TDeviceList&) = delete;
    TDeviceList& operator=(const TDeviceList&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    QString Key(int Index) const;
    // The panel at Index, or null when Index is out of range.
    TDeviceItem* GetDevice(int Index) const;
    // The panel with this key (exact first, then without regard to case), or null.
    TDeviceItem* FindDevice(const QString& Key) const;
    int IndexOf(const QString& Key) const;

    // Editor: a new "device" element with a new GUID key, appended to the bound element.
    TDeviceItem* AddDevice(const QString& Name, const QString& IpAddr, const QString& SpyPort,
                           const QString& SpyConfig, const QString& DevPort, const QString& DevConfig);
    // Removes the panel's element and frees the panel; an unknown key does nothing.
    void RemoveDevice(const QString& Key);

    void RelayPlaySound(TServState State);
    TItemPlaySound OnNeedPlaySound;

private:
    TDeviceItem* addItem(pugi::xml_node El);
    const TSiteProfile* FProfile;
    std::vector<std::pair<QString, std::unique_ptr<TDeviceItem>>> FItems;
    TKeyIndex FIndex;
};
