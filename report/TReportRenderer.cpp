/*
 * Turns a prepared report into painted pages. TReportPainter paints one page in three passes
 * (fills, then texts, then frame lines), converting each object's millimetre rectangle to device
 * units with a DotsPerMm factor. PrintReport sets the device's page layout from the report page
 * and paints the pages in order, starting each page after the first with newPage. ExportReportPdf
 * runs PrintReport on a QPdfWriter inside WriteReportFile, and RenderReportPage paints one page
 * onto a white image. The painter caches shaped one-line texts per device, and MergeFrameLines
 * joins the frame segments of one pen.
 */
#include "TReportRenderer.h"

#include "ReportFileWriter.h"

#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>

#include <algorithm>

namespace {

// Millimetres per inch: a device's dots per inch divided by this gives dots per mm, e.g. 600 dpi
// gives about 23.62 dots per mm.
constexpr double MmPerInch = 25.4;
// Space between a text and the edges of its object.
constexpr double GapMm = 0.5;

// Builds the flags for QPainter::drawText from both alignments and adds word wrap when the object
// asks for it; e.g. Right, Bottom and WordWrap give AlignRight|AlignBottom|TextWordWrap.
int AlignmentFlags(const TReportText& S) {
    int flags = 0;
    switch (S.HAlign) {
    case TReportHAlign::Left:
        flags |= Qt::AlignLeft;
        break;
    case TReportHAlign::Center:
        flags |= Qt::AlignHCenter;
        break;
    case TReportHAlign::Right:
        flags |= Qt::AlignRight;
        break;
    case TReportHAlign::Justify:
        flags |= Qt::AlignJustify;
        break;
    }
    switch (S.VAlign) {
    case TReportVAlign::Top:
        flags |= Qt::AlignTop;
        break;
    case TReportVAlign::Center:
        flags |= Qt::AlignVCenter;
        break;
    case TReportVAlign::Bottom:
        flags |= Qt::AlignBottom;
        break;
    }
    if (S.WordWrap)
        flags |= Qt::TextWordWrap;
    return flags;
}

} // namespace

QList<QLineF> MergeFrameLines(const QList<QLineF>& Lines) {
    // Horizontal lines by their height, vertical ones by their place across; each group sorted
    // along the line and joined where one segment reaches the next. Other lines stay as they are.
    constexpr double Touch = 1e-6;
    QList<QLineF> merged;
    QMap<double, QList<QPair<double, double>>> horizontal;
    QMap<double, QList<QPair<double, double>>> vertical;
    for (const QLineF& l : Lines) {
        // Keys are exact coordinates: a segment at y 100.0 and one at y 100.0000001 fall into
        // separate groups and are not joined.
        if (l.y1() == l.y2())
            horizontal[l.y1()] << qMakePair(std::min(l.x1(), l.x2()), std::max(l.x1(), l.x2()));
        else if (l.x1() == l.x2())
            vertical[l.x1()] << qMakePair(std::min(l.y1(), l.y2()), std::max(l.y1(), l.y2()));
        else
            merged << l;
    }
    // The output holds the other lines first, then the horizontal groups by height, then the
    // vertical groups by position.
    const auto join = [&merged](QMap<double, QList<QPair<double, double>>>& Groups, bool Horizontal) {
        for (auto it = Groups.begin(); it != Groups.end(); ++it) {
            QList<QPair<double, double>>& spans = it.value();
            // Sorting by start, then end, lets one pass join the spans: a span joins the current
            // run when it starts no later than the run's end plus Touch; e.g. (0,10), (10,20),
            // (25,30) become (0,20) and (25,30).
            std::sort(spans.begin(), spans.end());
            // A group exists only once a span has been appended to it, so first() has an element.
            QPair<double, double> run = spans.first();
            const auto flush = [&] {
                merged << (Horizontal ? QLineF(run.first, it.key(), run.second, it.key())
                                      : QLineF(it.key(), run.first, it.key(), run.second));
            };
            for (qsizetype i = 1; i < spans.size(); ++i) {
                if (spans[i].first <= run.second + Touch) {
                    // max keeps the longer end when a span lies wholly inside the run, e.g. run
                    // (0,20) followed by (5,8) stays (0,20).
                    run.second = std::max(run.second, spans[i].second);
                } else {
                    flush();
                    run = spans[i];
                }
            }
            // Emits the run still open when the loop ends, which is the last one of the group.
            flush();
        }
    };
    join(horizontal, true);
    join(vertical, false);
    return merged;
}

