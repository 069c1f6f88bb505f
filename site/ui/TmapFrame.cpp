/*
 * Builds the map frame: a path panel on top naming the zone on view and its outer zones, the map
 * view in the middle, and a status panel below. Zoom and pan buttons are pinned to the right edges
 * of the panels. The view reports each zone change to ZoneChanged, which rebuilds the path. A
 * click on an outer zone's name starts a delayed switch on a timer of its own, and SwitchMapTimer
 * then either hands the view to that zone or raises the window already showing it. A drag over the
 * view is accepted only when the source tree's current node carries a TServeItem.
 */
#include "TmapFrame.h"

#include "TServeItem.h"
#include "TZoneItem.h"

#include <QAbstractItemView>
#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The zone on view is named in blue; its outer zones and the arrows between them are in navy.
const QColor clBlue(0, 0, 255);
const QColor clNavy(0, 0, 128);

// One name of the path panel. An outer zone's name is clickable and keeps its zone weakly: the
// zone may go away with the site model while the label is still shown.
class TPathLabel : public QLabel {
public:
    TPathLabel(const QString& Text, QWidget* Parent) : QLabel(Parent) {
        // Zone names come from the scheme file: never taken as markup.
        setTextFormat(Qt::PlainText);
        setText(Text);
    }
    // Set only for an outer zone's name; it stays null for the current zone and for the arrows.
    QPointer<TZoneItem> Zone;
    std::function<void(TPathLabel*)> OnClick;

protected:
    // Fires only when the left button is released inside the label, so pressing and then moving
    // off the label cancels the click.
    void mouseReleaseEvent(QMouseEvent* Event) override {
        if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint()) && OnClick) {
            // The handler is called through a copy, so it stays alive even if the call reassigns
            // OnClick.
            const auto Handler = OnClick;
            Handler(this);
        }
        QLabel::mouseReleaseEvent(Event);
    }
};

QFont PanelFont() {
    // Tahoma 8 pt, 11 pixels high.
    QFont F(QStringLiteral("Tahoma"));
    // A pixel size keeps the text 11 pixels high whatever the screen's resolution.
    F.setPixelSize(11);
    return F;
}

// Returns the object stored under Qt::UserRole at the source view's current index, or null when
// the source is not an item view or has no current item.
QObject* DefaultSelectedNodeObject(QObject* Source) {
    auto* Tree = qobject_cast<QAbstractItemView*>(Source);
    if (!Tree || !Tree->currentIndex().isValid()) {
        return nullptr;
    }
    return Tree->currentIndex().data(Qt::UserRole).value<QObject*>();
}

} // namespace

// Draws each icon at 22 by 22 on a transparent background: 0 and 1 are a magnifier with a plus or
// a minus, 2 to 5 are arrows, and any other index is the floppy disk.
QIcon TmapFrame::ActionImage(int Index) {
    QPixmap Pm(22, 22);
    Pm.fill(Qt::transparent);
    QPainter P(&Pm);
    P.setRenderHint(QPainter::Antialiasing);
    const QColor Ink(0, 0, 128);
    P.setPen(QPen(Ink, 2));
    if (Index == 0 || Index == 1) {
        // Magnifier with a plus or a minus.
        P.drawEllipse(QRectF(2, 2, 13, 13));
        P.setPen(QPen(Ink, 3, Qt::SolidLine, Qt::RoundCap));
        P.drawLine(QPointF(14, 14), QPointF(20, 20));
        P.setPen(QPen(Ink, 2));
        P.drawLine(QPointF(5.5, 8.5), QPointF(11.5, 8.5));
        if (Index == 0) {
            P.drawLine(QPointF(8.5, 5.5), QPointF(8.5, 11.5));
        }
    } else if (Index >= 2 && Index <= 5) {
        // An arrow pointing left, up, down or right.
        QPainterPath Arrow;
        Arrow.moveTo(3, 11);
        Arrow.lineTo(11, 3);
        Arrow.lineTo(11, 8);
        Arrow.lineTo(19, 8);
        Arrow.lineTo(19, 14);
        Arrow.lineTo(11, 14);
        Arrow.lineTo(11, 19);
        Arrow.closeSubpath();
        // The path points left and is turned about the centre (11, 11), clockwise on screen: index
        // 2 turns 0° (left), 3 turns 90° (up), 4 turns 270° (down) and 5 turns 180° (right).
        const int Angle[] = {0, 90, 270, 180};
        P.translate(11, 11);
        P.rotate(Angle[Index - 2]);
        P.translate(-11, -11);
        P.setPen(Qt::NoPen);
        P.setBrush(Ink);
        P.drawPath(Arrow);
    } else {
        // A floppy disk.
        P.setPen(Qt::NoPen);
        P.setBrush(Ink);
        P.drawRect(QRectF(3, 3, 16, 16));
        P.setBrush(Qt::white);
        P.drawRect(QRectF(6, 4, 10, 6));
        P.drawRect(QRectF(6, 13, 10, 5));
    }
    P.end();
    return QIcon(Pm);
}

