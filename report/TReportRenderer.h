#pragma once
// Paints prepared reports with QPainter: on a paged device (QPdfWriter, QPrinter, the print
// preview's printer), into a PDF file, or one page into an image.

#include "TPreparedReport.h"

#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QLineF>
#include <QList>
#include <QPageLayout>
#include <QString>

#include <vector>

class QPainter;
class QPagedPaintDevice;

// The page of a template as a full-page layout (no printer margins; the report keeps its own).
QPageLayout ReportPageLayout(const TReportPage& Page);

// The font of a text object.
QFont ReportFont(const TReportFont& Font);

// The frame lines of a page with the segments of one line joined: a table's cells share their
// edges, so a page of rows becomes a few long lines instead of thousands of short ones.
QList<QLineF> MergeFrameLines(const QList<QLineF>& Lines);

// Paints one text object into Rect (device units); DotsPerMm converts frame widths and the gap
// between the text and its frame.
void PaintReportText(QPainter& Painter, const QRectF& Rect, const TReportText& Style, const QFont& Font,
                     const QString& Text, double DotsPerMm);

// Paints the pages of one prepared report. Keeps the fonts of its objects and the shaped glyphs
// of the texts it has drawn (on one device), so a text that repeats down a long list (a panel,
// a zone, a state) is laid out once, not once a row.
class TReportPainter {
public:
    explicit TReportPainter(const TPreparedReport& Report);
    // Paints page Index with the paper's top left corner at the painter's origin.
    void PaintPage(QPainter& Painter, int Index, double DotsPerMm);

private:
    struct TShaped {
        QList<QGlyphRun> Runs;
        double Width = 0;
        double Height = 0;
        bool OneLine = false;
    };
    const TShaped& shaped(int Font, const QString& Text, QPaintDevice* Device);
    void drawText(QPainter& Painter, const QRectF& Box, const TReportText& Style, int Font,
                  const QString& Text);

    const TPreparedReport& FReport;
    std::vector<QFont> FFonts; // one per distinct font
    std::vector<int> FFontOf;  // object -> index into FFonts
    QHash<QPair<int, QString>, TShaped> FShaped;
    QPaintDevice* FShapedFor = nullptr;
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
