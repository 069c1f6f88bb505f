#include "TOperatorRights.h"

#include "MLfmt.h"
#include "uUtils.h"

#include <QMessageBox>

namespace {

// What the operator is told (section "MESSAGES") and the error log's reason.
struct TRefusal {
    QString Message;
    QString Why;
};

TRefusal RefusalOf(Tdm::TRightCheck Check, const QString& Who) {
    switch (Check) {
    case Tdm::TRightCheck::Disabled:
        return {QStringLiteral("Your operator account has been removed or disabled. It was not done."),
                Who + QStringLiteral(" has been removed or disabled")};
    case Tdm::TRightCheck::NoOperator:
        return {QStringLiteral("No operator is logged in. It was not done."),
                QStringLiteral("no operator is logged in")};
    default:
        return {QStringLiteral("Only an administrator may do this. It was not done."),
                Who + QStringLiteral(" is no administrator")};
    }
}

// The rights the session holds (those of the login or of the last check).
Tdm::TRightCheck SessionRight(const Tdm& Store, Tdm::TRight Right) {
    if (Store.User_id() < 0)
        return Tdm::TRightCheck::NoOperator;
    if (Right == Tdm::TRight::Administrator && !Store.User_Adm())
        return Tdm::TRightCheck::NotAdministrator;
    return Tdm::TRightCheck::Granted;
}

// A refusal as the operator is told it: a warning box over Window (none: on its own).
void TellInABox(QWidget* Window, const QString& Text) {
    QMessageBox box(QMessageBox::Warning, Window ? Window->windowTitle() : QString(), Text, QMessageBox::Ok,
                    Window);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

bool OperatorMay(Tdm& Store, Tdm::TRight Right, const QString& Action,
                 const std::function<void(const QString& Text)>& Tell) {
    Tdm::TRightCheck check = Store.CheckRight(Right);
    const QString who = QStringLiteral("operator %1").arg(Store.User_id());
    if (check == Tdm::TRightCheck::Failed) {
        // The store's trouble is no sign that the operator lost a right: the session decides.
        check = SessionRight(Store, Right);
        WriteErrorLog(QStringLiteral("The record of %1 could not be read (%2): %3 %4 by the session's rights")
                          .arg(who, Store.LastError(), Action,
                               check == Tdm::TRightCheck::Granted ? QStringLiteral("allowed")
                                                                  : QStringLiteral("refused")));
    }
    if (check == Tdm::TRightCheck::Granted)
        return true;
    const TRefusal refusal = RefusalOf(check, who);
    WriteErrorLog(QStringLiteral("Refused to %1: %2").arg(Action, refusal.Why));
    const QString message = GetLocalizedMessage(refusal.Message, QStringLiteral("MESSAGES"));
    if (Tell)
        Tell(message);
    else
        TellInABox(nullptr, message);
    return false;
}

bool OperatorMay(Tdm& Store, Tdm::TRight Right, const QString& Action, QWidget* Window) {
    return OperatorMay(Store, Right, Action, [Window](const QString& Text) { TellInABox(Window, Text); });
}
