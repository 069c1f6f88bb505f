/*
 * Runs the report template designer: a tool bar, a graphics view of the page and a side panel. The
 * constructor turns the template's bands into scene items, and from then on FTemplate keeps only
 * the page, default font and other fields outside the bands. Edits travel two ways: item signals
 * (Changed, Resized) refresh the panel through showSelection and mark the template modified, while
 * the panel's control signals go to textEdited or bandEdited, which write back to the selected
 * item. FShowing keeps the panel's own refills from echoing back. CurrentTemplate rebuilds the
 * bands from the scene for saving and preview.
 */
#include "TReportDesigner.h"

#include "TDesignItems.h"
#include "TReportPageDialog.h"
#include "TReportRenderer.h"
#include "TReportXml.h"
#include "uUtils.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QFormLayout>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Millimetres to scene pixels: 10 mm * 96 / 25.4 ≈ 37.8 px.
constexpr double k = DesignDotsPerMm;

// The panel's boxes change the object when a value is complete, not at every key.
QDoubleSpinBox* MmBox(QWidget* Parent, const char* Name) {
    // With keyboard tracking off, valueChanged fires when editing ends (Enter, focus lost,
    // arrows), so typing 12.5 does not move the object through 1 and 12 on the way.
    QDoubleSpinBox* box = NewMillimetreBox(Parent, Name);
    box->setKeyboardTracking(false);
    return box;
}

// The value is set only when it differs, so a box that already shows the right value keeps its
// text and cursor.
void SetValue(QDoubleSpinBox* Box, double Value) {
    // A box emptied while nothing was selected shows its value again.
    if (Box->value() != Value || Box->cleanText().isEmpty())
        Box->setValue(Value);
}

// Builds the panel's font label, e.g. a 10 point bold font named Sans gives "Sans, 10 pt, bold".
QString FontText(const TReportFont& F) {
    QString text = QStringLiteral("%1, %2 pt").arg(F.Name).arg(F.Size);
    if (F.Bold)
        text += QStringLiteral(", bold");
    if (F.Italic)
        text += QStringLiteral(", italic");
    if (F.Underline)
        text += QStringLiteral(", underlined");
    if (F.StrikeOut)
        text += QStringLiteral(", struck out");
    return text;
}