TmapFrame::TmapFrame(QWidget* AOwner, TMapFrameProfile Profile)
    : QFrame(AOwner), FProfile(std::move(Profile)) {
    setObjectName(QStringLiteral("mapFrame"));
    resize(DesignWidth, DesignHeight);
    // Used by the drag handlers; it can be replaced after construction.
    SelectedNodeObject = DefaultSelectedNodeObject;

    auto* Main = new QVBoxLayout(this);
    Main->setContentsMargins(0, 0, 0, 0);
    Main->setSpacing(0);

    FMapPath = new QFrame(this);
    FMapPath->setObjectName(QStringLiteral("pnMapPath"));
    FMapPath->setFixedHeight(32);
    FMapPath->setFont(PanelFont());
    FPathLayout = new QHBoxLayout(FMapPath);
    FPathLayout->setContentsMargins(5, 5, 5, 5);
    FPathLayout->setSpacing(0);
    // The stretch comes after every label, since each label is inserted at index 0, so the names
    // pack to the left.
    FPathLayout->addStretch(1);

    FMapStatus = new QFrame(this);
    FMapStatus->setObjectName(QStringLiteral("pnMapStatus"));
    FMapStatus->setFixedHeight(32);
    FMapStatus->setFont(PanelFont());
    FMapStatus->setContentsMargins(2, 2, 2, 2);

    FMapImage = new TMapImage(this);
    FMapImage->setObjectName(QStringLiteral("MapImage"));
    FMapImage->OnZoneChanged = [this](TZoneItem* Zone) { ZoneChanged(Zone); };
    // The drag state is ignored: entering, moving and leaving all ask the same question.
    FMapImage->OnDragOver = [this](TMapImage* Sender, QObject* Source, int X, int Y, TMapImage::TDragState) {
        return trvObjectsDragOver(Sender, Source, X, Y);
    };
    FMapImage->OnDragDrop = [this](TMapImage* Sender, QObject* Source, int X, int Y) {
        trvObjectsDragDrop(Sender, Source, X, Y);
    };

    Main->addWidget(FMapPath);
    Main->addWidget(FMapImage, 1);
    Main->addWidget(FMapStatus);

    // The second argument picks the icon from ActionImage, so 2 to 5 must stay in the order left,
    // up, down, right.
    FMapInAction = MakeAction(QStringLiteral("acMapIn"), 0, [this] { FMapImage->MapIn(); });
    FMapOutAction = MakeAction(QStringLiteral("acMapOut"), 1, [this] { FMapImage->MapOut(); });
    FMoveLeftAction = MakeAction(QStringLiteral("acMoveLeft"), 2, [this] { FMapImage->MoveLeft(); });
    FMoveTopAction = MakeAction(QStringLiteral("acMoveTop"), 3, [this] { FMapImage->MoveTop(); });
    FMoveDownAction = MakeAction(QStringLiteral("acMoveDown"), 4, [this] { FMapImage->MoveBottom(); });
    FMoveRightAction = MakeAction(QStringLiteral("acMoveRight"), 5, [this] { FMapImage->MoveRight(); });

    // DesignX is the button's x in a frame DesignWidth wide. Zoom-in at 469 and zoom-out at 497
    // lie 28 apart, leaving a 4-pixel gap between the 24-pixel buttons; the save button sits one
    // more step to the left.
    MakeButton(FMapPath, QStringLiteral("SpeedButton2"), FMapInAction, 469);
    MakeButton(FMapPath, QStringLiteral("SpeedButton1"), FMapOutAction, 497);
    MakeButton(FMapStatus, QStringLiteral("SpeedButton5"), FMoveLeftAction, 414);
    MakeButton(FMapStatus, QStringLiteral("SpeedButton6"), FMoveTopAction, 442);
    MakeButton(FMapStatus, QStringLiteral("SpeedButton4"), FMoveDownAction, 469);
    MakeButton(FMapStatus, QStringLiteral("SpeedButton3"), FMoveRightAction, 497);

    if (FProfile.SaveSchema) {
        FSaveAction = MakeAction(QStringLiteral("acSave"), 6, [this] {
            // FProfile.SaveSchema is read again on each trigger rather than captured.
            if (FProfile.SaveSchema) {
                FProfile.SaveSchema();
            }
        });
        MakeButton(FMapPath, QStringLiteral("SpeedButtonSave"), FSaveAction, 469 - 28);
        // Actions are brought up to date while the program idles, as often as a user notices.
        FUpdateTimer = new QTimer(this);
        FUpdateTimer->setInterval(250);
        connect(FUpdateTimer, &QTimer::timeout, this, &TmapFrame::UpdateActions);
        FUpdateTimer->start();
    }
    // Resizes of either panel re-anchor its buttons through eventFilter.
    FMapPath->installEventFilter(this);
    FMapStatus->installEventFilter(this);
    // Lay the frame out now: a zone that takes the view before the window is shown fits its
    // picture into the view's real size, not into an unplaced widget.
    Main->activate();
    // Without a save action no timer runs, so this call sets the actions' state.
    UpdateActions();
}

