/*
 * Builds the modal dialog for a sensor's name, attached text (with its size and colour) and custom
 * picture. It also defines two helper widgets: a size spin box that accepts any typing and clamps
 * the value when reading it, and a colour swatch that runs a handler when clicked.
 * EditSensorDialog fills the dialog from a TServeItem, runs it, copies every field and destroys
 * the form before writing to the item, so a cancelled dialog leaves the item untouched. The file
 * and colour choosers are function members set in the constructor and can be replaced.
 */
#include "TSensorForm.h"

#include "SchemeFormat.h"
#include "TDialogParts.h"
#include "TServeItem.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

using namespace DialogParts;

TTextSizeSpin::TTextSizeSpin(QWidget* Parent) : QSpinBox(Parent) {
    // The value starts at the minimum, 11, until EditSensorDialog sets the item's size.
    setRange(11, 50);
    setValue(11);
}

QValidator::State TTextSizeSpin::validate(QString&, int&) const {
    // Anything may be typed; it is brought into range when the field loses the focus.
    return QValidator::Acceptable;
}

// Text that is not a number gives the minimum, and numbers are clamped into range: "7" gives 11,
// "200" gives 50 and "abc" gives 11. Parsing as long long lets long digit strings within 64 bits
// clamp instead of failing.
int TTextSizeSpin::valueFromText(const QString& Text) const {
    bool ok = false;
    const long long n = Text.trimmed().toLongLong(&ok);
    if (!ok)
        return minimum();
    return static_cast<int>(std::clamp<long long>(n, minimum(), maximum()));
}

TColorSwatch::TColorSwatch(QWidget* Parent) : QFrame(Parent) {
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    // The background fill from the palette's Window role is painted only with autoFillBackground
    // on, and that fill is how the colour is shown.
    setAutoFillBackground(true);
    setCursor(Qt::PointingHandCursor);
    SetColor(Qt::black);
}

void TColorSwatch::SetColor(const QColor& Color) {
    // The stored colour is what Color() returns and what EditSensorDialog converts to the scheme
    // colour.
    FColor = Color;
    QPalette p = palette();
    p.setColor(QPalette::Window, Color);
    setPalette(p);
    update();
}

void TColorSwatch::mouseReleaseEvent(QMouseEvent* Event) {
    QFrame::mouseReleaseEvent(Event);
    // Fires only for a left-button release inside the swatch while it is enabled, so a press
    // dragged out of the swatch and released elsewhere does nothing.
    if (isEnabled() && Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint()) &&
        OnClick) {
        // The handler is copied first so it stays alive even if OnClick is reassigned while it
        // runs.
        const auto handler = OnClick;
        handler();
    }
}

TSensorForm::TSensorForm(QWidget* Parent) : TMLForm(Parent) {
    setObjectName(QStringLiteral("SensorForm"));
    // The window takes the caption of the action it is the client of: none.
    setWindowTitle(QString());
    setModal(true);
    SetDialogFont(this);

    auto* outer = new QVBoxLayout(this);
    gbxSensorParameters = new QGroupBox(QStringLiteral("Sensor Parameters"), this);
    gbxSensorParameters->setObjectName(QStringLiteral("gbxSensorParameters"));
    outer->addWidget(gbxSensorParameters, 1);
    auto* grid = new QGridLayout(gbxSensorParameters);

    lbName = Label(gbxSensorParameters, "lbName", "Sensor name : ");
    edName = Edit(gbxSensorParameters, "edName");
    lbAttachedText = Label(gbxSensorParameters, "lbAttachedText", "Attach text to device");
    cbAttachedText = new QCheckBox(gbxSensorParameters);
    cbAttachedText->setObjectName(QStringLiteral("cbAttachedText"));
    cbAttachedText->setLayoutDirection(Qt::RightToLeft);
    edAttachedText = Edit(gbxSensorParameters, "edAttachedText");
    seTextSize = new TTextSizeSpin(gbxSensorParameters);
    seTextSize->setObjectName(QStringLiteral("seTextSize"));
    pnAttachTextColor = new TColorSwatch(gbxSensorParameters);
    pnAttachTextColor->setObjectName(QStringLiteral("pnAttachTextColor"));
    pnAttachTextColor->setFixedSize(24, 21);
    lbAttachedPictire = Label(gbxSensorParameters, "lbAttachedPictire", "Change device picture");
    lbImageFile = FileLabel(gbxSensorParameters, "lbImageFile");
    sbtnClearImgFile = ToolButton(gbxSensorParameters, "sbtnClearImgFile", "X");
    sbtnImageFile = ToolButton(gbxSensorParameters, "sbtnImageFile", "...");

    grid->addWidget(lbName, 0, 0);
    grid->addWidget(edName, 0, 1, 1, 5);
    grid->addWidget(lbAttachedText, 1, 0);
    grid->addWidget(cbAttachedText, 1, 1);
    grid->addWidget(edAttachedText, 1, 2);
    grid->addWidget(seTextSize, 1, 3);
    grid->addWidget(pnAttachTextColor, 1, 4, 1, 2);
    grid->addWidget(lbAttachedPictire, 2, 0);
    grid->addWidget(lbImageFile, 2, 1, 1, 3);
    grid->addWidget(sbtnClearImgFile, 2, 4);
    grid->addWidget(sbtnImageFile, 2, 5);
    grid->setColumnStretch(2, 1);
    AddOkCancel(this, outer, btnOk, btnCancel);

    acAttachTextColor = new QAction(this);
    acAttachTextColor->setObjectName(QStringLiteral("acAttachTextColor"));

    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    // clicked fires only on the user's click, so the prefill runs only then. toggled also fires
    // for setChecked from code, so the enabled state of the fields follows the box however it
    // changes.
    connect(cbAttachedText, &QCheckBox::clicked, this, [this] { cbAttachedTextClick(); });
    connect(cbAttachedText, &QCheckBox::toggled, this, [this] { acAttachTextColorUpdate(); });
    pnAttachTextColor->OnClick = [this] { btnAttachTextColorClick(); };
    connect(sbtnImageFile, &QToolButton::clicked, this, [this] { sbtnImageFileClick(); });
    connect(sbtnClearImgFile, &QToolButton::clicked, this, [this] { sbtnClearImgFileClick(); });
    // btnAttachTextColorClick and sbtnImageFileClick do nothing while these are empty.
    PickFile = [](QWidget* P) { return PickPictureFile(P); };
    PickColor = [](QWidget* P, const QColor& Initial) { return QColorDialog::getColor(Initial, P); };
    // Run once here so the text field and swatch start disabled, matching the unchecked box.
    acAttachTextColorUpdate();
    resize(479, 148);
    InitializeForm();
}

