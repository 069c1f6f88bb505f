#pragma once
// The main window's warning while events cannot be recorded: a red bar across the window that
// names the database's reason, how many events wait in memory (and are not yet in the event list
// of the run) and how many were lost. It stays as long as recording fails and goes when every
// waiting event is written.

#include <QLabel>
#include <QString>

class Tdm;

// The bar's text: why, how many wait (not yet listed), how many were lost because at most Limit
// may wait.
QString RecordingWarningText(const QString& Reason, int Waiting, qint64 Lost, int Limit);

class TRecordingWarning : public QLabel {
    Q_OBJECT
public:
    TRecordingWarning(Tdm& Store, QWidget* Parent);

    // Shows the store's state now (also called on every change the store signals).
    void Update();

private:
    Tdm& FStore;
};