TmapFrame::~TmapFrame() {
    // The view goes first; pending switches die with their timers.
    for (auto It = FSwitchTimers.begin(); It != FSwitchTimers.end(); ++It) {
        // A stopped timer cannot start a switch once the view is gone.
        It.key()->stop();
    }
    FSwitchTimers.clear();
    // The view is deleted here and FMapImage is cleared, so the action handlers, which check
    // FMapImage, do nothing during the rest of the teardown.
    delete FMapImage;
    FMapImage = nullptr;
}

QAction* TmapFrame::MakeAction(const QString& Name, int Image, std::function<void()> Execute) {
    auto* A = new QAction(ActionImage(Image), QString(), this);
    A->setObjectName(Name);
    // Execute runs only while the frame still has its view.
    connect(A, &QAction::triggered, this, [this, Execute = std::move(Execute)] {
        if (FMapImage) {
            Execute();
        }
    });
    return A;
}

QToolButton* TmapFrame::MakeButton(QFrame* Panel, const QString& Name, QAction* Action, int DesignX) {
    auto* B = new QToolButton(Panel);
    B->setObjectName(Name);
    B->setDefaultAction(Action);
    B->setAutoRaise(true);
    B->setFixedSize(24, 24);
    B->setIconSize(QSize(22, 22));
    // With no focus, a click on a button leaves the keyboard focus where it was.
    B->setFocusPolicy(Qt::NoFocus);
    // Anchored to the top and right edges of the panel.
    FButtonRightOffsets.insert(B, DesignWidth - DesignX);
    // The distance from the panel's right edge stays fixed as the panel resizes; y = 4 centres a
    // 24-pixel button in the 32-pixel panel.
    B->move(Panel->width() - (DesignWidth - DesignX), 4);
    return B;
}

void TmapFrame::PlaceButtons(QFrame* Panel) {
    for (auto It = FButtonRightOffsets.cbegin(); It != FButtonRightOffsets.cend(); ++It) {
        if (It.key()->parentWidget() == Panel) {
            It.key()->move(Panel->width() - It.value(), 4);
            // The buttons stay above any path labels that the layout places under them.
            It.key()->raise();
        }
    }
}

bool TmapFrame::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::Resize && (Watched == FMapPath || Watched == FMapStatus)) {
        PlaceButtons(static_cast<QFrame*>(Watched));
    }
    return QFrame::eventFilter(Watched, Event);
}

void TmapFrame::UpdateActions() {
    const bool HasView = FMapImage != nullptr;
    for (QAction* A :
         {FMapInAction, FMapOutAction, FMoveLeftAction, FMoveTopAction, FMoveDownAction, FMoveRightAction}) {
        A->setEnabled(HasView);
    }
    if (FSaveAction) {
        // Enabled only when a NeedSave check is set and it returns true.
        FSaveAction->setEnabled(FProfile.NeedSave && FProfile.NeedSave());
    }
}

// --- path panel ------------------------------------------------------------------------------

