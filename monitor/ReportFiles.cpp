/*
 * Resolves report template paths: GetReportFileName reads the language from the common ini on
 * every call and prefers the language folder's copy, and both the history and values lookups go
 * through it.
 */
#include "ReportFiles.h"

#include "MLfmt.h"
#include "TIniFile.h"
#include "uUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

bool Exists(const QString& Relative) {
    return QFileInfo(ProgramRelativePath(Relative)).isFile();
}

// A name usable as a file name in the reports folder.
bool IsPlainName(const QString& Name) {
    // Rejects path delimiters, the characters reserved in file names and control characters; the +
    // also rejects an empty name.
    static const QRegularExpression plain(QStringLiteral("^[^/\\\\:*?\"<>|\\x00-\\x1f]+$"));
    return plain.match(Name).hasMatch() && Name != QLatin1String(".") && Name != QLatin1String("..");
}

} // namespace

QString GetReportFileName(const QString& Name) {
    const TIniFile common(GetCommonIniFileName());
    const QString language = LanguageFolderName(
        common.ReadString(QStringLiteral("PATHS"), QStringLiteral("LANGUAGE"), QStringLiteral(".")));
    // cleanPath drops "." segments, so a language folder name of "." gives "reports/<name>.fr3".
    const QString candidate =
        QDir::cleanPath(QStringLiteral("reports/") + language + u'/' + Name + QStringLiteral(".fr3"));
    if (Exists(candidate))
        return candidate;
    return QStringLiteral("reports/") + Name + QStringLiteral(".fr3");
}

QString GetHistoryReportFile() {
    return GetReportFileName(QStringLiteral("simple"));
}

QString FindValuesReport(const QString& EventTag) {
    if (IsPlainName(EventTag)) {
        const QString own = GetReportFileName(EventTag);
        // GetReportFileName may return its unchecked fallback, so the tag's own template is
        // checked here before it is used.
        if (Exists(own))
            return own;
    }
    return GetReportFileName(QStringLiteral("values"));
}