// Shown and written to the program's error log: a failure is never only on the screen.
void ShowError(QWidget* Parent, const QString& Text) {
    WriteErrorLog(Text);
    // The box uses the parent's title, and its text is shown as plain text, so an error text
    // holding '<' is never read as markup.
    QMessageBox box(QMessageBox::Warning, Parent->windowTitle(), Text, QMessageBox::Ok, Parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

TReportDesigner::TReportDesigner(const TReportTemplate& Template, const QString& FileName, TPreview Preview,
                                 QWidget* Parent)
    : TMLForm(Parent), FTemplate(Template), FFileName(FileName), FPreview(std::move(Preview)) {
    setObjectName(QStringLiteral("ReportDesigner_frm"));
    setWindowTitle(QStringLiteral("Report Designer"));
    setModal(true);
    setSizeGripEnabled(true);

    FScene = new QGraphicsScene(this);
    FView = new QGraphicsView(FScene, this);
    FView->setObjectName(QStringLiteral("gvPage"));
    FView->setBackgroundBrush(QColor(128, 128, 128));
    FView->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    FView->setDragMode(QGraphicsView::RubberBandDrag);
    FView->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    // The viewport gets the mouse presses that place a new text; the view itself gets the Delete
    // key. Both are handled in eventFilter.
    FView->viewport()->installEventFilter(this);
    FView->installEventFilter(this);

    buildActions();
    buildPanel();

    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("tbDesigner"));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addAction(acSave);
    bar->addAction(acSaveAs);
    bar->addSeparator();
    bar->addAction(acText);
    bar->addAction(acDelete);
    auto* bands = new QToolButton(bar);
    bands->setObjectName(QStringLiteral("btnBands"));
    bands->setText(QStringLiteral("Bands"));
    bands->setMenu(mnBands);
    bands->setPopupMode(QToolButton::InstantPopup);
    bar->addWidget(bands);
    bar->addAction(acPage);
    bar->addSeparator();
    bar->addAction(acPreview);

    auto* panel = new QWidget(this);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(gbxText);
    panelLayout->addWidget(gbxBand);
    panelLayout->addStretch();
    auto* splitter = new QSplitter(this);
    splitter->addWidget(FView);
    splitter->addWidget(panel);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);

    btnClose = new QPushButton(QStringLiteral("&Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    connect(btnClose, &QPushButton::clicked, this, &TReportDesigner::reject);
    auto* lbFile = new QLabel(this);
    lbFile->setObjectName(QStringLiteral("lbFileName"));
    lbFile->setTextFormat(Qt::PlainText);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lbFile, 1);
    bottom->addWidget(btnClose);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(bar);
    layout->addWidget(splitter, 1);
    layout->addLayout(bottom);
    resize(1100, 760);
    // The language before the template's own texts (its file name, the selection's font and
    // band) are shown: those stand.
    InitializeForm();
    // The title is read after InitializeForm has run, so it is the one restored in showSelection
    // whenever no band is selected.
    FBandTitle = gbxBand->title();

    // The scene is built before selectionChanged is connected, so loading the bands does not reach
    // showSelection. The explicit showSelection then sets the panel's first state.
    buildScene();
    connect(FScene, &QGraphicsScene::selectionChanged, this, &TReportDesigner::selectionChanged);
    updateCaption();
    showSelection();
}

TReportDesigner::~TReportDesigner() {
    // The scene's items refer to each other; let them go before the panel they update.
    disconnect(FScene, nullptr, this, nullptr);
    // After the disconnect, removing selected items while clearing cannot call showSelection.
    FScene->clear();
}

void TReportDesigner::buildActions() {
    const auto action = [this](const char* Name, const QString& Text) {
        auto* a = new QAction(Text, this);
        a->setObjectName(QLatin1String(Name));
        // Added to the dialog itself so that shortcuts such as Save work while the dialog has
        // focus.
        addAction(a);
        return a;
    };
    acText = action("acText", QStringLiteral("Text"));
    // The tool stays checked until a click on a band's body places a text (eventFilter unchecks it
    // then).
    acText->setCheckable(true);
    acText->setToolTip(QStringLiteral("Add a text object: choose this, then click on a band"));
    acDelete = action("acDelete", QStringLiteral("Delete"));
    connect(acDelete, &QAction::triggered, this, &TReportDesigner::DeleteSelected);
    acSave = action("acSave", QStringLiteral("Save"));
    acSave->setShortcut(QKeySequence::Save);
    connect(acSave, &QAction::triggered, this, &TReportDesigner::Save);
    acSaveAs = action("acSaveAs", QStringLiteral("Save As..."));
    connect(acSaveAs, &QAction::triggered, this, [this] {
        const QString name = QFileDialog::getSaveFileName(this, acSaveAs->text(), FFileName,
                                                          QStringLiteral("Report templates (*.fr3)"));
        // A cancelled file dialog gives an empty name and saves nothing.
        if (!name.isEmpty())
            SaveAs(name);
    });
    acPage = action("acPage", QStringLiteral("Page..."));
    connect(acPage, &QAction::triggered, this, &TReportDesigner::pageClicked);
    acPreview = action("acPreview", QStringLiteral("Preview"));
    connect(acPreview, &QAction::triggered, this, &TReportDesigner::Preview);
    // Without a preview callback the action stays disabled; Preview also checks again.
    acPreview->setEnabled(static_cast<bool>(FPreview));

    mnBands = new QMenu(this);
    mnBands->setObjectName(QStringLiteral("mnBands"));
    // One checkable entry per band type. Checking it adds the band and unchecking deletes it with
    // its texts. buildScene and SetBandVisible find an entry again through
    // ReportBandTypeFromName(text), so the entry's text must stay the type's name.
    for (TReportBandType type : ReportBandTypes()) {
        QAction* a = mnBands->addAction(ReportBandTypeName(type));
        a->setObjectName(QStringLiteral("acBand") + ReportBandTypeName(type));
        a->setCheckable(true);
        connect(a, &QAction::toggled, this, [this, type](bool On) { SetBandVisible(type, On); });
    }
}

void TReportDesigner::buildPanel() {
    gbxText = new QGroupBox(QStringLiteral("Text object"), this);
    gbxText->setObjectName(QStringLiteral("gbxText"));
    edName = new QLineEdit(gbxText);
    edName->setObjectName(QStringLiteral("edName"));
    edText = new QPlainTextEdit(gbxText);
    edText->setObjectName(QStringLiteral("edText"));
    edText->setTabChangesFocus(true);
    edText->setMinimumHeight(70);
    btnFont = new QPushButton(QStringLiteral("Font..."), gbxText);
    btnFont->setObjectName(QStringLiteral("btnFont"));
    lbFont = new QLabel(gbxText);
    lbFont->setObjectName(QStringLiteral("lbFontName"));
    lbFont->setTextFormat(Qt::PlainText);
    lbFont->setWordWrap(true);
    cmbHAlign = new QComboBox(gbxText);
    cmbHAlign->setObjectName(QStringLiteral("cmbHAlign"));
    cmbHAlign->addItems({QStringLiteral("Left"), QStringLiteral("Center"), QStringLiteral("Right"),
                         QStringLiteral("Justify")});
    cmbVAlign = new QComboBox(gbxText);
    cmbVAlign->setObjectName(QStringLiteral("cmbVAlign"));
    cmbVAlign->addItems({QStringLiteral("Top"), QStringLiteral("Center"), QStringLiteral("Bottom")});
    const auto check = [this](const char* Name, const QString& Text) {
        auto* c = new QCheckBox(Text, gbxText);
        c->setObjectName(QLatin1String(Name));
        // Every check box, word wrap included, writes the whole panel back to the selected text.
        connect(c, &QCheckBox::toggled, this, &TReportDesigner::textEdited);
        return c;
    };
    chkFrameLeft = check("chkFrameLeft", QStringLiteral("Left"));
    chkFrameTop = check("chkFrameTop", QStringLiteral("Top"));
    chkFrameRight = check("chkFrameRight", QStringLiteral("Right"));
    chkFrameBottom = check("chkFrameBottom", QStringLiteral("Bottom"));
    chkWordWrap = check("chkWordWrap", QStringLiteral("Word wrap"));
    // Frame width is edited in 0.1 mm steps with two decimals, up to 10 mm.
    edFrameWidth = MmBox(gbxText, "edFrameWidth");
    edFrameWidth->setSingleStep(0.1);
    edFrameWidth->setDecimals(2);
    edFrameWidth->setMaximum(10);
    edLeft = MmBox(gbxText, "edLeft");
    edTop = MmBox(gbxText, "edTop");
    edWidth = MmBox(gbxText, "edWidth");
    edHeight = MmBox(gbxText, "edHeight");
    // Width and height cannot be typed below DesignMinTextMm (2 mm), the smallest text size in the
    // designer.
    edWidth->setMinimum(DesignMinTextMm);
    edHeight->setMinimum(DesignMinTextMm);

    auto* frame = new QHBoxLayout;
    frame->addWidget(chkFrameLeft);
    frame->addWidget(chkFrameTop);
    frame->addWidget(chkFrameRight);
    frame->addWidget(chkFrameBottom);
    auto* form = new QFormLayout(gbxText);
    // The generic Field accepts both widgets and layouts, matching QFormLayout::addRow's
    // overloads.
    const auto row = [&](const char* Name, const QString& Text, auto* Field) {
        auto* label = new QLabel(Text, gbxText);
        label->setObjectName(QLatin1String(Name));
        form->addRow(label, Field);
    };
    row("lbName", QStringLiteral("Name"), edName);
    row("lbText", QStringLiteral("Text"), edText);
    auto* font = new QHBoxLayout;
    font->addWidget(lbFont, 1);
    font->addWidget(btnFont);
    row("lbFont", QStringLiteral("Font"), font);
    row("lbHAlign", QStringLiteral("Horizontal"), cmbHAlign);
    row("lbVAlign", QStringLiteral("Vertical"), cmbVAlign);
    row("lbFrame", QStringLiteral("Frame"), frame);
    row("lbFrameWidth", QStringLiteral("Frame width"), edFrameWidth);
    form->addRow(QString(), chkWordWrap);
    row("lbLeft", QStringLiteral("Left"), edLeft);
    row("lbTop", QStringLiteral("Top"), edTop);
    row("lbWidth", QStringLiteral("Width"), edWidth);
    row("lbHeight", QStringLiteral("Height"), edHeight);

    connect(edName, &QLineEdit::textEdited, this, &TReportDesigner::textEdited);
    connect(edText, &QPlainTextEdit::textChanged, this, &TReportDesigner::textEdited);
    connect(btnFont, &QPushButton::clicked, this, &TReportDesigner::fontClicked);
    // Setting the index to -1 in showSelection also emits this signal; textEdited ignores it while
    // FShowing is set.
    connect(cmbHAlign, &QComboBox::currentIndexChanged, this, &TReportDesigner::textEdited);
    connect(cmbVAlign, &QComboBox::currentIndexChanged, this, &TReportDesigner::textEdited);
    for (QDoubleSpinBox* box : {edFrameWidth, edLeft, edTop, edWidth, edHeight})
        connect(box, &QDoubleSpinBox::valueChanged, this, &TReportDesigner::textEdited);

    gbxBand = new QGroupBox(QStringLiteral("Band"), this);
    gbxBand->setObjectName(QStringLiteral("gbxBand"));
    edBandHeight = MmBox(gbxBand, "edBandHeight");
    // bandEdited may raise the typed height further, to the bottom of the band's texts.
    edBandHeight->setMinimum(DesignMinTextMm);
    edDataSet = new QLineEdit(gbxBand);
    edDataSet->setObjectName(QStringLiteral("edDataSet"));
    auto* bandForm = new QFormLayout(gbxBand);
    auto* lbHeight = new QLabel(QStringLiteral("Height"), gbxBand);
    lbHeight->setObjectName(QStringLiteral("lbBandHeight"));
    bandForm->addRow(lbHeight, edBandHeight);
    auto* lbDataSet = new QLabel(QStringLiteral("Data set"), gbxBand);
    lbDataSet->setObjectName(QStringLiteral("lbDataSet"));
    bandForm->addRow(lbDataSet, edDataSet);
    connect(edBandHeight, &QDoubleSpinBox::valueChanged, this, &TReportDesigner::bandEdited);
    connect(edDataSet, &QLineEdit::textEdited, this, &TReportDesigner::bandEdited);
}

void TReportDesigner::buildScene() {
    FPaper = FScene->addRect(QRectF(), QPen(Qt::NoPen), QBrush(QColor(250, 250, 250)));
    // Kept below the bands and texts so it never covers them or catches their clicks.
    FPaper->setZValue(-10);
    for (const TReportBand& band : FTemplate.Bands)
        addBandItem(band);
    // From here on the bands live only in the scene; CurrentTemplate rebuilds the list from it.
    FTemplate.Bands.clear();
    for (QAction* a : mnBands->actions()) {
        const std::optional<TReportBandType> type = ReportBandTypeFromName(a->text());
        // Blocked so that syncing the menu does not call SetBandVisible, which would add or remove
        // a band and mark the template modified.
        const QSignalBlocker block(a);
        a->setChecked(type && BandItem(*type));
    }
    layoutBands();
}

void TReportDesigner::addBandItem(const TReportBand& Band) {
    // The width given here is set again by layoutBands on every relayout.
    auto* item = new TDesignBandItem(Band, FTemplate.Page.PrintableWidth());
    FScene->addItem(item);
    // A band's new height shifts every band below it, so the whole page is laid out again.
    connect(item, &TDesignBandItem::Resized, this, [this] {
        layoutBands();
        showSelection();
        setModified();
    });
    // Texts loaded with the band are watched here; AddText watches the ones created later.
    for (TDesignTextItem* t : item->TextItems())
        watchText(t);
}

void TReportDesigner::watchText(TDesignTextItem* Item) {
    connect(Item, &TDesignTextItem::Changed, this, [this] {
        showSelection();
        setModified();
    });
}

// Ordered by ReportBandTypes(), not by scene order, so the page layout and the saved band order
// both follow that list.
QList<TDesignBandItem*> TReportDesigner::BandItems() const {
    QList<TDesignBandItem*> bands;
    for (TReportBandType type : ReportBandTypes())
        if (TDesignBandItem* b = BandItem(type))
            bands << b;
    return bands;
}

TDesignBandItem* TReportDesigner::BandItem(TReportBandType Type) const {
    // A linear scan over all scene items, texts included; the first band of the type wins.
    for (QGraphicsItem* item : FScene->items())
        if (auto* band = qobject_cast<TDesignBandItem*>(item->toGraphicsObject());
            band && band->BandType() == Type)
            return band;
    return nullptr;
}

// Stacks the bands from the top margin, each under its caption strip. With a 10 mm top margin: y =
// 37.8 px; plus the 16 px caption puts the first band at 53.8 px; a 20 mm band (75.6 px) plus the
// 8 px gap moves y to 137.4 px, where the next caption starts.
void TReportDesigner::layoutBands() {
    const TReportPage& page = FTemplate.Page;
    double y = page.TopMargin * k;
    for (TDesignBandItem* band : BandItems()) {
        y += DesignCaptionHeight;
        band->SetWidthMm(page.PrintableWidth());
        band->setPos(page.LeftMargin * k, y);
        y += band->HeightMm() * k + DesignBandGap;
    }
    const QSizeF size = page.Size() * k;
    // Bands taller than the page lengthen the paper, so the last band plus the bottom margin
    // always fit on it.
    FPaper->setRect(QRectF(0, 0, size.width(), std::max(size.height(), y + page.BottomMargin * k)));
    // The 20 px border keeps the paper's edges off the view's edges.
    FScene->setSceneRect(FPaper->rect().adjusted(-20, -20, 20, 20));
}

// A copy of FTemplate (which has no bands) filled with each shown band and its texts in their
// current places.
TReportTemplate TReportDesigner::CurrentTemplate() const {
    TReportTemplate t = FTemplate;
    t.Bands.clear();
    for (const TDesignBandItem* band : BandItems())
        t.Bands.append(band->Band());
    return t;
}

QList<TDesignTextItem*> TReportDesigner::SelectedTexts() const {
    QList<TDesignTextItem*> texts;
    for (QGraphicsItem* item : FScene->selectedItems())
        if (auto* t = qobject_cast<TDesignTextItem*>(item->toGraphicsObject()))
            texts << t;
    return texts;
}

// Exactly one text among the selected items; selected bands do not count here.
TDesignTextItem* TReportDesigner::selectedText() const {
    const QList<TDesignTextItem*> texts = SelectedTexts();
    return texts.size() == 1 ? texts.first() : nullptr;
}

// Only when the single selected item is a band.
TDesignBandItem* TReportDesigner::selectedBand() const {
    const QList<QGraphicsItem*> selected = FScene->selectedItems();
    if (selected.size() != 1)
        return nullptr;
    return qobject_cast<TDesignBandItem*>(selected.first()->toGraphicsObject());
}

// Returns null when the band type is not shown. Defaults, e.g. in a 190 mm by 6 mm band: width
// min(30, 190) = 30 and height min(6, max(2, 6)) = 6. A click at x = 175 mm is snapped, then
// clamped to 190 - 30 = 160 so the text stays inside the band.
TDesignTextItem* TReportDesigner::AddText(TReportBandType Band, const QPointF& AtMm) {
    TDesignBandItem* band = BandItem(Band);
    if (!band)
        return nullptr;
    TReportText t;
    // The unique name is found in CurrentTemplate, because FTemplate no longer holds the bands'
    // texts.
    const TReportTemplate current = CurrentTemplate();
    t.Name = current.UniqueTextName();
    t.Text = t.Name;
    t.Font = FTemplate.DefaultFont;
    t.Width = std::min(30.0, band->WidthMm());
    t.Height = std::min(6.0, std::max(DesignMinTextMm, band->HeightMm()));
    t.Left = std::clamp(SnapToDesignGrid(AtMm.x()), 0.0, std::max(0.0, band->WidthMm() - t.Width));
    t.Top = std::clamp(SnapToDesignGrid(AtMm.y()), 0.0, std::max(0.0, band->HeightMm() - t.Height));
    auto* item = new TDesignTextItem(t, band);
    watchText(item);
    FScene->clearSelection();
    item->setSelected(true);
    setModified();
    return item;
}

// Deletes only text objects; bands are removed through the Bands menu. The panel is refreshed
// explicitly afterwards.
void TReportDesigner::DeleteSelected() {
    const QList<TDesignTextItem*> texts = SelectedTexts();
    if (texts.isEmpty())
        return;
    for (TDesignTextItem* t : texts)
        delete t;
    setModified();
    showSelection();
}

void TReportDesigner::SetBandVisible(TReportBandType Type, bool Visible) {
    TDesignBandItem* band = BandItem(Type);
    // New bands are 10 mm high, except MasterData, which gets 6 mm and the data set frDataSet.
    if (Visible && !band) {
        TReportBand b;
        b.Type = Type;
        b.Height = Type == TReportBandType::MasterData ? 6 : 10;
        if (Type == TReportBandType::MasterData)
            b.DataSet = QStringLiteral("frDataSet");
        addBandItem(b);
    } else if (!Visible && band) {
        delete band;
    } else {
        // Nothing changes when the band is already in the requested state, which is also the case
        // when the call comes from the menu entry's own toggle.
        return;
    }
    for (QAction* a : mnBands->actions())
        if (ReportBandTypeFromName(a->text()) == Type) {
            // Blocked so that keeping the menu in step does not call this method again.
            const QSignalBlocker block(a);
            a->setChecked(Visible);
        }
    layoutBands();
    showSelection();
    setModified();
}

void TReportDesigner::SetPage(const TReportPage& Page) {
    FTemplate.Page = Page;
    // The relayout also gives every band the new printable width.
    layoutBands();
    setModified();
}

// Acts on every selected text, not only the one shown in the panel.
void TReportDesigner::SetSelectedFont(const QFont& Font) {
    for (TDesignTextItem* item : SelectedTexts()) {
        TReportText t = item->Text();
        t.Font.Name = Font.family();
        // pointSizeF is -1 for a font sized in pixels; the old size is kept then.
        if (Font.pointSizeF() > 0)
            t.Font.Size = Font.pointSizeF();
        t.Font.Bold = Font.bold();
        t.Font.Italic = Font.italic();
        t.Font.Underline = Font.underline();
        t.Font.StrikeOut = Font.strikeOut();
        item->SetText(t);
    }
}

void TReportDesigner::fontClicked() {
    TDesignTextItem* item = selectedText();
    if (!item)
        return;
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, ReportFont(item->Text().Font), this);
    // ok stays false when the dialog is cancelled, and nothing changes then.
    if (ok)
        SetSelectedFont(font);
}

