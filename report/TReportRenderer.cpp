#include "TReportRenderer.h"

#include <QDir>
#include <QFileInfo>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

namespace {

constexpr double MmPerInch = 25.4;
// Space between a text and the edges of its object.
constexpr double GapMm = 0.5;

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

QFont ReportFont(const TReportFont& F) {
    QFont font(F.Name);
    font.setPointSizeF(F.Size);
    font.setBold(F.Bold);
    font.setItalic(F.Italic);
    font.setUnderline(F.Underline);
    font.setStrikeOut(F.StrikeOut);
    return font;
}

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

TReportPainter::TReportPainter(const TPreparedReport& Report) : FReport(Report) {
    FFonts.reserve(Report.Objects.size());
    for (const TReportText& o : Report.Objects)
        FFonts.push_back(ReportFont(o.Font));
}

void TReportPainter::PaintPage(QPainter& Painter, int Index, double DotsPerMm) const {
    if (Index < 0 || Index >= FReport.PageCount())
        return;
    for (const TPreparedText& t : FReport.Pages[static_cast<size_t>(Index)].Texts) {
        const QRectF r(t.Rect.left() * DotsPerMm, t.Rect.top() * DotsPerMm, t.Rect.width() * DotsPerMm,
                       t.Rect.height() * DotsPerMm);
        const size_t o = static_cast<size_t>(t.Object);
        PaintReportText(Painter, r, FReport.Objects[o], FFonts[o], t.Text, DotsPerMm);
    }
}

bool PrintReport(QPagedPaintDevice& Device, const TPreparedReport& Report, QString* Error) {
    Device.setPageLayout(ReportPageLayout(Report.Page));
    QPainter painter;
    if (!painter.begin(&Device)) {
        if (Error)
            *Error = QStringLiteral("printing cannot start");
        return false;
    }
    painter.setRenderHint(QPainter::TextAntialiasing);
    const double dotsPerMm = Device.logicalDpiX() / MmPerInch;
    const TReportPainter pages(Report);
    for (int i = 0; i < Report.PageCount(); ++i) {
        if (i > 0 && !Device.newPage()) {
            if (Error)
                *Error = QStringLiteral("page %1 cannot be started").arg(i + 1);
            painter.end();
            return false;
        }
        pages.PaintPage(painter, i, dotsPerMm);
    }
    return painter.end();
}

bool ExportReportPdf(const QString& FileName, const TPreparedReport& Report, const QString& Title,
                     QString* Error) {
    const auto fail = [&](const QString& Why) {
        if (Error)
            *Error = QStringLiteral("\"%1\" not written: %2").arg(QDir::toNativeSeparators(FileName), Why);
        return false;
    };
    const QString folder = QFileInfo(FileName).absolutePath();
    if (!QDir().mkpath(folder))
        return fail(
            QStringLiteral("the folder \"%1\" cannot be created").arg(QDir::toNativeSeparators(folder)));
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    {
        QPdfWriter pdf(&file);
        pdf.setCreator(QStringLiteral("TAVO"));
        pdf.setTitle(Title);
        pdf.setResolution(600);
        QString why;
        if (!PrintReport(pdf, Report, &why)) {
            file.cancelWriting();
            return fail(why);
        }
    }
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

QImage RenderReportPage(const TPreparedReport& Report, int Index, double Dpi) {
    const QSizeF mm = Report.Page.Size();
    const double dotsPerMm = Dpi / MmPerInch;
    QImage image(qRound(mm.width() * dotsPerMm), qRound(mm.height() * dotsPerMm), QImage::Format_RGB32);
    const int dotsPerMeter = qRound(Dpi / 0.0254);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    TReportPainter(Report).PaintPage(painter, Index, dotsPerMm);
    return image;
}
