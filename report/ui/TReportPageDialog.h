#pragma once
// The page of a template: paper, orientation and margins. OK is refused (with the reason shown
// in the dialog) while the margins leave too little of the page.

#include "TMLForm.h"
#include "TReportTemplate.h"

class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QLabel;
class QWidget;

// A spin box of millimetres (0 to the longest length a template may hold, half-millimetre steps),
// as the page dialog and the designer's panel use them.
QDoubleSpinBox* NewMillimetreBox(QWidget* Parent, const char* Name);

class TReportPageDialog : public TMLForm {
    Q_OBJECT
public:
    explicit TReportPageDialog(const TReportPage& Page, QWidget* Parent = nullptr);

    TReportPage Page() const;

    QComboBox* cmbPaper = nullptr;
    QComboBox* cmbOrientation = nullptr;
    QDoubleSpinBox* edWidth = nullptr;
    QDoubleSpinBox* edHeight = nullptr;
    QDoubleSpinBox* edLeft = nullptr;
    QDoubleSpinBox* edTop = nullptr;
    QDoubleSpinBox* edRight = nullptr;
    QDoubleSpinBox* edBottom = nullptr;
    QLabel* lbError = nullptr;

public slots:
    void accept() override;

private:
    void paperChanged();
};