void TReportDesigner::pageClicked() {
    TReportPageDialog dialog(FTemplate.Page, this);
    // The page changes only when the dialog is accepted.
    if (dialog.exec() == QDialog::Accepted)
        SetPage(dialog.Page());
}

void TReportDesigner::Preview() {
    if (FPreview)
        FPreview(CurrentTemplate(), this);
}

void TReportDesigner::selectionChanged() {
    showSelection();
}

// Fills the panel from the selection; fields already right are not touched (the text being
// typed keeps its cursor).
void TReportDesigner::showSelection() {
    // While set, signals from the controls being filled are ignored by textEdited and bandEdited.
    FShowing = true;
    TDesignTextItem* item = selectedText();
    gbxText->setEnabled(item != nullptr);
    // Delete works on any number of selected texts, while the text panel needs exactly one.
    acDelete->setEnabled(!SelectedTexts().isEmpty());
    if (item) {
        const TReportText& t = item->Text();
        if (edName->text() != t.Name)
            edName->setText(t.Name);
        if (edText->toPlainText() != t.Text)
            edText->setPlainText(t.Text);
        lbFont->setText(FontText(t.Font));
        // The combo items must stay in the order of the alignment enums, since the enum value is
        // used as the index and back.
        cmbHAlign->setCurrentIndex(static_cast<int>(t.HAlign));
        cmbVAlign->setCurrentIndex(static_cast<int>(t.VAlign));
        chkFrameLeft->setChecked(t.Frame.Left);
        chkFrameTop->setChecked(t.Frame.Top);
        chkFrameRight->setChecked(t.Frame.Right);
        chkFrameBottom->setChecked(t.Frame.Bottom);
        SetValue(edFrameWidth, t.Frame.Width);
        chkWordWrap->setChecked(t.WordWrap);
        SetValue(edLeft, t.Left);
        SetValue(edTop, t.Top);
        SetValue(edWidth, t.Width);
        SetValue(edHeight, t.Height);
    } else {
        // Nothing of an object that is not selected (or no longer exists) stays in the panel.
        edName->clear();
        edText->clear();
        lbFont->clear();
        cmbHAlign->setCurrentIndex(-1);
        cmbVAlign->setCurrentIndex(-1);
        for (QCheckBox* box : {chkFrameLeft, chkFrameTop, chkFrameRight, chkFrameBottom, chkWordWrap})
            box->setChecked(false);
        for (QDoubleSpinBox* box : {edFrameWidth, edLeft, edTop, edWidth, edHeight})
            box->clear();
    }
    TDesignBandItem* band = selectedBand();
    // The band panel shows a selected band, else the band of the single selected text.
    if (!band && item)
        band = item->Band();
    gbxBand->setEnabled(band != nullptr);
    if (band) {
        gbxBand->setTitle(band->Caption());
        SetValue(edBandHeight, band->HeightMm());
        // Only a MasterData band has a data set.
        edDataSet->setEnabled(band->BandType() == TReportBandType::MasterData);
        if (edDataSet->text() != band->DataSet())
            edDataSet->setText(band->DataSet());
    } else {
        gbxBand->setTitle(FBandTitle);
        edBandHeight->clear();
        edDataSet->clear();
    }
    FShowing = false;
}

