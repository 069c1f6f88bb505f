/*
 * Builds the inputs the report tests share and reads their outputs back. Item models carry the
 * field names as header user-role data and the display titles apart from them. Templates load from
 * the test data or the shipped reports folder, and a load that fails marks the test failed.
 * PrepareTable chains the helpers: it loads table.fr3, wraps a TableModel of the given size as the
 * data set frDataSet, and answers two variables. PdfPages runs pdftotext and splits its output
 * into page texts.
 */
#include "ReportTestSupport.h"

#include "TReportDataSet.h"
#include "TReportPreparer.h"
#include "TReportXml.h"
#include "TestProgramFolder.h"

#include <QProcess>

#include <gtest/gtest.h>

// Each cell past the field count is dropped, and a short row leaves its remaining cells empty.
// Each header holds two different values: the field name under Qt::UserRole, and the title under
// Qt::DisplayRole, for example "Title of NAME" for NAME.
std::unique_ptr<QStandardItemModel> FieldModel(const QStringList& Fields, const QList<QStringList>& Rows) {
    auto model =
        std::make_unique<QStandardItemModel>(static_cast<int>(Rows.size()), static_cast<int>(Fields.size()));
    for (int c = 0; c < Fields.size(); ++c) {
        model->setHeaderData(c, Qt::Horizontal, Fields[c], Qt::UserRole);
        model->setHeaderData(c, Qt::Horizontal, QStringLiteral("Title of ") + Fields[c], Qt::DisplayRole);
    }
    for (int r = 0; r < Rows.size(); ++r)
        for (int c = 0; c < Fields.size() && c < Rows[r].size(); ++c)
            model->setItem(r, c, new QStandardItem(Rows[r][c]));
    return model;
}

std::unique_ptr<QStandardItemModel> TableModel(int Rows) {
    QList<QStringList> rows;
    for (int i = 1; i <= Rows; ++i) {
        // Zero-padded to three digits, so 7 becomes "007" and the rows sort as text; numbers above
        // 999 simply get more digits.
        const QString n = QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'));
        rows << QStringList{QStringLiteral("row ") + n, QStringLiteral("value ") + n};
    }
    return FieldModel({QStringLiteral("NAME"), QStringLiteral("VALUE")}, rows);
}

static TReportTemplate LoadFile(const QString& Path) {
    TReportTemplate t;
    const TReportLoadResult r = LoadReportTemplate(Path, t);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function that
    // returns a value; on failure the test goes on with whatever the loader left in t.
    EXPECT_TRUE(r.Ok()) << r.Error.toStdString();
    return t;
}

TReportTemplate LoadFixture(const QString& Name) {
    return LoadFile(TestDataPath(QStringLiteral("report/") + Name));
}

TReportTemplate LoadShipped(const QString& Name) {
    return LoadFile(QStringLiteral(TAVO_REPORTS_DIR "/") + Name);
}

TPreparedReport PrepareTable(int Rows) {
    const TReportTemplate t = LoadFixture(QStringLiteral("table.fr3"));
    auto model = TableModel(Rows);
    // The model and the data set live only in this function, so they are in use only while
    // PrepareReport runs.
    TModelDataSet data(QStringLiteral("frDataSet"), model.get());
    TReportInput input;
    input.DataSets = {&data};
    // Any other name returns false and leaves Value untouched. DATE_FROM is answered as the number
    // 45000.0, not as a date.
    input.Variables = [](const QString& Name, QVariant& Value) {
        if (Name == QLatin1String("EVENTTAG"))
            Value = QStringLiteral("POLLUTION");
        else if (Name == QLatin1String("DATE_FROM"))
            Value = 45000.0;
        else
            return false;
        return true;
    };
    TPreparedReport prepared;
    QString error;
    EXPECT_TRUE(PrepareReport(t, input, prepared, &error)) << error.toStdString();
    return prepared;
}

QStringList PdfPages(const QString& PdfFile, QString* Error) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), PdfFile, QStringLiteral("-")});
    // Ten seconds to start and thirty to finish. A pdftotext that is not installed shows up here
    // as a start that fails.
    if (!p.waitForStarted(10000)) {
        *Error = QStringLiteral("pdftotext (poppler-utils) cannot be started");
        return {};
    }
    // A timeout, a crash or a non-zero exit code each give an empty list, with pdftotext's
    // standard error put into Error.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        p.kill();
        *Error = QStringLiteral("pdftotext failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
        return {};
    }
    // Compatibility forms folded: the PDF's fonts join "fi" into one ligature glyph.
    QStringList pages =
        QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC).split(u'\f');
    // pdftotext ends every page with a form feed: the part after the last one is empty.
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}
