#pragma once
// The server's list of shared panels, "shareobj.xml" in the SCHEME folder: read once at start
// (a seed "shareobj.init" is moved to the name first when only the seed exists), kept in memory
// for the whole run, and written back whole on Save or, after asking, at closing. Elements and
// attributes the server does not know (and comments, whitespace, the declaration) stay as they
// were. What other programs know as the globals SchemeDocument and DeviceItemLinks are members.

#include "ServerPanelLinks.h"
#include "TServerProfile.h"

#include <QString>

#include <functional>
#include <memory>

#include <pugixml.hpp>

class TSharedPanelList {
public:
    static constexpr qint64 MaxFileBytes = 16 * 1024 * 1024;
    static constexpr int MaxDepth = 64;

    explicit TSharedPanelList(const TServerEnv& Env);
    // Stops and frees the links, then the document.
    ~TSharedPanelList();
    TSharedPanelList(const TSharedPanelList&) = delete;
    TSharedPanelList& operator=(const TSharedPanelList&) = delete;

    enum TLoadResult {
        Loaded,   // the links exist (idle)
        Missing,  // no file and no seed, or an empty file: the program ends
        Malformed // not well-formed, too large or deep, or no "devices" element: the program ends
    };
    // Reads the list and builds its links. Error names the file and tells why it was not loaded.
    TLoadResult LoadSharedPanelList(QString* Error);
    // Writes the whole document as "shareobj.xml" without added indentation, atomically (the old
    // file stays whole when the write fails). On failure raises EPlainError naming the file and
    // the reason; the caller that tells the user writes it to the error log.
    void SaveSharedPanelList();

    enum TSaveAnswer { Yes, No, Cancel };
    // The first half of closing, which touches no panel: when the list needs saving, Ask decides
    // (it is not called otherwise). Cancel gives false; Yes saves (a failed save raises); No and
    // a list without changes give true. Nothing else changes, so after false or a raise every
    // panel runs as before.
    bool SettleUnsavedChanges(const std::function<TSaveAnswer()>& Ask);
    // The second half: the links stopped and freed, the document released.
    void ReleaseSharedPanelList();
    // Both halves: true at once when nothing is loaded; false (nothing changed) when Ask cancels;
    // a failed save raises (nothing changed); otherwise the list is released and true.
    bool CloseSharedPanelList(const std::function<TSaveAnswer()>& Ask);

    Srv::TDeviceItemLinks* DeviceItemLinks() const { return FLinks.get(); }
    pugi::xml_document* SchemeDocument() const { return FDocument.get(); }
    // Full path of "shareobj.xml".
    static QString FileName();

private:
    TServerEnv FEnv;
    std::unique_ptr<pugi::xml_document> FDocument;
    std::unique_ptr<Srv::TDeviceItemLinks> FLinks;
};
