/*
 * Builds the sharing server's profile from the editor's and sets up one panel's shared
 * environment. The thread that creates the environment counts as the main thread, and
 * per-parameter locks exist only when the profile asks for them.
 */
#include "TDeviceModelProfile.h"

#include "TDeviceModelErrors.h"

TDeviceModelProfile TDeviceModelProfile::Server() {
    TDeviceModelProfile p = Editor();
    p.ListBaseType = false;
    p.EntityDisplayLinks = false;
    p.PassConnection = TPassConnectionCheck::None;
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

// The sum is raised before the comparison and stays raised when it throws. With the default bound
// of 1,000,000, exactly that many parameters pass and one more throws.
void TDeviceModelEnv::CountParameter(qint64 Count) {
    if ((FParameters += Count) > FProfile.MaxParameters)
        throw ETooManyParameters(
            QStringLiteral("The description builds more than %1 parameters").arg(FProfile.MaxParameters));
}
