#pragma once
// Reading and writing report templates (the XML format of README.md).
//
// A template is outside input: its size, its number of objects, the length of its texts and
// every number in it are bounded, and anything wrong is refused with the file's name and what
// is wrong, never read as half a template. Writing is atomic: a failed save leaves the old file.

#include "TReportTemplate.h"

#include <QByteArray>
#include <QString>

namespace ReportLimits {
constexpr qint64 MaxFileBytes = 1024 * 1024;
constexpr int MaxTexts = 2000;
constexpr int MaxTextLength = 10000;
constexpr double MaxLength = 5000;  // mm, any position or size
constexpr double MinPaper = 20;     // mm
constexpr double MinPrintable = 5;  // mm inside the margins
constexpr double MaxFontSize = 500; // pt
constexpr double MinFontSize = 1;   // pt
} // namespace ReportLimits

enum class TReportLoadStatus { Loaded, Missing, Malformed };

struct TReportLoadResult {
    TReportLoadStatus Status = TReportLoadStatus::Loaded;
    // Missing and Malformed: a message naming the file and what is wrong.
    QString Error;
    bool Ok() const { return Status == TReportLoadStatus::Loaded; }
};

// Loads FileName into Template. A missing file is no failure of the load: Template becomes an
// empty template (no bands) and the status says Missing. A malformed file leaves Template as it
// was.
TReportLoadResult LoadReportTemplate(const QString& FileName, TReportTemplate& Template);

// Reads a template from XML text; on failure Error says what is wrong (without a file name) and
// Template is left as it was.
bool ReadReportTemplate(const QByteArray& Xml, TReportTemplate& Template, QString* Error);

// The XML text of a template.
QByteArray WriteReportTemplate(const TReportTemplate& Template);

// Writes the template atomically, creating the folder when needed. False (with the file name
// and the reason in Error) when it could not be written; the old file is then untouched.
bool SaveReportTemplate(const QString& FileName, const TReportTemplate& Template, QString* Error);

// Checks what a reader checks, for a template built in memory (the designer before it saves).
bool ValidateReportTemplate(const TReportTemplate& Template, QString* Error);
