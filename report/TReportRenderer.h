#pragma once
// Paints prepared reports with QPainter: on a paged device (QPdfWriter, QPrinter, the print
// preview's printer), into a PDF file, or one page into an image.

#include "TPreparedReport.h"

#include <QFont>
#include <QImage>
#include <QPageLayout>
#include <QString>

#include <vector>

class QPainter;
class QPagedPaintDevice;

// The page of a template as a full-page layout (no printer margins; the report keeps its own).
QPageLayout ReportPageLayout(const TReportPage& Page);

// The font of a text object.
QFont ReportFont(const TReportFont& Font);

// Paints one text object into Rect (device units); DotsPerMm converts frame widths and the gap
// between the text and its frame.
void PaintReportText(QPainter& Painter, const QRectF& Rect, const TReportText& Style, const QFont& Font,
                     const QString& Text, double DotsPerMm);

// Paints the pages of one prepared report; keeps the fonts of its objects between pages.
class TReportPainter {
public:
    explicit TReportPainter(const TPreparedReport& Report);
    // Paints page Index with the paper's top left corner at the painter's origin.
    void PaintPage(QPainter& Painter, int Index, double DotsPerMm) const;

private:
    const TPreparedReport& FReport;
    std::vector<QFont> FFonts;
};

// Prints every page on Device (its page layout set to the report's). False with the reason in
// Error when painting could not start.
bool PrintReport(QPagedPaintDevice& Device, const TPreparedReport& Report, QString* Error);

// Writes the report as a PDF file (atomically: a failure leaves the old file). Title: the
// document's title.
bool ExportReportPdf(const QString& FileName, const TPreparedReport& Report, const QString& Title,
                     QString* Error);

// One page as an image at Dpi dots per inch, on white.
QImage RenderReportPage(const TPreparedReport& Report, int Index, double Dpi);
