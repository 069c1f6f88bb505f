#pragma once
// The sensor dialog: the installer names a sensor, attaches a text to it (shown beside the sensor
// on the map in a chosen colour and size) and replaces its picture by a picture file of its own.

#include "TMLForm.h"

#include <QColor>
#include <QFrame>
#include <QSpinBox>

#include <functional>

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TServeItem;

// The size of the attached text: the arrows stay within 11 to 50, a typed value is brought into
// that range when the field loses the focus, and a text that is not a number reads as 11.
class TTextSizeSpin : public QSpinBox {
public:
    explicit TTextSizeSpin(QWidget* Parent);

protected:
    QValidator::State validate(QString& Text, int& Pos) const override;
    int valueFromText(const QString& Text) const override;
};

// A colour swatch: a panel showing one colour; a click asks for another.
class TColorSwatch : public QFrame {
public:
    explicit TColorSwatch(QWidget* Parent);
    QColor Color() const { return FColor; }
    void SetColor(const QColor& Color);
    std::function<void()> OnClick;

protected:
    void mouseReleaseEvent(QMouseEvent* Event) override;

private:
    QColor FColor;
};

class TSensorForm : public TMLForm {
    Q_OBJECT
public:
    explicit TSensorForm(QWidget* Parent = nullptr);

    void btnOkClick();
    // The box was clicked: ticked with no attached text, the text becomes the sensor's name.
    void cbAttachedTextClick();
    void btnAttachTextColorClick();
    // The text edit and the swatch are enabled exactly while the box is ticked.
    void acAttachTextColorUpdate();
    void sbtnImageFileClick();
    void sbtnClearImgFileClick();
    // A blank name focuses and selects it and raises EDialogFieldError "Need Sensor Name".
    void CheckSensorFields();

    // Chooses a picture file and a colour; tests replace them.
    std::function<QString(QWidget* Parent)> PickFile;
    std::function<QColor(QWidget* Parent, const QColor& Initial)> PickColor;

    QGroupBox* gbxSensorParameters;
    QLabel* lbName;
    QLineEdit* edName;
    QLabel* lbAttachedText;
    QCheckBox* cbAttachedText;
    QLineEdit* edAttachedText;
    TTextSizeSpin* seTextSize;
    TColorSwatch* pnAttachTextColor;
    QLabel* lbAttachedPictire;
    QLineEdit* lbImageFile; // shows the file; cannot be typed into
    QToolButton* sbtnClearImgFile;
    QToolButton* sbtnImageFile;
    QPushButton* btnCancel;
    QPushButton* btnOk;
    QAction* acAttachTextColor;
};

// Shows the dialog for the sensor; on OK stores its name, attached text (its text, colour and
// size only while it is on) and custom picture (an empty text removes it) and returns true;
// Cancel returns false and changes nothing.
bool EditSensorDialog(TServeItem* Item);
