/*
 * Edits a report page's paper, orientation and margins in a modal form, and refuses OK until the
 * page passes template validation. The constructor builds the combo boxes and millimetre spin
 * boxes from the given page and gives each a labelled row. After InitializeForm it selects the
 * page's own paper and orientation. paperChanged keeps width and height fixed to a named paper's
 * size, and editable only for the paper ReportPaperSize does not know. Page reads the controls
 * back into a fresh TReportPage, and accept validates it inside a throwaway template, showing any
 * error in lbError.
 */
#include "TReportPageDialog.h"

#include "TReportXml.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

QDoubleSpinBox* NewMillimetreBox(QWidget* Parent, const char* Name) {
    auto* box = new QDoubleSpinBox(Parent);
    box->setObjectName(QLatin1String(Name));
    box->setRange(0, ReportLimits::MaxLength);
    box->setDecimals(1);
    box->setSingleStep(0.5);
    box->setSuffix(QStringLiteral(" mm"));
    return box;
}

namespace {
// The value is set after NewMillimetreBox has set the range and decimals, so QDoubleSpinBox clamps
// it into 0 to ReportLimits::MaxLength and rounds it to one decimal (12.34 shows as 12.3).
QDoubleSpinBox* MmBox(QWidget* Parent, const char* Name, double Value) {
    QDoubleSpinBox* box = NewMillimetreBox(Parent, Name);
    box->setValue(Value);
    return box;
}
} // namespace

TReportPageDialog::TReportPageDialog(const TReportPage& Page, QWidget* Parent) : TMLForm(Parent) {
    setObjectName(QStringLiteral("ReportPage_dlg"));
    setWindowTitle(QStringLiteral("Page"));
    setModal(true);

    cmbPaper = new QComboBox(this);
    cmbPaper->setObjectName(QStringLiteral("cmbPaper"));
    cmbPaper->addItems(ReportPaperNames());
    // "Custom" goes last on purpose: the constructor falls back to the final item when the page's
    // paper name is not in the list.
    cmbPaper->addItem(QStringLiteral("Custom"));
    cmbOrientation = new QComboBox(this);
    cmbOrientation->setObjectName(QStringLiteral("cmbOrientation"));
    cmbOrientation->addItem(QStringLiteral("Portrait"));
    cmbOrientation->addItem(QStringLiteral("Landscape"));
    edWidth = MmBox(this, "edWidth", Page.PaperWidth);
    edHeight = MmBox(this, "edHeight", Page.PaperHeight);
    edLeft = MmBox(this, "edLeft", Page.LeftMargin);
    edTop = MmBox(this, "edTop", Page.TopMargin);
    edRight = MmBox(this, "edRight", Page.RightMargin);
    edBottom = MmBox(this, "edBottom", Page.BottomMargin);
    lbError = new QLabel(this);
    lbError->setObjectName(QStringLiteral("lbError"));
    // Plain text, so a validation message is shown literally even if it contains markup
    // characters.
    lbError->setTextFormat(Qt::PlainText);
    lbError->setWordWrap(true);
    lbError->setStyleSheet(QStringLiteral("color: #a00000"));

    auto* form = new QFormLayout;
    // Each label gets an object name of its own, like the fields, so every control of the form can
    // be found by name.
    const auto row = [&](const char* Name, const QString& Text, QWidget* Field) {
        auto* label = new QLabel(Text, this);
        label->setObjectName(QLatin1String(Name));
        form->addRow(label, Field);
    };
    row("lbPaper", QStringLiteral("Paper"), cmbPaper);
    row("lbWidth", QStringLiteral("Width"), edWidth);
    row("lbHeight", QStringLiteral("Height"), edHeight);
    row("lbOrientation", QStringLiteral("Orientation"), cmbOrientation);
    row("lbLeft", QStringLiteral("Left margin"), edLeft);
    row("lbTop", QStringLiteral("Top margin"), edTop);
    row("lbRight", QStringLiteral("Right margin"), edRight);
    row("lbBottom", QStringLiteral("Bottom margin"), edBottom);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    // OK goes through the overridden accept, which validates first; Cancel goes straight to
    // QDialog::reject.
    connect(buttons, &QDialogButtonBox::accepted, this, &TReportPageDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(lbError);
    layout->addWidget(buttons);

    // The language first: the page's own paper and orientation then stand (the file keeps the
    // choices of the page it was written with).
    InitializeForm();
    // MatchFixedString matches case-insensitively, so a stored name differing only in case still
    // selects its paper; -1 (unknown or empty name) selects Custom.
    const int paper = cmbPaper->findText(Page.Paper, Qt::MatchFixedString);
    cmbPaper->setCurrentIndex(paper >= 0 ? paper : cmbPaper->count() - 1);
    cmbOrientation->setCurrentIndex(Page.Orientation == TReportOrientation::Portrait ? 0 : 1);
    // Connected only after the initial selection, and paperChanged is then called once by hand,
    // because setCurrentIndex emits nothing when the index is already the one it sets.
    connect(cmbPaper, &QComboBox::currentIndexChanged, this, &TReportPageDialog::paperChanged);
    paperChanged();
}

void TReportPageDialog::paperChanged() {
    const bool custom = !ReportPaperSize(cmbPaper->currentText()).has_value();
    edWidth->setEnabled(custom);
    edHeight->setEnabled(custom);
    // For a named paper the boxes are overwritten with its size, so a custom size typed earlier is
    // lost when a named paper is picked.
    if (const std::optional<QSizeF> size = ReportPaperSize(cmbPaper->currentText())) {
        edWidth->setValue(size->width());
        edHeight->setValue(size->height());
    }
}

TReportPage TReportPageDialog::Page() const {
    TReportPage page;
    // A name SetPaper accepts is not read from the boxes; only an unknown one, such as "Custom",
    // takes width and height from them.
    if (!page.SetPaper(cmbPaper->currentText())) {
        page.Paper = QStringLiteral("Custom");
        page.PaperWidth = edWidth->value();
        page.PaperHeight = edHeight->value();
    }
    // Index 1 is Landscape because of the order the items were added in the constructor.
    page.Orientation =
        cmbOrientation->currentIndex() == 1 ? TReportOrientation::Landscape : TReportOrientation::Portrait;
    page.LeftMargin = edLeft->value();
    page.TopMargin = edTop->value();
    page.RightMargin = edRight->value();
    page.BottomMargin = edBottom->value();
    return page;
}

void TReportPageDialog::accept() {
    // Only the page differs from a default template, so any error reported concerns the page.
    TReportTemplate check;
    check.Page = Page();
    QString error;
    if (!ValidateReportTemplate(check, &error)) {
        lbError->setText(error);
        // The dialog stays open; each refused attempt replaces the text shown.
        return;
    }
    TMLForm::accept();
}