void TReportDesigner::textEdited() {
    if (FShowing)
        return;
    TDesignTextItem* item = selectedText();
    if (!item)
        return;
    // All fields are read, so a change in one control writes back the whole panel.
    TReportText t = item->Text();
    t.Name = edName->text().trimmed();
    t.Text = edText->toPlainText();
    // An empty combo (index -1) reads as the first alignment.
    t.HAlign = static_cast<TReportHAlign>(std::max(0, cmbHAlign->currentIndex()));
    t.VAlign = static_cast<TReportVAlign>(std::max(0, cmbVAlign->currentIndex()));
    t.Frame.Left = chkFrameLeft->isChecked();
    t.Frame.Top = chkFrameTop->isChecked();
    t.Frame.Right = chkFrameRight->isChecked();
    t.Frame.Bottom = chkFrameBottom->isChecked();
    t.Frame.Width = edFrameWidth->value();
    t.WordWrap = chkWordWrap->isChecked();
    t.Left = edLeft->value();
    t.Top = edTop->value();
    t.Width = edWidth->value();
    t.Height = edHeight->value();
    // Only an actual difference reaches SetText, so an unchanged control value emits no Changed.
    if (t != item->Text())
        item->SetText(t);
}

void TReportDesigner::bandEdited() {
    if (FShowing)
        return;
    TDesignBandItem* band = selectedBand();
    if (!band)
        if (TDesignTextItem* item = selectedText())
            band = item->Band();
    if (!band)
        return;
    // The band cannot be shorter than its texts: with a text ending at 14 mm, typing 10 leaves the
    // band at 14, and showSelection puts 14 back into the box.
    const double height = std::max(edBandHeight->value(), band->ContentBottomMm());
    if (height != band->HeightMm()) {
        band->SetHeightMm(height);
        // Relaid only when the height changed, since bands below move.
        layoutBands();
    }
    if (band->BandType() == TReportBandType::MasterData && edDataSet->text().trimmed() != band->DataSet())
        band->SetDataSet(edDataSet->text().trimmed());
    setModified();
    showSelection();
}

