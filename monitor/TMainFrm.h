#pragma once
// The workstation's main window: the "Events" column of notification panels, the map frame, the
// objects and panels trees, the operator bar and the event grid of the current run. Creating it
// records STARTUP, loads the site scheme and links the panels; destroying it closes the scheme
// (SHUTDOWN) before the map frame goes. The polling timer starts the panels' read passes.
//
// The window only assembles: the rules live in TValueEvents, TMainActions, TTreeLooks and
// TCommandMenuRules; the parts in TNotifyPanelColumn, TSiteTrees, TEventGrid, TCommandMenus and
// TPollingTimer.

#include "TDeviceItem.h"
#include "TElidedLabel.h"
#include "TLinkContext.h"
#include "TMLForm.h"
#include "TServeItem.h"
#include "TSiteContext.h"
#include "TValueEvents.h"
#include "Tdm.h"

#include <QPointer>

#include <functional>
#include <memory>

class QAction;
class QGroupBox;
class QLabel;
class QToolButton;
class TCommandMenus;
class TDeviceItemLink;
class TEventGrid;
class TNotifyPanelColumn;
class TObjectsTree;
class TPaintPacer;
class TDevicesTree;
class TPollingTimer;
class TRecordingWarning;
class TServItemLink;
class TdmEventRecorder;
class TmapFrame;

// What the program hands the main window.
struct TMainFrmOptions {
    // Started with a command-line parameter: polling by hand, sub-sensors in the objects tree,
    // raw parameters in the objects tree's menu.
    bool Engineering = false;
    // The links' environment (profile, dispatcher, probe); the window adds the event recorder.
    TLinkEnv Links;
    // The site model's sound output; none: the sound thread.
    TLinkContext::TSoundFactory Sound;
    // Shows an error to the operator: one that stopped the set-up (a faulty device description),
    // a command that did not go out, a value a parameter refused; none: a message box.
    std::function<void(const QString& Text)> ShowError;
    // Windows of other units; an action whose window is not wired in stays disabled.
    std::function<void()> ShowHistory;
    std::function<void(const QString& EventTag)> ShowValues;
};

class TMainFrm : public TMLMainForm, public IItemMenuHost, public INotifyPanelSink {
    Q_OBJECT
public:
    TMainFrm(Tdm& Store, TMainFrmOptions Options, QWidget* Parent = nullptr);
    ~TMainFrm() override;

    // No site model could be loaded: the program is to end (before its event loop runs).
    bool TerminateRequested() const { return FTerminate; }
    TLinkContext* Links() const { return FLinks.get(); }
    const TMainFrmOptions& Options() const { return FOptions; }
    void SetOperatorName(const QString& Name);
    // Wires the history and values windows in (their actions enable themselves).
    void SetHistoryWindow(std::function<void()> Show);
    void SetValuesWindow(std::function<void(const QString& EventTag)> Show);

    // The value handlers bound to both link lists.
    void DeviceItemValueChanged(TDeviceItemLink* Sender, const QString& ParameterName, const QString& Value,
                                const QString& State, bool NeedConfirmation);
    void ServItemValueChanged(TServItemLink* Sender, const QString& ChangeEventTag,
                              const QString& ParameterName, const QString& Value, const QString& State,
                              bool NeedConfirmation);
    // A notification panel's confirmation; false when the operator's record no longer allows it
    // or it was not recorded (the operator is told why, and the panel stays).
    bool ConfirmEvent(int EventId);

    // IItemMenuHost: right click on a map item.
    void ShowItemMenu(TServeItem* Item, TMapLayer* Sender, int X, int Y) override;
    // INotifyPanelSink
    void ShowNotifyPanel(const TValueEvent& Event, int EventId) override;
    void BringForward() override;

    // Enables the actions (run on a short timer while the window is shown).
    void UpdateActions();
    // The grid's double click: shows the map item of the row's code.
    void ShowEventItem(const QString& ItemKey);

    TServeItem* SelectedItem() const { return FSelectedItem.data(); }
    TDeviceItemLink* SelectedDevice() const;

    // Parts, for the program and for tests.
    TObjectsTree* trvObjects() const { return FObjects; }
    TDevicesTree* trvDevices() const { return FDevices; }
    TEventGrid* dbgLogData() const { return FGrid; }
    TNotifyPanelColumn* sbxEvents() const { return FEvents; }
    TmapFrame* MapFrame() const { return FMapFrame; }
    TCommandMenus* Menus() const { return FMenus; }
    TPollingTimer* Polling() const { return FPolling; }
    TValueEventQueue* ValueEvents() const { return FQueue; }
    TPaintPacer* PaintPacer() const { return FPaintPacer; }
    QLabel* lbOperatorName() const { return FOperatorName; }
    QLabel* lb1() const { return FHoverLabel; }
    QToolButton* sbtn1() const { return FStartButton; }
    // The red bar shown while events cannot be recorded.
    TRecordingWarning* RecordingWarning() const { return FRecordingWarning; }
    QAction* acChangeUser = nullptr;
    QAction* acHistory = nullptr;
    QAction* acLang = nullptr;
    QAction* acMute = nullptr;
    QAction* acPolutionCheck = nullptr;
    QAction* acSendMails = nullptr;
    QAction* acUsers = nullptr;

protected:
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;

private:
    void BuildWindow();
    void BuildActions();
    QWidget* BuildLogPanel();
    QWidget* BuildRightColumn();
    // The set-up steps after the window is built; an exception leaves the remaining steps out.
    void FormCreate();
    void SetUpScheme();
    void ObjectsMouseDown(Qt::MouseButton Button);
    void DevicesMouseDown(Qt::MouseButton Button);
    void acChangeUserExecute();
    // Tells the operator of an error: through the options' ShowError, else in a message box.
    void ShowErrorText(const QString& Text);
    // Reads the operator's record before an action that needs Right; a refusal is told and logged.
    bool OperatorMayAct(Tdm::TRight Right, const QString& Action);
    bool InValueHandler() const { return FHandlerDepth > 0 || FQueue->Handling(); }

    Tdm& FStore;
    TMainFrmOptions FOptions;
    std::unique_ptr<TdmEventRecorder> FRecorder;
    std::unique_ptr<TLinkContext> FLinks;
    TValueEventQueue* FQueue = nullptr;
    TPaintPacer* FPaintPacer = nullptr;
    TmapFrame* FMapFrame = nullptr;
    TNotifyPanelColumn* FEvents = nullptr;
    TObjectsTree* FObjects = nullptr;
    TDevicesTree* FDevices = nullptr;
    TEventGrid* FGrid = nullptr;
    TCommandMenus* FMenus = nullptr;
    TPollingTimer* FPolling = nullptr;
    TElidedLabel* FHoverLabel = nullptr;
    TElidedLabel* FOperatorName = nullptr;
    QToolButton* FStartButton = nullptr;
    TRecordingWarning* FRecordingWarning = nullptr;
    QGroupBox* FMapBox = nullptr;
    class QTimer* FActionTimer = nullptr;
    QPointer<TServeItem> FSelectedItem;
    QPointer<TDeviceItem> FSelectedDevice;
    bool FTerminate = false;
    bool FShownOnce = false;
    bool FCloseDeferred = false;
    int FHandlerDepth = 0;
};
