/*
 * Shows the store's recording failure as a bold white-on-red label, and hides it while recording
 * works. Update reruns on every RecordingChanged and builds its text with RecordingWarningText.
 */
#include "TRecordingWarning.h"

#include "MLfmt.h"
#include "TMonitorColours.h"
#include "Tdm.h"

namespace {

const QString Messages = QStringLiteral("MESSAGES");

} // namespace

// Each sentence is localized first and filled in afterwards. For example, reason "disk full" with
// 12 waiting and none lost gives two sentences; with 3 lost and a limit of 1000, a third sentence,
// "3 events were lost: at most 1000 can wait.", is added.
QString RecordingWarningText(const QString& Reason, int Waiting, qint64 Lost, int Limit) {
    QString text =
        GetLocalizedMessage(QStringLiteral("Events are not being recorded: %1."), Messages).arg(Reason) +
        u' ' +
        GetLocalizedMessage(QStringLiteral("%1 events wait to be written and are not yet in the event list; "
                                           "they are written with their own times when the database takes "
                                           "writes again."),
                            Messages)
            .arg(Waiting);
    if (Lost > 0)
        text +=
            u' ' + GetLocalizedMessage(QStringLiteral("%1 events were lost: at most %2 can wait."), Messages)
                       .arg(Lost)
                       .arg(Limit);
    return text;
}

TRecordingWarning::TRecordingWarning(Tdm& Store, QWidget* Parent) : QLabel(Parent), FStore(Store) {
    // No object name: the language file neither keeps nor sets its text, which the store's state
    // makes. The reason is the database's message: plain text, wrapped.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setMargin(4);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, MonitorColour::Red());
    palette.setColor(QPalette::WindowText, Qt::white);
    setPalette(palette);
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
    // Update runs on every change of the recording state and once here, so the label matches the
    // store from the start.
    connect(&FStore, &Tdm::RecordingChanged, this, &TRecordingWarning::Update);
    Update();
}

void TRecordingWarning::Update() {
    const QString reason = FStore.RecordingFailure();
    // An empty reason means recording works: the text is cleared and the label takes no space.
    if (reason.isEmpty()) {
        clear();
        hide();
        return;
    }
    setText(RecordingWarningText(reason, FStore.WaitingEvents(), FStore.LostEvents(), FStore.WaitingLimit()));
    show();
}
