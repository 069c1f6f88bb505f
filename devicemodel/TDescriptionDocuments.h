#pragma once
// Parsed device descriptions shared by the panels whose description files hold the same bytes.
// A device model only reads its document, so panels of one kind need one parsed copy of it, not
// one each: a site of hundreds of panels of a few kinds holds a few documents. A document lives
// while a panel holds it; the table keeps no document alive by itself.

#include <QByteArray>
#include <QHash>

#include <memory>
#include <mutex>

#include <pugixml.hpp>

class TDescriptionDocuments {
public:
    // The parsed document of these bytes: one parsed before from the same bytes while a panel
    // still holds it, else parsed now (ParseDeviceDescription, whose errors go to the caller).
    std::shared_ptr<pugi::xml_document> Parse(const QByteArray& Data);
    // Documents held at present (for tests).
    int Count() const;

private:
    mutable std::mutex FLock;
    QHash<QByteArray, std::weak_ptr<pugi::xml_document>> FDocuments;
};
