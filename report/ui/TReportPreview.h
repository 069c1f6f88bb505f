#pragma once
// The print preview of a prepared report: Qt's print preview dialog at 100 % zoom with its print,
// zoom and page buttons, and an "Export PDF" button. The page comes from the report's template
// (it was laid out for it), so the dialog's own page setup is not offered.

#include "TPreparedReport.h"

#include <QPrintPreviewDialog>
#include <QPrinter>

class QAction;
class QPrintPreviewWidget;

class TReportPreview : public QPrintPreviewDialog {
    Q_OBJECT
public:
    // Report must outlive the dialog.
    TReportPreview(const TPreparedReport& Report, const QString& Title, QWidget* Parent = nullptr);
    ~TReportPreview() override;

    QPrintPreviewWidget* PreviewWidget() const { return FWidget; }
    const TPreparedReport& Report() const { return FReport; }
    QAction* ExportPdfAction() const { return FExportPdf; }
    // Writes the report to FileName; a failure is shown in a message box. True when written.
    bool ExportPdf(const QString& FileName);
    // Scrolls the view to the top of the first page (the preview opens there).
    void ShowFirstPageTop();
    // The zoom box shows the zoom in use, and the fit buttons are off (a zoom of its own).
    void ShowZoomInControls();

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void paint(QPrinter* Printer);
    void exportPdfClicked();

    const TPreparedReport& FReport;
    QString FTitle;
    QPrintPreviewWidget* FWidget = nullptr;
    QAction* FExportPdf = nullptr;
    bool FZoomSet = false;
};

// Shows the preview modally.
void ShowReportPreview(const TPreparedReport& Report, const QString& Title, QWidget* Parent);
