/*
 * Forwards manual value requests and status queries to the panels' links; without those links it
 * gives a default status or 0.
 */
#include "IValueRequests.h"

#include "TDeviceItemLinks.h"
#include "TLinkContext.h"

TManualRequestStatus TLinkValueRequests::Status(const QString& EventTag) {
    TDeviceItemLinks* links = FLinks.DeviceItemLinks();
    return links ? links->ManualRequestStatus(EventTag) : TManualRequestStatus();
}

int TLinkValueRequests::Request(const QString& EventTag) {
    TDeviceItemLinks* links = FLinks.DeviceItemLinks();
    return links ? links->ManualRequest(EventTag) : 0;
}
