#pragma once
// Printing a window's list through a report template: the history and values windows' "Print".
//
// Print: the template is loaded, its texts translated (section "REPORT" of the message
// catalogue, the English text being the key), laid out with the grid's rows as the data set
// "frDataSet" and the window's variables, and shown in the preview. Design (Ctrl held): the
// designer opens on the template as stored, or on a new one when the file is missing; its
// preview shows the translated template with the same rows. A missing or malformed template, a
// layout that fails or any other error is shown in a message box naming the file; a malformed
// file is never opened in the designer, so nothing is written over it.

#include "TReportPreparer.h"
#include "TReportTemplate.h"

#include <QString>

class QAbstractItemModel;
class QWidget;

struct TWindowReport {
    // Relative to the program folder.
    QString TemplateFile;
    // The grid's data source; the report reads it as the data set "frDataSet".
    QAbstractItemModel* Data = nullptr;
    TReportVariables Variables;
    // The preview's title (and the PDF's).
    QString Title;
};

// The texts of every text object replaced by their translations.
void TranslateReportMemos(TReportTemplate& Template);

void RunWindowReport(const TWindowReport& Report, bool Design, QWidget* Parent);