void TReportDesigner::setModified() {
    FModified = true;
    updateCaption();
}

void TReportDesigner::updateCaption() {
    // Found by object name because the label is not kept in a member; e.g. "(not saved) *" for a
    // new, edited template.
    if (auto* label = findChild<QLabel*>(QStringLiteral("lbFileName")))
        label->setText(
            (FFileName.isEmpty() ? QStringLiteral("(not saved)") : QDir::toNativeSeparators(FFileName)) +
            (FModified ? QStringLiteral(" *") : QString()));
}

bool TReportDesigner::Save() {
    if (FFileName.isEmpty()) {
        const QString name = QFileDialog::getSaveFileName(this, acSave->text(), QString(),
                                                          QStringLiteral("Report templates (*.fr3)"));
        // Without a file name the user is asked for one; cancelling gives false.
        return !name.isEmpty() && SaveAs(name);
    }
    return SaveAs(FFileName);
}

bool TReportDesigner::SaveAs(const QString& FileName) {
    QString error;
    // On failure the old file name and the modified flag stay as they were.
    if (!SaveReportTemplate(FileName, CurrentTemplate(), &error)) {
        ShowError(this, error);
        return false;
    }
    FFileName = FileName;
    FModified = false;
    // Read by RunReportDesigner after exec; it stays true even if a later save fails.
    setProperty("savedOnce", true);
    updateCaption();
    return true;
}