// The size is built from the template's upright millimetres with Paper as its name, and FuzzyMatch
// lets Qt snap it to a close standard size. The orientation is passed separately, so the upright
// size is not turned here. Zero margins with FullPageMode put the layout's origin at the paper's
// corner, which is where PaintPage expects it.
QPageLayout ReportPageLayout(const TReportPage& Page) {
    const QPageSize size(QSizeF(Page.PaperWidth, Page.PaperHeight), QPageSize::Millimeter, Page.Paper,
                         QPageSize::FuzzyMatch);
    QPageLayout layout(size,
                       Page.Orientation == TReportOrientation::Portrait ? QPageLayout::Portrait
                                                                        : QPageLayout::Landscape,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    layout.setMode(QPageLayout::FullPageMode);
    return layout;
}

// The size is set in points. The colour is not part of QFont; callers set it as the pen.
QFont ReportFont(const TReportFont& F) {
    QFont font(F.Name);
    font.setPointSizeF(F.Size);
    font.setBold(F.Bold);
    font.setItalic(F.Italic);
    font.setUnderline(F.Underline);
    font.setStrikeOut(F.StrikeOut);
    return font;
}

// Paints one object in the order PaintPage uses for a page: fill, then text inset by the gap on
// the left and right, then each framed side as a line along the rectangle's edge. The pen width is
// the frame width in mm times DotsPerMm, clamped at 0, which Qt draws as a one-pixel cosmetic
// line.
void PaintReportText(QPainter& P, const QRectF& R, const TReportText& S, const QFont& Font,
                     const QString& Text, double DotsPerMm) {
    if (S.Fill.isValid())
        P.fillRect(R, S.Fill);
    if (!Text.isEmpty()) {
        const double gap = GapMm * DotsPerMm;
        const QRectF inner = R.adjusted(gap, 0, -gap, 0);
        P.setFont(Font);
        P.setPen(S.Font.Color);
        // Text that does not fit is clipped to its object.
        P.drawText(inner, AlignmentFlags(S), Text);
    }
    if (S.Frame.Any()) {
        QPen pen(S.Frame.Color);
        pen.setWidthF(std::max(S.Frame.Width * DotsPerMm, 0.0));
        pen.setCapStyle(Qt::SquareCap);
        P.setPen(pen);
        if (S.Frame.Left)
            P.drawLine(R.topLeft(), R.bottomLeft());
        if (S.Frame.Top)
            P.drawLine(R.topLeft(), R.topRight());
        if (S.Frame.Right)
            P.drawLine(R.topRight(), R.bottomRight());
        if (S.Frame.Bottom)
            P.drawLine(R.bottomLeft(), R.bottomRight());
    }
}

// Finds each font among those already seen with a linear search. found - begin is the new index
// when the font is not there yet, because it is pushed next. Example: fonts A, B, A give FFontOf
// 0, 1, 0 and two QFonts.
TReportPainter::TReportPainter(const TPreparedReport& Report) : FReport(Report) {
    std::vector<TReportFont> distinct;
    for (const TReportText& o : Report.Objects) {
        const auto found = std::find(distinct.begin(), distinct.end(), o.Font);
        FFontOf.push_back(static_cast<int>(found - distinct.begin()));
        if (found == distinct.end()) {
            distinct.push_back(o.Font);
            FFonts.push_back(ReportFont(o.Font));
        }
    }
}

// Returns the cached width, height and glyph runs of Text in font index Font, laid out on Device
// without wrapping. A different device, or a cache of more than 100000 entries, empties the cache
// first. Glyph runs are kept only when the whole text fits on one line.
const TReportPainter::TShaped& TReportPainter::shaped(int Font, const QString& Text, QPaintDevice* Device) {
    // Metrics belong to a device; the cache is bounded.
    if (Device != FShapedFor || FShaped.size() > 100000) {
        FShaped.clear();
        FShapedFor = Device;
    }
    const QPair<int, QString> key(Font, Text);
    auto found = FShaped.find(key);
    if (found != FShaped.end())
        return *found;
    TShaped s;
    QTextLayout layout(Text, FFonts[static_cast<size_t>(Font)], Device);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        line.setLineWidth(1e7); // no wrapping: the whole text on this line
        line.setPosition(QPointF(0, 0));
        s.Width = line.naturalTextWidth();
        s.Height = line.height();
        // A valid second line means text was left over after the first, so the glyph path cannot
        // draw this text.
        s.OneLine = !layout.createLine().isValid();
    }
    layout.endLayout();
    if (s.OneLine)
        s.Runs = layout.glyphRuns();
    // The reference points into FShaped; drawText uses it before calling shaped again, and that
    // next call can insert or clear.
    return *FShaped.insert(key, s);
}

