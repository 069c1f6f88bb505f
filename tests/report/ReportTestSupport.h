#pragma once
// Shared pieces of the report tests: a table model standing in for a window's grid, the fixture
// templates, and PDF files read back by an independent reader (pdftotext).

#include "TPreparedReport.h"
#include "TReportTemplate.h"

#include <QStandardItemModel>
#include <QString>
#include <QStringList>

#include <memory>

// Fields NAME ("row 001", ...) and VALUE ("value 001", ...), field names as the header's
// Qt::UserRole data, like the windows' query models.
std::unique_ptr<QStandardItemModel> TableModel(int Rows);
// A model with the given fields and rows of texts.
std::unique_ptr<QStandardItemModel> FieldModel(const QStringList& Fields, const QList<QStringList>& Rows);

// tests/data/report/<Name>, loaded; fails the test when it does not load.
TReportTemplate LoadFixture(const QString& Name);
// A shipped template of the reports folder.
TReportTemplate LoadShipped(const QString& Name);

// The fixture table laid out with Rows rows (variables EVENTTAG "POLLUTION", DATE_FROM 45000).
TPreparedReport PrepareTable(int Rows);

// The texts of each page of a PDF file as pdftotext reads them; empty with Error set when the
// file cannot be read.
QStringList PdfPages(const QString& PdfFile, QString* Error);
