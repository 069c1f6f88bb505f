#pragma once
// What the values window asks of the panels: where the manual requests of a tag stand, and a new
// request of the tag.

#include "TManualRequestStatus.h"

#include <QString>

class TLinkContext;

class IValueRequests {
public:
    virtual ~IValueRequests() = default;
    virtual TManualRequestStatus Status(const QString& EventTag) = 0;
    // Asks every connected panel to read its lists of that tag at its next read pass; the number
    // of lists that took the request.
    virtual int Request(const QString& EventTag) = 0;
};

// The panels of the loaded scheme (none while no scheme is loaded).
class TLinkValueRequests : public IValueRequests {
public:
    explicit TLinkValueRequests(TLinkContext& Links) : FLinks(Links) {}
    TManualRequestStatus Status(const QString& EventTag) override;
    int Request(const QString& EventTag) override;

private:
    TLinkContext& FLinks;
};
