#pragma once
// The editor's only window: on the left the panels tree (each panel with the entity lists it reports and
// their entities), in the middle the map frame with the map of the zone being edited and its save button, on
// the right the objects tree (main zone, sub-zones, sensors). Buttons above each tree run the actions: panels
// added by hand or from a ZDF file, edited, removed and read (from the panel or a ZDF file); zones and
// sensors added, edited and removed. Dragging from the objects tree onto the map places items (TItemPlacing);
// dragging from the panels tree onto the objects tree binds them (TPanelBinding).
//
// Everything runs on the main thread. While the panels tree is rebuilt or a file is imported the window's
// events are handled, so actions, drops and closing wait until that work is done.

#include "IEditorPrompts.h"
#include "TItemPlacing.h"
#include "TLinkContext.h"
#include "TLinkEnv.h"
#include "TMLForm.h"
#include "TPanelBinding.h"

#include <QPointer>

#include <functional>
#include <memory>

class QAction;
class QGroupBox;
class QMenu;
class QFrame;
class QSplitter;
class QStatusBar;
class TDeviceItemLink;
class TEditorNode;
class TEditorTree;
class TServeItem;
class TZoneItem;
class TmapFrame;

struct TEditorOptions {
    // The link units' environment; the editor's profile unless a test changes it. Prompts of the site model
    // and of closing: message boxes when none is given.
    TLinkEnv Links = [] {
        TLinkEnv env;
        env.Profile = TLinkProfile::Editor();
        return env;
    }();
    // The editor's own questions and messages; message boxes when none is given.
    IEditorPrompts* Prompts = nullptr;
    // The open dialog of a ZDF file (dlgOpenZDF): the chosen path, empty when cancelled.
    std::function<QString(QWidget* Parent)> OpenZdf;
    // Where the site model's sounds go; none: the sound thread.
    TLinkContext::TSoundFactory Sound;
};

class TMainForm : public TMLMainForm, private IObjectsTree, private IPlacingView {
    Q_OBJECT
public:
    explicit TMainForm(TEditorOptions Options = {});
    ~TMainForm() override;

    // Loads the scheme and fills the window; false when no site model results (the program ends; LoadError()
    // says why).
    bool FormCreate();
    bool TerminateRequested() const { return FTerminate; }
    const QString& LoadError() const { return FLoadError; }
    // From now on closing asks nothing (the system ends the program): a changed scheme is not
    // saved, and the error log says so with Reason.
    void SetUnattendedClose(const QString& Reason) { FUnattendedClose = Reason; }

    // --- actions -------------------------------------------------------------------------
    void acPanelAddExecute();
    void acPanelAddFromZDFExecute();
    void acPanelAddManuallyExecute();
    void acPanelEditExecute();
    void acPanelRemoveExecute();
    void acReadDevicesExecute();
    void acReadDeviceStateFromPanelExecute();
    void acReadDeviceStateFromZdfExecute();
    void acObjectAddExecute();
    void acObjectEditExecute();
    void acObjectRemoveExecute();
    void acSensorAddExecute();
    // The actions' Update handlers: each action enabled as its rule says (nothing while the window is busy).
    void UpdateActions();

    // --- trees ---------------------------------------------------------------------------
    void RebuildPanelTree();
    void AddZoneBranch(TEditorNode* Node, TZoneItem* Zone);
    void trvObjectsChange();
    void trvPanelsChange();
    void trvObjectsDblClick();
    void trvPanelsDblClick();
    // Whether a drop from Source at Pos (viewport of the objects tree) is accepted.
    bool trvObjectsDragOver(QObject* Source, const QPoint& Pos);

    // --- placing and binding (the trees' and the map view's events) ----------------------
    void trvObjectsStartDrag();
    bool drawRectOnMove_WhileDrag(int X, int Y);
    void trvObjectsEndDrag(QObject* Target, int X, int Y, Qt::KeyboardModifiers Modifiers);
    void drawRectOnMove_SetSize(int X, int Y);
    void setSecondPoint();
    void trvPanelsEndDrag(QObject* Target, int X, int Y);

