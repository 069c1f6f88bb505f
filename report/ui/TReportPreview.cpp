#include "TReportPreview.h"

#include "TReportRenderer.h"
#include "uUtils.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QFileDialog>
#include <QGraphicsView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintPreviewWidget>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTimer>
#include <QToolBar>

TReportPreview::TReportPreview(const TPreparedReport& Report, const QString& Title, QWidget* Parent)
    : QPrintPreviewDialog(Parent), FReport(Report), FTitle(Title) {
    setObjectName(QStringLiteral("ReportPreview"));
    QPrinter* p = printer();
    p->setDocName(Title);
    p->setFullPage(true);
    p->setPageLayout(ReportPageLayout(Report.Page));
    FWidget = findChild<QPrintPreviewWidget*>();
    connect(this, &QPrintPreviewDialog::paintRequested, this, &TReportPreview::paint);

    if (auto* bar = findChild<QToolBar*>()) {
        // The page comes from the template; the dialog's page setup would only mislead.
        for (QAction* a : bar->actions())
            if (a->text().remove(u'&').compare(QLatin1String("Page setup"), Qt::CaseInsensitive) == 0)
                a->setVisible(false);
        bar->addSeparator();
        FExportPdf = bar->addAction(QStringLiteral("Export PDF"));
        FExportPdf->setObjectName(QStringLiteral("acExportPdf"));
        FExportPdf->setToolTip(QStringLiteral("Export PDF"));
        connect(FExportPdf, &QAction::triggered, this, &TReportPreview::exportPdfClicked);
    }
}

TReportPreview::~TReportPreview() = default;

void TReportPreview::showEvent(QShowEvent* Event) {
    QPrintPreviewDialog::showEvent(Event);
    if (!FZoomSet && FWidget) {
        FZoomSet = true;
        FWidget->setZoomMode(QPrintPreviewWidget::CustomZoom);
        FWidget->setZoomFactor(1.0);
        ShowZoomInControls();
        ShowFirstPageTop();
        // Once more when the dialog has its final size: the view keeps its centre on a resize.
        QTimer::singleShot(0, this, [this] { ShowFirstPageTop(); });
    }
}

void TReportPreview::ShowZoomInControls() {
    // The dialog's controls follow the zoom only when they change it themselves: after a zoom set
    // from here its box still showed the page fitted before and "fit page" stayed checked. Shown
    // as the dialog shows a zoom of its own, and no longer fitting, as after a zoom step.
    if (!FWidget)
        return;
    if (auto* box = findChild<QComboBox*>(); box && box->lineEdit())
        box->lineEdit()->setText(QString::asprintf("%.1f%%", FWidget->zoomFactor() * 100));
    for (const char* name : {"fitWidthAction", "fitPageAction"}) {
        if (auto* fit = findChild<QAction*>(QLatin1String(name))) {
            if (QActionGroup* group = fit->actionGroup())
                group->setExclusive(false);
            fit->setChecked(false);
        }
    }
}

void TReportPreview::ShowFirstPageTop() {
    // Zooming keeps the view's centre, the middle of a page: at 100 % that is mostly blank.
    // The preview opens where a report begins, at the top of its first page.
    if (!FWidget)
        return;
    auto* view = FWidget->findChild<QGraphicsView*>();
    if (!view || !view->scene())
        return;
    FWidget->setCurrentPage(1);
    // The pages stand one below the other: the top of the view is the top of the first page. A
    // page wider than the view shows its left edge; a narrower one has no scrolling and stays
    // centred.
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->minimum());
    view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->minimum());
}

void TReportPreview::paint(QPrinter* Printer) {
    QString error;
    if (!PrintReport(*Printer, FReport, &error))
        Printer->abort();
}

void TReportPreview::exportPdfClicked() {
    QString name = FTitle.isEmpty() ? QStringLiteral("report") : FTitle;
    name.replace(QRegularExpression(QStringLiteral("[^\\w\\- ]+")), QStringLiteral("_"));
    const QString file = QFileDialog::getSaveFileName(
        this, QStringLiteral("Export PDF"), name + QStringLiteral(".pdf"), QStringLiteral("PDF (*.pdf)"));
    if (!file.isEmpty())
        ExportPdf(file);
}

bool TReportPreview::ExportPdf(const QString& FileName) {
    QString error;
    if (ExportReportPdf(FileName, FReport, FTitle, &error))
        return true;
    WriteErrorLog(error);
    QMessageBox box(QMessageBox::Warning, windowTitle(), error, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    return false;
}

void ShowReportPreview(const TPreparedReport& Report, const QString& Title, QWidget* Parent) {
    TReportPreview preview(Report, Title, Parent);
    preview.exec();
}
