/*
 * Prints a window's list through a report template. RunWindowReport turns any exception from Run
 * into a warning box. Run loads the template from the program-relative path and stops on a
 * malformed file. It then either opens the designer (on a new template when the file is missing)
 * or previews the stored template. PreviewTemplate translates a copy, binds the model as
 * "frDataSet" with the window's variables, prepares the layout and reports a failed preparation
 * with the file's name.
 */
#include "TWindowReport.h"

#include "MLfmt.h"
#include "TReportDataSet.h"
#include "TReportDesigner.h"
#include "TReportPreview.h"
#include "TReportXml.h"
#include "uUtils.h"

#include <QMessageBox>
#include <QWidget>

#include <exception>

namespace {

void ShowReportError(QWidget* Parent, const QString& Text) {
    QMessageBox box(QMessageBox::Warning, Parent ? CaptionWithoutVersion(Parent->windowTitle()) : QString(),
                    Text, QMessageBox::Ok, Parent);
    // Plain text, so that database or file messages containing markup-like characters are shown as
    // written.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// Lays the template out, translated, with the window's rows and shows the preview.
void PreviewTemplate(const TReportTemplate& Template, const TWindowReport& Report, const QString& File,
                     QWidget* Parent) {
    // A copy is translated, so the designer's template and the file keep the untranslated texts.
    TReportTemplate translated = Template;
    TranslateReportMemos(translated);
    TModelDataSet rows(QStringLiteral("frDataSet"), Report.Data);
    TReportInput input;
    input.DataSets = {&rows};
    input.Variables = Report.Variables;
    TPreparedReport prepared;
    QString error;
    if (!PrepareReport(translated, input, prepared, &error)) {
        ShowReportError(Parent,
                        QStringLiteral("Report template \"%1\" cannot be printed: %2").arg(File, error));
        return;
    }
    ShowReportPreview(prepared, Report.Title, Parent);
}

void Run(const TWindowReport& Report, bool Design, QWidget* Parent) {
    const QString file = ProgramRelativePath(Report.TemplateFile);
    TReportTemplate stored;
    const TReportLoadResult loaded = LoadReportTemplate(file, stored);
    // Checked before the design branch, so a malformed file never reaches the designer and can
    // never be saved over.
    if (loaded.Status == TReportLoadStatus::Malformed) {
        ShowReportError(Parent, loaded.Error);
        return;
    }
    if (Design) {
        if (loaded.Status == TReportLoadStatus::Missing)
            stored = TReportTemplate::NewReport();
        RunReportDesigner(
            stored, file,
            [&Report, file](const TReportTemplate& Current, QWidget* Designer) {
                // Caught inside the callback, so a failing preview is reported over the designer
                // and the designer stays open.
                try {
                    PreviewTemplate(Current, Report, file, Designer);
                } catch (const std::exception& e) {
                    ShowReportError(Designer, QString::fromLocal8Bit(e.what()));
                }
            },
            Parent);
        return;
    }
    if (loaded.Status == TReportLoadStatus::Missing) {
        ShowReportError(Parent, loaded.Error);
        return;
    }
    PreviewTemplate(stored, Report, file, Parent);
}

} // namespace

void TranslateReportMemos(TReportTemplate& Template) {
    Template.ForEachText([](TReportText& Text) {
        // Empty texts are left as they are and are not looked up in the catalogue.
        if (!Text.Text.isEmpty())
            Text.Text = GetLocalizedMessage(Text.Text, QStringLiteral("REPORT"));
    });
}

void RunWindowReport(const TWindowReport& Report, bool Design, QWidget* Parent) {
    try {
        Run(Report, Design, Parent);
    } catch (const std::exception& e) {
        ShowReportError(Parent, QString::fromLocal8Bit(e.what()));
    }
}
