#pragma once
// The map frame: the map view with a path panel above it (the chain of zones from the outermost
// one down to the zone on view, outer zones clickable, zoom buttons) and a status panel below it
// (four panning buttons). The frame owns the view; the site model gets the view from the window
// that places the frame and gives it back to no one (the view outlives the site model).

#include "TMapImage.h"

#include <QFrame>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QPointer>

#include <functional>

class QAction;
class QHBoxLayout;
class QLabel;
class QTimer;
class QToolButton;
class TServeItem;
class TZoneItem;

// What the editor's build of the frame adds: a save button on the path panel.
struct TMapFrameProfile {
    // Enables the save action; the action exists only when SaveSchema is set.
    std::function<bool()> NeedSave;
    std::function<void()> SaveSchema;
};

class TmapFrame : public QFrame {
    Q_OBJECT
public:
    // Design size of the frame's form.
    static constexpr int DesignWidth = 524;
    static constexpr int DesignHeight = 401;
    // Delay of a map switch from the path panel.
    static constexpr int SwitchDelayMs = 200;

    explicit TmapFrame(QWidget* AOwner, TMapFrameProfile Profile = {});
    ~TmapFrame() override;

    TMapImage* MapImage() const { return FMapImage; }

    // Rebuilds the path panel for the zone now on view (the view's OnZoneChanged).
    void ZoneChanged(TZoneItem* Zone);
    // Switches the view to the zone after a short delay; each call has its own timer.
    void switchMap(TZoneItem* Zone);
    // The handler of a delay timer.
    void SwitchMapTimer(QObject* Sender);
    // A click on an outer zone's name in the path.
    void PathLabelClick(QObject* Sender);

    // Drag-over and drop of the view: a drag is accepted when the selected node of the source
    // tree carries a map item; a drop changes nothing.
    bool trvObjectsDragOver(QObject* Sender, QObject* Source, int X, int Y);
    void trvObjectsDragDrop(QObject* Sender, QObject* Source, int X, int Y);
    // The object carried by the selected node of a tree. By default the current index of an item
    // view whose Qt::UserRole data holds a QObject*; programs with other trees replace it.
    std::function<QObject*(QObject* Source)> SelectedNodeObject;

    // Sets the enabled state of the actions (run on the frame's update timer as well).
    void UpdateActions();

    // Widgets and actions, for the windows that place the frame and for tests.
    QFrame* pnMapPath() const { return FMapPath; }
    QFrame* pnMapStatus() const { return FMapStatus; }
    QAction* acMapIn() const { return FMapInAction; }
    QAction* acMapOut() const { return FMapOutAction; }
    QAction* acMoveLeft() const { return FMoveLeftAction; }
    QAction* acMoveTop() const { return FMoveTopAction; }
    QAction* acMoveDown() const { return FMoveDownAction; }
    QAction* acMoveRight() const { return FMoveRightAction; }
    // Null unless the profile has a save action.
    QAction* acSave() const { return FSaveAction; }
    // The labels of the path now shown, left to right.
    QList<QLabel*> PathLabels() const;
    // Switches waiting for their timer.
    int PendingSwitches() const { return FSwitchTimers.size(); }
    // The action pictures: zoom in, zoom out, left, up, down, right, save (22 x 22).
    static QIcon ActionImage(int Index);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    QAction* MakeAction(const QString& Name, int Image, std::function<void()> Execute);
    QToolButton* MakeButton(QFrame* Panel, const QString& Name, QAction* Action, int DesignX);
    void PlaceButtons(QFrame* Panel);
    QLabel* AddPathLabel(const QString& Text, const QColor& Color, bool Bold, bool Underline,
                         TZoneItem* Zone);

    TMapFrameProfile FProfile;
    TMapImage* FMapImage = nullptr;
    QFrame* FMapPath = nullptr;
    QFrame* FMapStatus = nullptr;
    QHBoxLayout* FPathLayout = nullptr;
    QAction* FMapInAction = nullptr;
    QAction* FMapOutAction = nullptr;
    QAction* FMoveLeftAction = nullptr;
    QAction* FMoveTopAction = nullptr;
    QAction* FMoveDownAction = nullptr;
    QAction* FMoveRightAction = nullptr;
    QAction* FSaveAction = nullptr;
    QTimer* FUpdateTimer = nullptr;
    // Buttons with their distance from the right edge of their panel.
    QHash<QToolButton*, int> FButtonRightOffsets;
    QHash<QTimer*, QPointer<TZoneItem>> FSwitchTimers;
};
