#include "TReportBatch.h"

#include "TMBTypeClass.h"
#include "TMainThreadDispatcher.h"
#include "uUtils.h"

namespace {
thread_local TReportBatch* OpenBatch = nullptr;
thread_local quint32 CurrentGroup = 0;
thread_local quint32 LastGroup = 0;
} // namespace

// The list of one batch, kept empty between the batches of a thread so that an exchange does not
// grow a new one report by report.
std::vector<TReportBatch::TReport>& TReportBatch::Spare() {
    thread_local std::vector<TReport> spare;
    return spare;
}

TReportBatch::TReportBatch(const TDeviceModelEnvPtr& Env) : FEnv(Env) {
    if (!FEnv || FEnv->IsMainThread() || !FEnv->Dispatcher())
        return;
    FPrevious = OpenBatch;
    OpenBatch = this;
    FOpen = true;
    FReports.swap(Spare());
}

TReportBatch::~TReportBatch() {
    if (!FOpen)
        return;
    try {
        Deliver();
    } catch (...) {
        // The exchange that opened the batch ended with an error of its own: that one goes on.
    }
    OpenBatch = FPrevious;
    FReports.clear();
    Spare().swap(FReports);
}

TReportBatch* TReportBatch::Current(const TDeviceModelEnv* Env) {
    for (TReportBatch* b = OpenBatch; b; b = b->FPrevious)
        if (b->FEnv.get() == Env)
            return b;
    return nullptr;
}

void TReportBatch::Add(TMBTypeClass* Sender, const QString& ParameterName, const QString& Value,
                       const QString& State, bool NeedConfirmation, const QString& ClassType) {
    // The main thread may take a while to wake: let it wake while the rest of the exchange is
    // decoded.
    if (FReports.empty())
        FEnv->Dispatcher()->Prepare();
    FReports.push_back({Sender, ParameterName, Value, State, ClassType, NeedConfirmation, CurrentGroup});
}

void TReportBatch::Run(std::exception_ptr& Error) {
    quint32 endedGroup = 0;
    for (const TReport& r : FReports) {
        if (r.Group != 0 && r.Group == endedGroup)
            continue;
        const TMBClassEvent handler = r.Sender->OnNotify();
        if (!handler.Assigned())
            continue;
        try {
            handler(r.Sender, r.ParameterName, r.Value, r.State, r.NeedConfirmation, r.ClassType);
        } catch (const std::exception& e) {
            if (r.Group == 0) {
                Error = std::current_exception();
                return;
            }
            WriteErrorLog(QString::fromUtf8(e.what()));
            endedGroup = r.Group;
        } catch (...) {
            Error = std::current_exception();
            return;
        }
    }
}

void TReportBatch::Deliver() {
    if (FReports.empty())
        return;
    std::exception_ptr error;
    if (!FEnv->Aborted())
        FEnv->Dispatcher()->Send([this, &error] { Run(error); }, FEnv->AbortFlag());
    FReports.clear();
    if (error)
        std::rethrow_exception(error);
}

TReportBatch::TLoggedGroup::TLoggedGroup() : FPrevious(CurrentGroup) {
    CurrentGroup = ++LastGroup == 0 ? ++LastGroup : LastGroup;
}

TReportBatch::TLoggedGroup::~TLoggedGroup() {
    CurrentGroup = FPrevious;
}