void TSensorForm::acAttachTextColorUpdate() {
    const bool on = cbAttachedText->isChecked();
    edAttachedText->setEnabled(on);
    pnAttachTextColor->setEnabled(on);
}

void TSensorForm::cbAttachedTextClick() {
    // The sensor name is copied only when the box ends up checked and the text is blank (spaces
    // count as blank), so text the user already typed is kept.
    if (cbAttachedText->isChecked() && edAttachedText->text().trimmed().isEmpty())
        edAttachedText->setText(edName->text());
}

void TSensorForm::btnAttachTextColorClick() {
    if (!PickColor)
        return;
    const QColor chosen = PickColor(this, pnAttachTextColor->Color());
    // An invalid colour means the chooser was cancelled; the swatch keeps its colour.
    if (chosen.isValid())
        pnAttachTextColor->SetColor(chosen);
}

void TSensorForm::sbtnImageFileClick() {
    if (!PickFile)
        return;
    const QString chosen = PickFile(this);
    // An empty path means nothing was chosen; the label keeps its path.
    if (!chosen.isEmpty())
        lbImageFile->setText(chosen);
}

void TSensorForm::sbtnClearImgFileClick() {
    // The emptied label is later written to the item as its picture path. The button is hidden
    // because nothing is left to clear.
    lbImageFile->clear();
    sbtnClearImgFile->setVisible(false);
}

void TSensorForm::CheckSensorFields() {
    // A name of only spaces counts as empty.
    if (edName->text().trimmed().isEmpty())
        Refuse(edName, "Need Sensor Name", "OBJECTS");
}

void TSensorForm::btnOkClick() {
    // Clicking OK takes the focus from the size field, which brings a typed size into range.
    seTextSize->interpretText();
    ConfirmWhenChecked(this, [this] { CheckSensorFields(); });
}

// Returns false for a null item or a cancelled dialog, and true once the item has been written.
bool EditSensorDialog(TServeItem* Item) {
    if (!Item)
        return false;
    auto form = std::make_unique<TSensorForm>(QApplication::activeWindow());
    form->edName->setText(Item->ItemName());
    if (Item->AttachedTextEnabled()) {
        form->cbAttachedText->setChecked(true);
        form->edAttachedText->setText(Item->AttachedText());
        form->pnAttachTextColor->SetColor(SchemeColorToQColor(Item->AttachedTextColor()));
        form->seTextSize->setValue(Item->AttachedTextSize());
    } else {
        // With attached text off, the swatch shows the dialog's background colour and the size
        // stays at 11. Those values are what gets stored if the user turns the text on without
        // changing them.
        form->cbAttachedText->setChecked(false);
        form->edAttachedText->clear();
        form->pnAttachTextColor->SetColor(form->palette().color(QPalette::Window));
    }
    form->lbImageFile->setText(Item->CustomPicturePath());
    // The clear button is shown only when there is a path; a path of only spaces hides it.
    form->sbtnClearImgFile->setVisible(!form->lbImageFile->text().trimmed().isEmpty());
    // setChecked fires toggled only on a change, so this call also covers a box whose state did
    // not change.
    form->acAttachTextColorUpdate();
    if (form->exec() != QDialog::Accepted)
        return false;
    // Every value is copied before form.reset() destroys the dialog and its widgets, and after
    // that only the copies are used.
    const QString name = form->edName->text();
    const bool attached = form->cbAttachedText->isChecked();
    const QString text = form->edAttachedText->text();
    const int colour = QColorToSchemeColor(form->pnAttachTextColor->Color());
    const int size = form->seTextSize->value();
    const QString picture = form->lbImageFile->text();
    form.reset();
    Item->setItemName(name);
    Item->setAttachedTextEnabled(attached);
    // Text, colour and size are written only when attached text is on; otherwise the item keeps
    // its earlier values.
    if (Item->AttachedTextEnabled()) {
        Item->setAttachedText(text);
        Item->setAttachedTextColor(colour);
        Item->setAttachedTextSize(size);
    }
    // The path is written as shown, so an emptied label stores an empty path.
    Item->setCustomPicturePath(picture);
    return true;
}