    // --- parts, for the program and tests ------------------------------------------------
    TLinkContext& Links() { return *FLinks; }
    TItemPlacing& Placing() { return FPlacing; }
    TmapFrame* MapFrame() const { return FMapFrame; }
    TServeItem* SelectedItem() const { return FSelectedItem.data(); }
    TDeviceItemLink* SelectedDevice() const { return FSelectedDevice; }
    bool Busy() const { return FBusy > 0; }
    std::function<QString(QWidget* Parent)>& OpenZdf() { return FOptions.OpenZdf; }

    QGroupBox* Panels;
    QFrame* pnPanelsControls;
    TEditorTree* trvPanels;
    QGroupBox* Objects;
    QFrame* pnObjectsControls;
    TEditorTree* trvObjects;
    QFrame* pnMap;
    QSplitter* Splitter;
    QStatusBar* StatusBar1;
    QAction *acPanelAdd, *acPanelAddFromZDF, *acPanelAddManually, *acPanelEdit, *acPanelRemove,
        *acReadDevices, *acReadDeviceStateFromPanel, *acReadDeviceStateFromZdf, *acObjectAdd, *acObjectEdit,
        *acObjectRemove, *acSensorAdd;
    QMenu* pmnAddDevice;
    QMenu* pmnReadDevice;

protected:
    // FormCloseQuery: closes the scheme (asking to save a changed one); the window stays open when that is
    // cancelled or saving fails.
    void closeEvent(QCloseEvent* Event) override;

private:
    // IObjectsTree
    TNode AddItemNode(const TNode& Parent, TServeItem* Item, int Image) override;
    void SelectNode(const TNode& Node) override;
    QObject* Control() override;
    // IPlacingView
    bool Exists() const override;
    QPoint MousePosToGrid(int X, int Y) const override;
    TZoneItem* OwnerZone() const override;

    QAction* makeAction(const char* Name, const char* Category, const char* Caption, int Picture,
                        void (TMainForm::*Execute)());
    QFrame* makeButtonStrip(QWidget* Parent, const char* Name, const QList<QAction*>& Left,
                            const QList<QAction*>& Right);
    void buildMapFrame();
    // "Are You Sure?" with the caption of Section.
    bool sure(const char* Caption, const char* Section);
    TEditorNode* selectedPanelNode() const;
    TDeviceItemLink* selectedPanel() const;
    TZoneItem* selectedZone() const;
    TServeItem* selectedObject() const;
    // A panel record and its link from six texts; null (the record taken out again and the reason shown) when
    // its description cannot be built.
    TDeviceItemLink* addPanel(const QString& Name, const QString& IpAddr, const QString& SpyPort,
                              const QString& SpyConfig, const QString& DevPort, const QString& DevConfig);
    // Opens a ZDF file: false (the reason shown) when it does not load; "" when cancelled.
    QString chooseZdfFile();
    void saveSchema();
    // Takes out the zone's list element ("zones", "sensors") that an addition made and its cancellation left
    // empty.
    void forgetEmptyList(TZoneItem* Zone, const char* List, bool HadIt);
    void clearTrees();
    void repaintTrees();

    // Counts nested work that keeps the window's events running.
    class TBusy;

    TEditorOptions FOptions;
    std::unique_ptr<IEditorPrompts> FOwnPrompts;
    std::unique_ptr<ISitePrompts> FOwnSitePrompts;
    IEditorPrompts* FPrompts = nullptr;
    std::unique_ptr<TLinkContext> FLinks;
    TmapFrame* FMapFrame = nullptr;
    QPointer<TServeItem> FSelectedItem;
    TDeviceItemLink* FSelectedDevice = nullptr;
    TItemPlacing FPlacing;
    int FBusy = 0;
    bool FCloseRequested = false;
    bool FTerminate = false;
    QString FLoadError;
    QString FUnattendedClose;
};
