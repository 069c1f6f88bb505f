#pragma once
// The zone dialog: the installer names a zone and chooses the picture file of the zone's own
// map. The main zone must have a map picture; a sub-zone may have none (it is then drawn on the
// nearest ancestor's map).

#include "TMLForm.h"

#include <functional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TZoneItem;

class TZoneForm : public TMLForm {
    Q_OBJECT
public:
    explicit TZoneForm(QWidget* Parent = nullptr);

    // OK: runs the checks; closes with OK when they pass, else shows the reason (caption
    // "Incorrect Parameter") and stays open.
    void btnOkClick();
    void spbImageFileClick();
    void sbtnClearImgFileClick();
    // The checks in their order; the first that fails focuses and selects its edit (where it has
    // one) and raises EDialogFieldError with the translated message. A new picture file must be
    // one the map can show: it is decoded here, and refused with the reason.
    void CheckZoneFields();

    // The zone being edited is the main zone, which needs a map picture.
    bool fMainZone = false;
    // The zone being edited: a picture file that would not change its map is not checked again
    // (none: every picture file is checked).
    const TZoneItem* fZone = nullptr;
    // Chooses a picture file (the chosen path, empty when cancelled); tests replace it.
    std::function<QString(QWidget* Parent)> PickFile;

    QGroupBox* gbxZoneParameters;
    QLabel* lbName;
    QLineEdit* edName;
    QLabel* lbImageFileName;
    QLineEdit* lbImageFile; // shows the file; cannot be typed into
    QToolButton* sbtnClearImgFile;
    QToolButton* spbImageFile;
    QPushButton* btnCancel;
    QPushButton* btnOk;
};

// Shows the dialog for the zone; on OK stores the name and the map file in the zone (in this
// order, untrimmed; a blank file removes the zone's own picture) and returns true. Cancel
// returns false and changes nothing.
bool EditZoneDialog(bool MainZone, TZoneItem* Zone);
