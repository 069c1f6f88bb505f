#pragma once
// The value reports of one exchange, handed to the main thread together. While a batch is open on
// a read thread, the reports that the parameters of its device model make there are kept in the
// order they are made; Deliver() hands them to the main thread in one call and waits until their
// handlers have run there (or until the model's abort flag drops them). Each handler is looked up
// again on the main thread, as a report handed over on its own is, so a listener that went away
// meanwhile is not called. Errors come back as they would one by one: an error of a handler ends
// the delivery and is raised on the read thread, except in a group of reports whose errors are
// logged (the defined values of one parameter), where it ends only that group.
//
// On the main thread, or without a dispatcher, a batch does nothing: reports run at once there.

#include "TDeviceModelProfile.h"

#include <QString>

#include <exception>
#include <vector>

class TMBTypeClass;

class TReportBatch {
public:
    explicit TReportBatch(const TDeviceModelEnvPtr& Env);
    // Delivers what has not been delivered (when the exchange ended with an error); errors of
    // handlers are then dropped, the exchange's own error goes on.
    ~TReportBatch();
    TReportBatch(const TReportBatch&) = delete;
    TReportBatch& operator=(const TReportBatch&) = delete;

    // Hands the reports kept so far to the main thread and waits for them.
    void Deliver();

    // The batch open on this thread for the device model Env, or none.
    static TReportBatch* Current(const TDeviceModelEnv* Env);

    void Add(TMBTypeClass* Sender, const QString& ParameterName, const QString& Value, const QString& State,
             bool NeedConfirmation, const QString& ClassType);
    int Size() const { return static_cast<int>(FReports.size()); }

    // While one is alive on a thread, the reports kept there form one group whose handler errors
    // are written to the error log: the first error ends the group, the batch goes on.
    class TLoggedGroup {
    public:
        TLoggedGroup();
        ~TLoggedGroup();
        TLoggedGroup(const TLoggedGroup&) = delete;
        TLoggedGroup& operator=(const TLoggedGroup&) = delete;

    private:
        quint32 FPrevious;
    };

private:
    struct TReport {
        TMBTypeClass* Sender;
        QString ParameterName;
        QString Value;
        QString State;
        QString ClassType;
        bool NeedConfirmation;
        quint32 Group; // 0: errors are raised
    };
    void Run(std::exception_ptr& Error);
    static std::vector<TReport>& Spare();

    TDeviceModelEnvPtr FEnv;
    TReportBatch* FPrevious = nullptr;
    bool FOpen = false;
    std::vector<TReport> FReports;
};
