#include "TDeviceModelProfile.h"

#include "TDeviceModelErrors.h"

TDeviceModelProfile TDeviceModelProfile::Server() {
    TDeviceModelProfile p;
    // The editor's build, which the server's starts from.
    p.PlainValueState = QStringLiteral("NONE");
    p.ValuePrefixSuffix = false;
    p.ValueMask = false;
    p.ShortPacketStoresNothing = false;
    p.ScanSchedule = false;
    p.EntityCommands = false;
    p.EntityDisplayLinks = false;
    p.StopPassAtFailedList = false;
    // The server's own.
    p.ReadPassNeedsConnection = false;
    p.LockPerParameter = true;
    p.EnumBytesPerAlternative = true;
    p.EveryCommandsChildAGroup = true;
    return p;
}

TDeviceModelEnv::TDeviceModelEnv(const TDeviceModelProfile& Profile, IMainThreadDispatcher* Dispatcher)
    : FProfile(Profile), FDispatcher(Dispatcher), FMainThread(std::this_thread::get_id()) {
    if (FProfile.LockPerParameter)
        FParameterLocks = std::make_unique<std::mutex[]>(ParameterLockCount);
}

QDateTime TDeviceModelEnv::Now() const {
    return FClock ? FClock() : QDateTime::currentDateTime();
}

void TDeviceModelEnv::CountParameter() {
    if (++FParameters > FProfile.MaxParameters)
        throw ETooManyParameters(
            QStringLiteral("The description builds more than %1 parameters").arg(FProfile.MaxParameters));
}