// True when the window may close: nothing changed, the changes were saved, or they were discarded.
// Cancel, closing the box or a failed save give false.
bool TReportDesigner::askToSave() {
    if (!FModified)
        return true;
    QMessageBox box(QMessageBox::Question, windowTitle(), QStringLiteral("Save the changes of the template?"),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Save);
    switch (box.exec()) {
    case QMessageBox::Save:
        return Save();
    case QMessageBox::Discard:
        return true;
    default:
        return false;
    }
}

void TReportDesigner::closeEvent(QCloseEvent* Event) {
    if (askToSave()) {
        // reject also checks FModified; clearing it keeps the question from being asked twice if
        // closing leads there.
        FModified = false; // asked once
        TMLForm::closeEvent(Event);
    } else {
        Event->ignore();
    }
}

// Reached by the Close button and by Escape; when the user cancels, the dialog stays open.
void TReportDesigner::reject() {
    if (askToSave()) {
        FModified = false;
        TMLForm::reject();
    }
}

bool TReportDesigner::eventFilter(QObject* Watched, QEvent* Event) {
    // With the Text tool checked, a left click on a band's body places a text there and is
    // consumed, so the view starts no rubber band or selection. Clicks outside every band's body
    // pass on, and the tool stays checked.
    if (Watched == FView->viewport() && Event->type() == QEvent::MouseButtonPress && acText->isChecked()) {
        auto* mouse = static_cast<QMouseEvent*>(Event);
        if (mouse->button() == Qt::LeftButton) {
            const QPointF at = FView->mapToScene(mouse->position().toPoint());
            for (TDesignBandItem* band : BandItems()) {
                const QPointF local = band->mapFromScene(at);
                if (band->BodyRect().contains(local)) {
                    // Band coordinates start at the printable area's top left, so dividing by k
                    // gives the place in millimetres within the band.
                    AddText(band->BandType(), local / k);
                    acText->setChecked(false);
                    return true;
                }
            }
        }
    }
    if (Watched == FView && Event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(Event);
        // Delete on the view removes the selected texts and is consumed.
        if (key->key() == Qt::Key_Delete) {
            DeleteSelected();
            return true;
        }
    }
    return TMLForm::eventFilter(Watched, Event);
}

bool RunReportDesigner(const TReportTemplate& Template, const QString& FileName,
                       TReportDesigner::TPreview Preview, QWidget* Parent) {
    TReportDesigner designer(Template, FileName, std::move(Preview), Parent);
    designer.exec();
    // Tells the caller whether the file changed, even when the user saved and later discarded
    // further edits.
    return designer.property("savedOnce").toBool();
}
