/*
 * Builds the zone dialog, checks its fields when OK is clicked and copies the edited name and
 * picture path back into the zone. EditZoneDialog fills the form and sets fMainZone and fZone
 * before exec; CheckZoneFields reads both. The picture path changes only through PickFile or the
 * clear button, never by typing.
 */
#include "TZoneForm.h"

#include "ResourceFiles.h"
#include "TDialogParts.h"
#include "TZoneItem.h"

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using namespace DialogParts;

TZoneForm::TZoneForm(QWidget* Parent) : TMLForm(Parent) {
    setObjectName(QStringLiteral("ZoneForm"));
    setWindowTitle(QStringLiteral("Add Zone"));
    setModal(true);
    SetDialogFont(this);

    auto* outer = new QVBoxLayout(this);
    gbxZoneParameters = new QGroupBox(QStringLiteral("Zone Parameters"), this);
    gbxZoneParameters->setObjectName(QStringLiteral("gbxZoneParameters"));
    outer->addWidget(gbxZoneParameters, 1);
    auto* grid = new QGridLayout(gbxZoneParameters);
    lbName = Label(gbxZoneParameters, "lbName", "Name : ");
    edName = Edit(gbxZoneParameters, "edName");
    lbImageFileName = Label(gbxZoneParameters, "lbImageFileName", "Image File : ");
    lbImageFile = FileLabel(gbxZoneParameters, "lbImageFile");
    sbtnClearImgFile = ToolButton(gbxZoneParameters, "sbtnClearImgFile", "X");
    spbImageFile = ToolButton(gbxZoneParameters, "spbImageFile", "...");
    grid->addWidget(lbName, 0, 0);
    grid->addWidget(edName, 0, 1, 1, 3);
    grid->addWidget(lbImageFileName, 1, 0);
    grid->addWidget(lbImageFile, 1, 1);
    grid->addWidget(sbtnClearImgFile, 1, 2);
    grid->addWidget(spbImageFile, 1, 3);
    grid->setColumnStretch(1, 1);
    AddOkCancel(this, outer, btnOk, btnCancel);

    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    connect(spbImageFile, &QToolButton::clicked, this, [this] { spbImageFileClick(); });
    connect(sbtnClearImgFile, &QToolButton::clicked, this, [this] { sbtnClearImgFileClick(); });
    // The default chooser; a test assigns its own before the dialog is shown.
    PickFile = [](QWidget* P) { return PickPictureFile(P); };
    resize(447, 135);
    InitializeForm();
}

void TZoneForm::CheckZoneFields() {
    if (edName->text().trimmed().isEmpty())
        Refuse(edName, "Need Zone Name", "OBJECTS");
    // Trimming only decides whether the file counts as blank; the untrimmed text is what gets
    // checked and stored.
    const QString file = lbImageFile->text();
    // A sub-zone with a blank file passes this check and the next one, so its own picture is
    // simply removed.
    if (fMainZone && file.trimmed().isEmpty())
        Refuse(nullptr, "Need Map Image File", "OBJECTS");
    // A picture the map cannot show would blank the map and replace the one the zone has.
    if (QString why;
        !file.trimmed().isEmpty() && (!fZone || fZone->IsNewMapFile(file)) && !PictureFileUsable(file, &why))
        Refuse(nullptr, "Map Image File Not Usable", "OBJECTS",
               QStringLiteral(" \"%1\": %2").arg(QDir::toNativeSeparators(file), why));
}

void TZoneForm::btnOkClick() {
    ConfirmWhenChecked(this, [this] { CheckZoneFields(); });
}

void TZoneForm::spbImageFileClick() {
    if (!PickFile)
        return;
    // The clear button keeps its visibility: it shows only for a picture the zone had.
    const QString chosen = PickFile(this);
    // An empty result means the chooser was cancelled, so the current file stays.
    if (!chosen.isEmpty())
        lbImageFile->setText(chosen);
}

void TZoneForm::sbtnClearImgFileClick() {
    lbImageFile->clear();
    // Picking a file later does not show the button again, so it stays hidden until the dialog is
    // opened anew.
    sbtnClearImgFile->setVisible(false);
}

bool EditZoneDialog(bool MainZone, TZoneItem* Zone) {
    if (!Zone)
        return false;
    // The unique_ptr deletes the form on every return path, including Cancel.
    auto form = std::make_unique<TZoneForm>(QApplication::activeWindow());
    form->fMainZone = MainZone;
    form->fZone = Zone;
    form->edName->setText(Zone->ItemName());
    form->lbImageFile->setText(Zone->MapFileName());
    // For example, a zone whose map file is "  " gets no clear button, because after trimming
    // there is nothing to clear.
    form->sbtnClearImgFile->setVisible(!form->lbImageFile->text().trimmed().isEmpty());
    if (form->exec() != QDialog::Accepted)
        return false;
    // The texts are read before reset, which deletes the form together with its edits; the zone is
    // changed only after the dialog is gone.
    const QString name = form->edName->text();
    const QString file = form->lbImageFile->text();
    form.reset();
    Zone->setItemName(name);
    Zone->setItemMapFile(file);
    return true;
}
