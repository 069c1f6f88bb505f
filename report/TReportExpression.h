#pragma once
// The texts of text objects: literal text with references in square brackets.
//
//   [NAME]                 a field of the data set, else a report variable, else a system
//                          variable (PAGE, PAGES, LINE, DATE, TIME)
//   [frDataSet."FIELD"]    a field of the named data set
//   [NAME|date]            with a format: date, datetime, time (each with "=pattern" in Qt's
//                          date-time pattern letters) or number ("=decimals")
//
// A bracket whose inside is not a reference is printed as it stands, and so is a reference that
// names nothing known, so a mistyped name shows on the page instead of vanishing.

#include <QString>
#include <QVariant>

#include <vector>

struct TReportReference {
    QString DataSet; // empty: a plain name
    QString Name;
    QString Format;  // "", "date", "datetime", "time" or "number"
    QString Pattern; // the format's pattern or decimals; empty: the default
    QString Source;  // the reference as written, brackets included
};

struct TReportSegment {
    bool IsReference = false;
    QString Literal;
    TReportReference Reference;
};

// Splits a text into literal parts and references.
std::vector<TReportSegment> ParseReportText(const QString& Text);

// A value as printed, with a reference's format. Numbers given to a date format are day numbers
// (days since 30 December 1899, the fraction the time of day); texts given to one are read as
// "yyyy-MM-dd[ HH:mm[:ss[.zzz]]]" or ISO 8601.
QString FormatReportValue(const QVariant& Value, const QString& Format, const QString& Pattern);

// The day number of a date (days since 30 December 1899) and back.
double ReportDayNumber(const QDate& Date);
QDateTime ReportDateTimeFromDayNumber(double Days);
