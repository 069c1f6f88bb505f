#pragma once
// The template designer: the bands of a template one under the other with their text objects.
// Text objects are added by choosing "Text" and clicking on a band, moved by dragging, resized by
// their corner grip; a band's height follows its bottom edge. The panel at the right edits the
// selected object (name, text, font, alignment, frame, place and size) or band (height, data
// set); "Page" sets paper, orientation and margins. "Save" writes the template atomically;
// "Preview" shows it with the window's current data.
//
// The designer edits the template as it is stored (the keys of the texts, never a translation).

#include "TMLForm.h"
#include "TReportTemplate.h"

#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGraphicsRectItem;
class QGraphicsScene;
class QGraphicsView;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class TDesignBandItem;
class TDesignTextItem;

class TReportDesigner : public TMLForm {
    Q_OBJECT
public:
    // Preview: shows a template with the caller's data over the designer (may be empty: no
    // preview).
    using TPreview = std::function<void(const TReportTemplate&, QWidget* Designer)>;

    TReportDesigner(const TReportTemplate& Template, const QString& FileName, TPreview Preview,
                    QWidget* Parent = nullptr);
    ~TReportDesigner() override;

    // The template as it stands in the designer.
    TReportTemplate CurrentTemplate() const;
    const QString& FileName() const { return FFileName; }
    bool Modified() const { return FModified; }

    // Writes the template to FileName (Save As when there is none). A failure is shown in a
    // message box; false then.
    bool Save();
    bool SaveAs(const QString& FileName);

    // Editing without the mouse (the panel's controls and tests use these).
    TDesignTextItem* AddText(TReportBandType Band, const QPointF& AtMm);
    void SetPage(const TReportPage& Page);
    void SetSelectedFont(const QFont& Font);
    void SetBandVisible(TReportBandType Type, bool Visible);
    void DeleteSelected();
    void Preview();

    QList<TDesignBandItem*> BandItems() const;
    TDesignBandItem* BandItem(TReportBandType Type) const;
    QList<TDesignTextItem*> SelectedTexts() const;

    QGraphicsView* View() const { return FView; }
    QGraphicsScene* Scene() const { return FScene; }

    // Tool bar actions.
    QAction* acText = nullptr;
    QAction* acDelete = nullptr;
    QAction* acSave = nullptr;
    QAction* acSaveAs = nullptr;
    QAction* acPage = nullptr;
    QAction* acPreview = nullptr;
    QMenu* mnBands = nullptr;
    // Panel of the selected text object.
    QGroupBox* gbxText = nullptr;
    QLineEdit* edName = nullptr;
    QPlainTextEdit* edText = nullptr;
    QPushButton* btnFont = nullptr;
    QLabel* lbFont = nullptr;
    QComboBox* cmbHAlign = nullptr;
    QComboBox* cmbVAlign = nullptr;
    QCheckBox* chkFrameLeft = nullptr;
    QCheckBox* chkFrameTop = nullptr;
    QCheckBox* chkFrameRight = nullptr;
    QCheckBox* chkFrameBottom = nullptr;
    QDoubleSpinBox* edFrameWidth = nullptr;
    QCheckBox* chkWordWrap = nullptr;
    QDoubleSpinBox* edLeft = nullptr;
    QDoubleSpinBox* edTop = nullptr;
    QDoubleSpinBox* edWidth = nullptr;
    QDoubleSpinBox* edHeight = nullptr;
    // Panel of the selected band.
    QGroupBox* gbxBand = nullptr;
    QDoubleSpinBox* edBandHeight = nullptr;
    QLineEdit* edDataSet = nullptr;
    QPushButton* btnClose = nullptr;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void reject() override;

private:
    void buildActions();
    void buildPanel();
    void buildScene();
    void addBandItem(const TReportBand& Band);
    void watchText(TDesignTextItem* Item);
    void layoutBands();
    void selectionChanged();
    void showSelection();
    void textEdited();
    void bandEdited();
    void fontClicked();
    void pageClicked();
    void setModified();
    void updateCaption();
    bool askToSave();
    TDesignTextItem* selectedText() const;
    TDesignBandItem* selectedBand() const;

    TReportTemplate FTemplate; // page, name and default font; bands live in the scene
    QString FFileName;
    TPreview FPreview;
    bool FModified = false;
    bool FShowing = false; // the panel is being filled: its signals change nothing
    QString FBandTitle;    // the band panel's title while no band is selected
    QGraphicsScene* FScene = nullptr;
    QGraphicsView* FView = nullptr;
    QGraphicsRectItem* FPaper = nullptr;
};

// Opens the designer modally; true when the template was saved at least once.
bool RunReportDesigner(const TReportTemplate& Template, const QString& FileName,
                       TReportDesigner::TPreview Preview, QWidget* Parent);
