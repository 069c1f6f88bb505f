/*
 * Shares parsed descriptions through weak references keyed by the exact bytes. A live hit is
 * returned; a miss is parsed outside the lock, then expired entries are pruned and the new
 * document is stored.
 */
#include "TDescriptionDocuments.h"

#include "TDescriptionXml.h"

std::shared_ptr<pugi::xml_document> TDescriptionDocuments::Parse(const QByteArray& Data) {
    {
        std::lock_guard<std::mutex> lock(FLock);
        const auto found = FDocuments.constFind(Data);
        if (found != FDocuments.constEnd())
            if (std::shared_ptr<pugi::xml_document> doc = found->lock())
                return doc;
    }
    // Parsed outside the lock; if two threads parse the same new bytes, the later insert replaces
    // the earlier entry.
    std::shared_ptr<pugi::xml_document> doc = ParseDeviceDescription(Data);
    std::lock_guard<std::mutex> lock(FLock);
    // Documents no panel holds any more are forgotten as new ones come.
    for (auto it = FDocuments.begin(); it != FDocuments.end();)
        it = it->expired() ? FDocuments.erase(it) : std::next(it);
    FDocuments.insert(Data, doc);
    return doc;
}

int TDescriptionDocuments::Count() const {
    std::lock_guard<std::mutex> lock(FLock);
    int n = 0;
    for (const auto& d : FDocuments)
        n += d.expired() ? 0 : 1;
    return n;
}
