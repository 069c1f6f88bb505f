#pragma once
// The sharing server's list of panel links, bound to the "devices" element of "shareobj.xml":
// one link per "device" child, named by its "path" (the panel key), in document order. Adds,
// changes and removes panel records in the document, and tells by the element's XML text
// whether the list needs saving.

#include "ServerPanelLink.h"
#include "TServerProfile.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <pugixml.hpp>

namespace Srv {

class TDeviceItemLinks {
public:
    // A link for every element child "device" of Conf (the "devices" element), in document
    // order; no model is built. The element's text as it is now counts as saved.
    TDeviceItemLinks(const pugi::xml_node& Conf, const TServerEnv& Env);
    // Stops every link, then frees them first to last.
    ~TDeviceItemLinks();
    TDeviceItemLinks(const TDeviceItemLinks&) = delete;
    TDeviceItemLinks& operator=(const TDeviceItemLinks&) = delete;

    // A link for an existing "device" element.
    TDeviceItemLink* AddDevice(const pugi::xml_node& Conf);
    // A new "device" element (new GUID "path", then name, spyconfig, ipaddr, spyport, shareport)
    // appended to the list, and its link.
    TDeviceItemLink* CreateDevice(const QString& Name, const QString& ConfigFile, const QString& IpAddr,
                                  const QString& SpyPort, const QString& SharePort);
    // The window's add by hand: CreateDevice, then the new panel's model built at once (its
    // transport starts probing; the panel is not started). A share port the list refuses or a
    // model that cannot be built raises, and then nothing is added: the list and the document
    // stay exactly as they were.
    TDeviceItemLink* CreatePreparedDevice(const QString& Name, const QString& ConfigFile,
                                          const QString& IpAddr, const QString& SpyPort,
                                          const QString& SharePort);
    // Removes the link's element from the document, then stops and frees the link. A link not in
    // the list is left alone.
    void DeleteDevice(TDeviceItemLink* Link);
    // Stops and frees the link (its element stays). A link not in the list is left alone.
    void RemoveDevice(TDeviceItemLink* Link);

    // The link other than Self whose share port is Port (only a running one when RunningOnly);
    // null when none.
    TDeviceItemLink* SharePortUser(int Port, const TDeviceItemLink* Self, bool RunningOnly) const;
    // Why SharePort cannot be the share port of Self (empty: it can): it is no port from 1 to
    // 65535, or another panel of the list (a running one, when RunningOnly) has it.
    QString SharePortProblem(const QString& SharePort, const TDeviceItemLink* Self, bool RunningOnly) const;

    int IndexOf(const QString& Key) const;
    // Null past the end.
    TDeviceItemLink* GetItem(int Index) const;
    int Count() const { return static_cast<int>(FList.size()); }

    // Starts every link, first to last. A link that cannot start (its description cannot be
    // read or is refused) stays as it was; the reasons come back, one per such link.
    QStringList Start();
    void Stop();

    // Whether the "devices" element's text differs from what was loaded or last saved.
    bool NeedSave();
    // Writes the whole list document through the saver, then takes the element's text as saved.
    // A failed write raises before anything changes.
    bool SaveSchema();
    using TSaver = std::function<void()>;
    void SetSaver(TSaver Saver) { FSaver = std::move(Saver); }
    // The "devices" element's XML text as it is now.
    QString CurrentContent() const;

    const TServerEnv& Env() const { return FEnv; }
    const pugi::xml_node& XmlCfg() const { return FXmlCfg; }

    void DoValueChanged(TDeviceItemLink* Sender, const QString& ParameterName, const QString& Value,
                        const QString& State, bool NeedConfirmation);
    const TDeviceItemLinkEvent& OnValueChanged() const { return FNotify; }
    void SetOnValueChanged(const TDeviceItemLinkEvent& Handler);

private:
    // CreateDevice; Indent: the line break and indentation put in front of the new element, if any.
    TDeviceItemLink* createDevice(const QString& Name, const QString& ConfigFile, const QString& IpAddr,
                                  const QString& SpyPort, const QString& SharePort, pugi::xml_node* Indent);

    TServerEnv FEnv;
    pugi::xml_node FXmlCfg;
    std::vector<std::pair<QString, std::unique_ptr<TDeviceItemLink>>> FList;
    TDeviceItemLinkEvent FNotify;
    QString FXmlOldContent;
    bool FNeedSave = false;
    TSaver FSaver;
};

// The port a share port text names: a whole number from 1 to 65535 (port 0 would let the system
// choose one that no workstation can know). False for anything else.
bool SharePortNumber(const QString& Text, int& Port);

// The share port a new panel gets, never one the list holds: the largest share port that reads
// as a number, at least 1000, plus one (ports that are not numbers are passed over); when that is
// past 65535, the highest port that no panel has. 0, with the reason in Problem, when every port
// from 1 to 65535 is held.
int NextSharePort(const QStringList& SharePorts, QString* Problem = nullptr);
// The same over the share ports of the links.
int NextSharePort(const TDeviceItemLinks& Links, QString* Problem = nullptr);

// A new panel key: a GUID in braces, 32 upper-case hexadecimal digits grouped 8-4-4-4-12.
QString NewPanelKey();

} // namespace Srv