QLabel* TmapFrame::AddPathLabel(const QString& Text, const QColor& Color, bool Bold, bool Underline,
                                TZoneItem* Zone) {
    auto* L = new TPathLabel(Text, FMapPath);
    QFont F = FMapPath->font();
    F.setBold(Bold);
    F.setUnderline(Underline);
    L->setFont(F);
    QPalette Pal = L->palette();
    Pal.setColor(QPalette::WindowText, Color);
    L->setPalette(Pal);
    // Only outer zones get a zone, a pointing cursor and a click handler.
    if (Zone) {
        L->Zone = Zone;
        L->setCursor(Qt::PointingHandCursor);
        L->OnClick = [this](TPathLabel* Sender) { PathLabelClick(Sender); };
    }
    // Each label added stands leftmost.
    FPathLayout->insertWidget(0, L);
    L->show();
    return L;
}

// For a zone C inside B inside A, the labels are added as C, " -> ", B, " -> ", A, each leftmost,
// so the panel reads "A -> B -> C" with A and B underlined and clickable.
void TmapFrame::ZoneChanged(TZoneItem* Zone) {
    // Labels of the path before last go now; those of the last path are hidden (one of them may
    // be the label whose click led here).
    for (QLabel* L : FMapPath->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        // Labels are removed in two steps: hidden on one change and deleted on the next.
        if (L->isHidden()) {
            delete L;
        } else {
            L->hide();
        }
    }
    // A null zone leaves the path empty.
    if (!Zone) {
        return;
    }
    AddPathLabel(Zone->ItemName(), clBlue, true, false, nullptr);
    for (TZoneItem* Outer = Zone->ParentZone(); Outer; Outer = Outer->ParentZone()) {
        AddPathLabel(QStringLiteral(" -> "), clNavy, false, false, nullptr);
        AddPathLabel(Outer->ItemName(), clNavy, true, true, Outer);
    }
}

// Returns the visible labels from left to right; hidden labels waiting for deletion are left out.
QList<QLabel*> TmapFrame::PathLabels() const {
    QList<QLabel*> Result;
    for (int I = 0; I < FPathLayout->count(); ++I) {
        auto* L = qobject_cast<QLabel*>(FPathLayout->itemAt(I)->widget());
        if (L && !L->isHidden()) {
            Result << L;
        }
    }
    return Result;
}

void TmapFrame::PathLabelClick(QObject* Sender) {
    // Sender may be any object; a label without a zone, or whose zone is gone, does nothing.
    auto* L = dynamic_cast<TPathLabel*>(Sender);
    if (L && L->Zone) {
        switchMap(L->Zone);
    }
}

// --- delayed switch --------------------------------------------------------------------------

void TmapFrame::switchMap(TZoneItem* Zone) {
    if (!Zone) {
        return;
    }
    // Each request gets its own timer, so several clicks within the delay queue several switches,
    // which run as their timers fire.
    auto* T = new QTimer(this);
    T->setInterval(SwitchDelayMs);
    FSwitchTimers.insert(T, Zone);
    connect(T, &QTimer::timeout, this, [this, T] { SwitchMapTimer(T); });
    T->start();
}

void TmapFrame::SwitchMapTimer(QObject* Sender) {
    auto* T = qobject_cast<QTimer*>(Sender);
    if (!T) {
        return;
    }
    // The timer repeats on its own, so it is stopped on its first timeout.
    T->stop();
    // A zone freed meanwhile (the scheme was closed) leaves nothing to switch to.
    const QPointer<TZoneItem> Zone = FSwitchTimers.take(T);
    if (Zone && FMapImage) {
        // A zone already shown in a view elsewhere raises that window and does not take this view.
        if (TMapViewHost* Own = Zone->MapImage()) {
            Own->BringParentWindowToFront();
        } else {
            // The current owner gives the view up first, so the view has a single owning zone.
            TZoneItem* Owner = FMapImage->OwnerZone();
            if (Owner && Owner != Zone) {
                Owner->SetMapImage(nullptr);
            }
            Zone->SetMapImage(FMapImage);
        }
        FMapImage->Invalidate();
    }
    // Deleted later because this code runs inside the timer's own timeout signal.
    T->deleteLater();
}

// --- drag and drop ---------------------------------------------------------------------------

bool TmapFrame::trvObjectsDragOver(QObject*, QObject* Source, int, int) {
    // A drag is refused when the frame has no view or no lookup for the carried object.
    if (!FMapImage || !SelectedNodeObject) {
        return false;
    }
    QObject* Carried = SelectedNodeObject(Source);
    return qobject_cast<TServeItem*>(Carried) != nullptr;
}

void TmapFrame::trvObjectsDragDrop(QObject*, QObject* Source, int, int) {
    // The workstation's trees start no drags; the selected node is looked at and nothing changes.
    if (SelectedNodeObject) {
        SelectedNodeObject(Source);
    }
}
