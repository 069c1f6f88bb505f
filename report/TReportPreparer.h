#pragma once
// Lays a template out on pages with the rows of its data set.
//
// A page holds, top to bottom: the title (first page only), the page header, as many data rows
// as fit above the page footer, and the page footer at the bottom. A row never splits across
// pages; the summary follows the last row, on a new page when it does not fit. [PAGES] is the
// final page count, known because the layout comes first and the texts after it.
//
// A field outside the data band reads a row near it: the title and a page header the first row of
// their page, a page footer and the summary the last row printed before them. Report variables are asked for
// once per preparation.

#include "TPreparedReport.h"
#include "TReportTemplate.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

class TReportDataSet;

// Answers a report variable: true and its value when the name is known (compared exactly).
using TReportVariables = std::function<bool(const QString& Name, QVariant& Value)>;

struct TReportInput {
    QList<TReportDataSet*> DataSets;
    TReportVariables Variables;
    // The time for DATE and TIME; invalid: now.
    QDateTime Now;
};

// False with the reason in Error when the template cannot be laid out (a data band on an unknown
// data set, bands that do not fit on a page).
bool PrepareReport(const TReportTemplate& Template, const TReportInput& Input, TPreparedReport& Out,
                   QString* Error);
