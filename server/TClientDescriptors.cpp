/*
 * Counts the client sockets a process's share ports may hold. The places are the open-file limit
 * less a fixed part (descriptors open at creation plus the margin) and less what live TKept
 * objects reserve. A TKept adds its count and bound to the account when constructed and takes them
 * back when destroyed or moved from, while Take and Give move FHeld up and down against the places
 * through atomics.
 */
#include "TClientDescriptors.h"

#include "ProcessDescriptors.h"

#include <algorithm>
#include <climits>
#include <sys/resource.h>

TClientDescriptors::TClientDescriptors(long Limit, int InUse, int Margin)
    : FLimit(Limit), FFixed(static_cast<long>(std::max(0, InUse)) + std::max(0, Margin)) {}

std::shared_ptr<TClientDescriptors> TClientDescriptors::ForThisProcess(int Margin) {
    rlimit limit{};
    long soft = INT_MAX;
    // A failed query or an unlimited limit leaves INT_MAX.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        soft = static_cast<long>(std::min<rlim_t>(limit.rlim_cur, INT_MAX));
    return std::make_shared<TClientDescriptors>(soft, std::max(0, OpenDescriptorCount()), Margin);
}

TClientDescriptors::TKept::TKept(std::shared_ptr<TClientDescriptors> Account, int Count, int Bound)
    : FAccount(std::move(Account)), FCount(FAccount ? Count : 0), FBound(FAccount ? Bound : 0) {
    if (FAccount) {
        FAccount->FKept += FCount;
        FAccount->FBounds += FBound;
    }
}

TClientDescriptors::TKept::~TKept() {
    if (FAccount) {
        FAccount->FKept -= FCount;
        FAccount->FBounds -= FBound;
    }
}

TClientDescriptors::TKept::TKept(TKept&& Other) noexcept
    : FAccount(std::move(Other.FAccount)), FCount(Other.FCount), FBound(Other.FBound) {
    Other.FAccount.reset();
    Other.FCount = Other.FBound = 0;
}

TClientDescriptors::TKept& TClientDescriptors::TKept::operator=(TKept&& Other) noexcept {
    if (this != &Other) {
        // The reservation held before is moved into old and given back when old is destroyed at
        // the end of the block, after Other's has been taken over.
        TKept old(std::move(*this));
        FAccount = std::move(Other.FAccount);
        FCount = Other.FCount;
        FBound = Other.FBound;
        Other.FAccount.reset();
        Other.FCount = Other.FBound = 0;
    }
    return *this;
}

bool TClientDescriptors::FirstShortfall() {
    // The exchange makes this true at most once per account.
    return Places() < Bounds() && !FShortfallSeen.exchange(true);
}

int TClientDescriptors::Places() const {
    // Example: limit 1024, 20 open at start, margin 64 and 8 kept give 932 places.
    const long places = FLimit - FFixed - FKept.load();
    return static_cast<int>(std::clamp<long>(places, 0, INT_MAX));
}

bool TClientDescriptors::Take() {
    int held = FHeld.load();
    // Places is read again on each retry, since another thread may have changed the held count or
    // the kept total in between.
    do {
        if (held >= Places())
            return false;
    } while (!FHeld.compare_exchange_weak(held, held + 1));
    return true;
}

void TClientDescriptors::Give() {
    --FHeld;
}
