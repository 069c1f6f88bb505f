#include "TDeviceModelProfile.h"

#include "TDeviceModelErrors.h"

TDeviceModelEnv::TDeviceModelEnv(const TDeviceModelProfile& Profile, IMainThreadDispatcher* Dispatcher)
    : FProfile(Profile), FDispatcher(Dispatcher), FMainThread(std::this_thread::get_id()) {}

QDateTime TDeviceModelEnv::Now() const {
    return FClock ? FClock() : QDateTime::currentDateTime();
}

void TDeviceModelEnv::CountParameter() {
    if (++FParameters > FProfile.MaxParameters)
        throw ETooManyParameters(
            QStringLiteral("The description builds more than %1 parameters").arg(FProfile.MaxParameters));
}