// A one-line text that fits its box is drawn from its shaped glyphs, placed as the text layout
// would place it; anything else (line breaks, word wrap, text to clip) goes the general way, and
// so does every text on a device that records glyphs slowly (the print preview's pictures).
void TReportPainter::drawText(QPainter& Painter, const QRectF& Box, const TReportText& Style, int Font,
                              const QString& Text) {
    // Only PDF and raster engines take the glyph path. With any other engine, or none, every text
    // goes through QPainter::drawText.
    const QPaintEngine* engine = Painter.paintEngine();
    const bool glyphs =
        engine && (engine->type() == QPaintEngine::Pdf || engine->type() == QPaintEngine::Raster);
    if (glyphs && !Text.contains(u'\n') && !Text.contains(u'\r')) {
        const TShaped& s = shaped(Font, Text, Painter.device());
        // The fit is checked against the box already inset by the gap, so a text too wide or tall
        // for it falls back to drawText, which clips it. Justify, like Left, keeps x at the box's
        // left edge.
        if (s.OneLine && s.Width <= Box.width() && s.Height <= Box.height()) {
            double x = Box.left();
            if (Style.HAlign == TReportHAlign::Center)
                x += (Box.width() - s.Width) / 2;
            else if (Style.HAlign == TReportHAlign::Right)
                x += Box.width() - s.Width;
            double y = Box.top();
            if (Style.VAlign == TReportVAlign::Center)
                y += (Box.height() - s.Height) / 2;
            else if (Style.VAlign == TReportVAlign::Bottom)
                y += Box.height() - s.Height;
            // The runs were shaped with the line at (0,0), so offsetting them by (x, y) puts the
            // line's top left corner at the computed point.
            for (const QGlyphRun& run : s.Runs)
                Painter.drawGlyphRun(QPointF(x, y), run);
            return;
        }
    }
    // On the general path the font is set for every text; PaintPage has already set the pen
    // colour.
    Painter.setFont(FFonts[static_cast<size_t>(Font)]);
    Painter.drawText(Box, AlignmentFlags(Style), Text);
}

void TReportPainter::PaintPage(QPainter& Painter, int Index, double DotsPerMm) {
    // An index outside the page range paints nothing.
    if (Index < 0 || Index >= FReport.PageCount())
        return;
    const std::vector<TPreparedText>& texts = FReport.Pages[static_cast<size_t>(Index)].Texts;
    // Scales a millimetre rectangle to device units: at 600 dpi a 40 x 6 mm object becomes about
    // 945 x 142 dots.
    const auto deviceRect = [DotsPerMm](const QRectF& Mm) {
        return QRectF(Mm.left() * DotsPerMm, Mm.top() * DotsPerMm, Mm.width() * DotsPerMm,
                      Mm.height() * DotsPerMm);
    };
    // A page of a long list holds thousands of objects: fills first, then the texts with their
    // pens set only when they change, then the frame lines gathered by pen. The result is the
    // same as painting object by object (frames and fills do not overlap texts of other objects
    // in a table), with a fraction of the painter's state changes.
    for (const TPreparedText& t : texts) {
        const TReportText& s = FReport.Objects[static_cast<size_t>(t.Object)];
        if (s.Fill.isValid())
            Painter.fillRect(deviceRect(t.Rect), s.Fill);
    }
    const double gap = GapMm * DotsPerMm;
    // Starts as an invalid colour, so the first text with a valid colour sets the pen.
    QColor pen;
    for (const TPreparedText& t : texts) {
        // An empty text needs no pen or layout; its fill and frame are still painted by the other
        // passes.
        if (t.Text.isEmpty())
            continue;
        const size_t o = static_cast<size_t>(t.Object);
        const TReportText& s = FReport.Objects[o];
        if (pen != s.Font.Color) {
            Painter.setPen(s.Font.Color);
            pen = s.Font.Color;
        }
        // The gap is taken off the left and right only; the full height stays for vertical
        // alignment.
        drawText(Painter, deviceRect(t.Rect).adjusted(gap, 0, -gap, 0), s, FFontOf[o], t.Text);
    }
    // Frames are grouped by exact colour and mm width, so each group needs one pen and its lines
    // can be merged.
    QHash<QPair<QRgb, double>, QList<QLineF>> lines;
    for (const TPreparedText& t : texts) {
        const TReportFrame& f = FReport.Objects[static_cast<size_t>(t.Object)].Frame;
        if (!f.Any())
            continue;
        const QRectF r = deviceRect(t.Rect);
        QList<QLineF>& group = lines[qMakePair(f.Color.rgba(), f.Width)];
        if (f.Left)
            group << QLineF(r.topLeft(), r.bottomLeft());
        if (f.Top)
            group << QLineF(r.topLeft(), r.topRight());
        if (f.Right)
            group << QLineF(r.topRight(), r.bottomRight());
        if (f.Bottom)
            group << QLineF(r.bottomLeft(), r.bottomRight());
    }
    for (auto it = lines.cbegin(); it != lines.cend(); ++it) {
        // One pen per group: the width in mm times DotsPerMm, clamped at 0. Square caps extend
        // each end by half the width, so joined lines close their corners.
        QPen framePen(QColor::fromRgba(it.key().first));
        framePen.setWidthF(std::max(it.key().second * DotsPerMm, 0.0));
        framePen.setCapStyle(Qt::SquareCap);
        Painter.setPen(framePen);
        Painter.drawLines(MergeFrameLines(it.value()));
    }
}

