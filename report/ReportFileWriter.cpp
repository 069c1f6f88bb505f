/*
 * Builds the whole file in memory before the disk is touched, so a Write that fails leaves any
 * existing file as it was; only WriteWholeFile replaces the file, and only with the complete
 * bytes.
 */
#include "ReportFileWriter.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>

#include "WholeFileWriter.h"

bool WriteReportFile(const QString& FileName, const std::function<bool(QIODevice&, QString&)>& Write,
                     QString& Why) {
    const auto fail = [&](const QString& Reason) {
        Why = QStringLiteral("\"%1\" not written: %2").arg(QDir::toNativeSeparators(FileName), Reason);
        return false;
    };
    const QString folder = QFileInfo(FileName).absolutePath();
    // mkpath also returns true when the folder already exists, so this fails only when it cannot
    // be made.
    if (!QDir().mkpath(folder))
        return fail(
            QStringLiteral("the folder \"%1\" cannot be created").arg(QDir::toNativeSeparators(folder)));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QString reason;
    if (!Write(buffer, reason))
        return fail(reason);
    buffer.close();
    // Why is passed straight to WriteWholeFile, so its failure text is what that function sets,
    // not the form built by fail.
    return WriteWholeFile(FileName, bytes, &Why);
}
