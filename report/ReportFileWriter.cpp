#include "ReportFileWriter.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

bool WriteReportFile(const QString& FileName, const std::function<bool(QIODevice&, QString&)>& Write,
                     QString& Why) {
    const QString folder = QFileInfo(FileName).absolutePath();
    if (!QDir().mkpath(folder)) {
        Why = QStringLiteral("the folder \"%1\" cannot be created").arg(QDir::toNativeSeparators(folder));
        return false;
    }
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly)) {
        Why = file.errorString();
        return false;
    }
    if (!Write(file, Why)) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        Why = file.errorString();
        return false;
    }
    return true;
}