bool PrintReport(QPagedPaintDevice& Device, const TPreparedReport& Report, QString* Error) {
    // The layout is set before begin() so that the first page already has the report's size.
    Device.setPageLayout(ReportPageLayout(Report.Page));
    QPainter painter;
    if (!painter.begin(&Device)) {
        if (Error)
            *Error = QStringLiteral("printing cannot start");
        return false;
    }
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The horizontal logical dpi serves both axes, e.g. 600 dpi gives about 23.62 dots per mm.
    const double dotsPerMm = Device.logicalDpiX() / MmPerInch;
    // One painter object for all pages, so its fonts and shaped-text cache carry over from page to
    // page on this device.
    TReportPainter pages(Report);
    for (int i = 0; i < Report.PageCount(); ++i) {
        // A page that cannot be started ends painting and is reported by its number counted from
        // 1.
        if (i > 0 && !Device.newPage()) {
            if (Error)
                *Error = QStringLiteral("page %1 cannot be started").arg(i + 1);
            painter.end();
            return false;
        }
        pages.PaintPage(painter, i, dotsPerMm);
    }
    // The result of end() is returned, so a failure while finishing gives false and leaves Error
    // unchanged.
    return painter.end();
}

bool ExportReportPdf(const QString& FileName, const TPreparedReport& Report, const QString& Title,
                     QString* Error) {
    QString why;
    // WriteReportFile supplies the output device and takes back success and a reason. The PDF
    // writer lives only inside the callback. Its 600 dpi resolution is what PrintReport turns into
    // dots per mm.
    const bool written = WriteReportFile(
        FileName,
        [&](QIODevice& File, QString& Why) {
            QPdfWriter pdf(&File);
            pdf.setCreator(QStringLiteral("TAVO"));
            pdf.setTitle(Title);
            pdf.setResolution(600);
            return PrintReport(pdf, Report, &Why);
        },
        why);
    // Error is written only on failure.
    if (!written && Error)
        *Error = why;
    return written;
}

QImage RenderReportPage(const TPreparedReport& Report, int Index, double Dpi) {
    const QSizeF mm = Report.Page.Size();
    const double dotsPerMm = Dpi / MmPerInch;
    // Pixel size is the page size, turned by the orientation, in mm times dots per mm, rounded;
    // e.g. A4 portrait at 96 dpi gives 794 x 1123 pixels.
    QImage image(qRound(mm.width() * dotsPerMm), qRound(mm.height() * dotsPerMm), QImage::Format_RGB32);
    // Dpi / 0.0254 gives dots per metre, e.g. 96 dpi gives 3780.
    const int dotsPerMeter = qRound(Dpi / 0.0254);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    // The image starts white, so an Index outside the page range returns a blank page.
    image.fill(Qt::white);
    QPainter painter(&image);
    // Unlike PrintReport, this also turns on general antialiasing, which smooths the frame lines.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // A new painter on each call, so its shaped-text cache lasts for this one page only.
    TReportPainter(Report).PaintPage(painter, Index, dotsPerMm);
    return image;
}
