// The map view widget on the offscreen platform: dragging, wheel, buttons, fitting, rendering of
// the picture and its layers, and the routing of mouse events to layers.
#include "TMapImage.h"

#include <QApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Builds a mouse event at a viewport-local position with the matching global one and delivers it
// synchronously to the viewport, where the view takes its mouse input. Its effects are visible
// when this returns.
void SendMouse(TMapImage& View, QEvent::Type Type, QPoint Pos, Qt::MouseButton Button,
               Qt::MouseButtons Buttons, Qt::KeyboardModifiers Mods = Qt::NoModifier) {
    QWidget* Target = View.viewport();
    QMouseEvent E(Type, QPointF(Pos), Target->mapToGlobal(QPointF(Pos)), Button, Buttons, Mods);
    QApplication::sendEvent(Target, &E);
}

// A press names its button both as the cause and as held.
void Press(TMapImage& View, QPoint Pos, Qt::MouseButton Button = Qt::LeftButton) {
    SendMouse(View, QEvent::MouseButtonPress, Pos, Button, Button);
}

// The held buttons decide whether a move drags; the default is none.
void Move(TMapImage& View, QPoint Pos, Qt::MouseButtons Buttons = Qt::NoButton) {
    SendMouse(View, QEvent::MouseMove, Pos, Qt::NoButton, Buttons);
}

// After a release, no button is held.
void Release(TMapImage& View, QPoint Pos, Qt::MouseButton Button = Qt::LeftButton) {
    SendMouse(View, QEvent::MouseButtonRelease, Pos, Button, Qt::NoButton);
}

bool Wheel(TMapImage& View, int Delta) {
    QWidget* Target = View.viewport();
    // A purely vertical angle delta with no pixel delta.
    QWheelEvent E(QPointF(10, 10), Target->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, Delta),
                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // Events start out accepted, so acceptance is cleared first and the result shows whether the
    // view took the event.
    E.setAccepted(false);
    QApplication::sendEvent(Target, &E);
    return E.isAccepted();
}

QImage TwoColourPicture() {
    // 100 x 50: left half red, right half blue.
    QImage P(100, 50, QImage::Format_ARGB32);
    P.fill(Qt::red);
    QPainter Pt(&P);
    Pt.fillRect(50, 0, 50, 50, Qt::blue);
    return P;
}

// The widget is 800 x 600 and shown, so its viewport is 800 x 600 too. PixelAt grabs a fresh
// rendering on each call.
struct MapImage : ::testing::Test {
    MapImage() {
        View.resize(800, 600);
        View.show();
    }
    QColor PixelAt(int X, int Y) { return View.viewport()->grab().toImage().pixelColor(X, Y); }
    TMapImage View{nullptr};
};

// Compares RGB only, each channel within Tol; alpha is ignored.
bool Near(const QColor& C, int R, int G, int B, int Tol = 2) {
    return std::abs(C.red() - R) <= Tol && std::abs(C.green() - G) <= Tol && std::abs(C.blue() - B) <= Tol;
}

} // namespace

TEST_F(MapImage, StartsIdleAtScaleOneWithoutOwnerZone) {
    EXPECT_EQ(View.DesignState(), dsNone);
    EXPECT_FALSE(View.IsDragging());
    EXPECT_EQ(View.Scale(), 1.0);
    EXPECT_EQ(View.OwnerZone(), nullptr);
    EXPECT_EQ(View.viewport()->size(), QSize(800, 600));
}

TEST_F(MapImage, LeftDragMovesThePictureWithTheMouseUntilReleaseOrLeave) {
    // Moving without a button does nothing.
    Move(View, QPoint(100, 100));
    Move(View, QPoint(150, 130));
    EXPECT_EQ(View.Offset(), QPointF(0, 0));

    Press(View, QPoint(100, 100));
    EXPECT_TRUE(View.IsDragging());
    EXPECT_EQ(View.viewport()->cursor().shape(), Qt::PointingHandCursor);
    Move(View, QPoint(130, 90), Qt::LeftButton);
    // The offset follows the mouse: (130, 90) - (100, 100) = (30, -10), then a further (10, 5).
    EXPECT_EQ(View.Offset(), QPointF(30, -10));
    Move(View, QPoint(140, 95), Qt::LeftButton);
    EXPECT_EQ(View.Offset(), QPointF(40, -5));
    EXPECT_EQ(View.ActionX(), 140);
    EXPECT_EQ(View.ActionY(), 95);
    Release(View, QPoint(140, 95));
    EXPECT_FALSE(View.IsDragging());
    EXPECT_EQ(View.viewport()->cursor().shape(), Qt::ArrowCursor);
    Move(View, QPoint(200, 200));
    EXPECT_EQ(View.Offset(), QPointF(40, -5));

    // Leaving the control ends a drag as well.
    Press(View, QPoint(10, 10));
    QEvent Leave(QEvent::Leave);
    QApplication::sendEvent(View.viewport(), &Leave);
    EXPECT_FALSE(View.IsDragging());
    // The button is still held, but the drag ended on leave and a move does not start a new one.
    Move(View, QPoint(20, 20), Qt::LeftButton);
    EXPECT_EQ(View.Offset(), QPointF(40, -5));
}

TEST_F(MapImage, RightButtonRecordsThePositionWithoutDragging) {
    Press(View, QPoint(321, 123), Qt::RightButton);
    EXPECT_FALSE(View.IsDragging());
    EXPECT_EQ(View.ActionX(), 321);
    EXPECT_EQ(View.ActionY(), 123);
    // A right-button move leaves the picture in place.
    Move(View, QPoint(300, 100), Qt::RightButton);
    EXPECT_EQ(View.Offset(), QPointF(0, 0));
}

TEST_F(MapImage, DoubleClickIsAnOrdinaryMouseDown) {
    int Downs = 0;
    View.OnMouseDown = [&](TMapImage*, Qt::MouseButton, Qt::KeyboardModifiers, int, int, TMapLayer*) {
        ++Downs;
    };
    // The double click counts as one down and, with the left button, starts a drag just as a press
    // does.
    SendMouse(View, QEvent::MouseButtonDblClick, QPoint(5, 6), Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(Downs, 1);
    EXPECT_TRUE(View.IsDragging());
    EXPECT_EQ(View.ActionX(), 5);
}

TEST_F(MapImage, EveryWheelMessageIsOneZoomStep) {
    EXPECT_TRUE(Wheel(View, 120));
    // Only the sign of the delta sets the direction. 120 and 240 each zoom out one 1.1 step, -1
    // zooms in one step, and 0 is refused.
    EXPECT_NEAR(View.Scale(), 1 / 1.1, 1e-12);
    EXPECT_TRUE(Wheel(View, 240));
    EXPECT_NEAR(View.Scale(), 1 / (1.1 * 1.1), 1e-12);
    EXPECT_TRUE(Wheel(View, -1));
    EXPECT_NEAR(View.Scale(), 1 / 1.1, 1e-12);
    EXPECT_FALSE(Wheel(View, 0));
    EXPECT_NEAR(View.Scale(), 1 / 1.1, 1e-12);
}

TEST_F(MapImage, ZoomButtonsAndPanningButtons) {
    for (int I = 0; I < 10; ++I) {
        View.MapIn();
    }
    // 1.1^10 = 2.5937424601, and ten MapOut calls return to 1.
    EXPECT_NEAR(View.Scale(), 2.5937424601, 1e-9);
    for (int I = 0; I < 10; ++I) {
        View.MapOut();
    }
    EXPECT_NEAR(View.Scale(), 1.0, 1e-12);

    // 850 / 100 = 8.5 -> 8 and 150 / 100 = 1.5 -> 2 (halves to even).
    View.resize(850, 150);
    // The pan step is a rounded hundredth of the viewport's width or height. MoveLeft and MoveTop
    // move the offset positive, and MoveRight and MoveBottom move it negative.
    const QPointF Start = View.Offset();
    View.MoveLeft();
    EXPECT_EQ(View.Offset() - Start, QPointF(8, 0));
    View.MoveRight();
    View.MoveRight();
    EXPECT_EQ(View.Offset() - Start, QPointF(-8, 0));
    View.MoveTop();
    EXPECT_EQ(View.Offset() - Start, QPointF(-8, 2));
    View.MoveBottom();
    View.MoveBottom();
    EXPECT_EQ(View.Offset() - Start, QPointF(-8, -2));
}

TEST_F(MapImage, FocusRectFitsTheWidePictureAndCentresIt) {
    // 999 + 3 = 1002 wide, and 1002 - 800 = 202 outruns 502 - 600 < 0. So the width decides and
    // the scale is 800 / 1002.
    View.FocusRect(0, 0, 999, 499);
    EXPECT_NEAR(View.Scale(), 1.0 / (202.0 / 800 + 1), 1e-12);
    EXPECT_NEAR(View.Scale(), 0.798, 1e-3);
    EXPECT_EQ(View.ViewMath().Scale(), View.Scale());
    // The rect's centre point (499, 249) lands on the viewport centre.
    const QPointF Centre = View.ViewMath().PictureToControl(QPointF(499, 249));
    EXPECT_NEAR(Centre.x(), 400, 1e-9);
    EXPECT_NEAR(Centre.y(), 300, 1e-9);

    // A scale set from outside (a zone taking the view sets 1) is the view's scale.
    View.SetScale(1);
    EXPECT_EQ(View.ViewMath().Scale(), 1.0);
}

TEST_F(MapImage, DrawsThePictureScaledAndScrolledOnItsBackground) {
    View.SetPicture(TwoColourPicture());
    View.SetBackgroundColor(Qt::green);
    View.SetScale(2);
    View.ScrollBy(-10, -20);
    // At scale 2 the 100 x 50 picture covers 200 x 100, and scrolling by (-10, -20) puts its
    // corner at (10, 20).
    EXPECT_EQ(View.BitmapRect(), QRect(10, 20, 200, 100));
    // View x 60 is picture x (60 - 10) / 2 = 25, which is red, and x 160 is 75, which is blue. (5,
    // 5) and (215, 60) fall outside and show the background.
    EXPECT_TRUE(Near(PixelAt(60, 40), 255, 0, 0));
    EXPECT_TRUE(Near(PixelAt(160, 40), 0, 0, 255));
    EXPECT_TRUE(Near(PixelAt(5, 5), 0, 255, 0));
    EXPECT_TRUE(Near(PixelAt(215, 60), 0, 255, 0));
    // (110, 70) is picture point (50, 25), which is 50 % of 100 and 50 % of 50, so the grid is in
    // percent of the picture.
    EXPECT_EQ(View.MousePosToGrid(110, 70), QPoint(50, 50));
}

TEST_F(MapImage, DrawsLayersByTheirDrawModeInStackOrder) {
    View.SetPicture(TwoColourPicture());
    View.SetBackgroundColor(Qt::black);

    // Opaque: the alpha of the bitmap is ignored.
    TMapLayer* Opaque = View.AddLayer();
    // Alpha is 0 everywhere, yet the layer is drawn as solid green.
    QImage Green(10, 10, QImage::Format_ARGB32);
    Green.fill(qRgba(0, 255, 0, 0));
    Opaque->SetBitmap(Green);
    Opaque->SetLocation(QRectF(0, 0, 10, 10));

    // Blend: white at master alpha 68 over red.
    TMapLayer* Blend = View.AddLayer();
    QImage White(10, 10, QImage::Format_ARGB32);
    White.fill(Qt::white);
    Blend->SetBitmap(White);
    Blend->SetDrawMode(TLayerDrawMode::Blend, 68);
    Blend->SetLocation(QRectF(20, 0, 10, 10));

    // Transparent: the colour key (black) is left out, the rest drawn opaque; the 4 x 4 bitmap
    // is stretched over 20 x 20 picture pixels.
    TMapLayer* Keyed = View.AddLayer();
    QImage Framed(4, 4, QImage::Format_ARGB32);
    Framed.fill(Qt::black);
    Framed.setPixel(1, 1, qRgb(255, 255, 0));
    Framed.setPixel(2, 1, qRgb(255, 255, 0));
    Framed.setPixel(1, 2, qRgb(255, 255, 0));
    Framed.setPixel(2, 2, qRgb(255, 255, 0));
    Framed.setPixel(0, 3, qRgba(0, 0, 0, 0)); // black of another alpha: not the key, drawn opaque
    Keyed->SetBitmap(Framed);
    Keyed->SetDrawMode(TLayerDrawMode::Transparent, 255, qRgb(0, 0, 0));
    Keyed->SetLocation(QRectF(60, 0, 20, 20));

    EXPECT_TRUE(Near(PixelAt(5, 5), 0, 255, 0));
    // White at 68 over red gives 0 + 255 * 68 / 255 = 68 in green and blue.
    EXPECT_TRUE(Near(PixelAt(25, 5), 255, 68, 68));
    // The 4 x 4 bitmap spread over 20 x 20 makes each bitmap pixel a 5 x 5 block: (62, 2) is
    // bitmap (0, 0), (70, 10) is (2, 2) and (62, 17) is (0, 3).
    EXPECT_TRUE(Near(PixelAt(62, 2), 0, 0, 255));    // key: the blue picture shows
    EXPECT_TRUE(Near(PixelAt(70, 10), 255, 255, 0)); // inner pixels, stretched
    EXPECT_TRUE(Near(PixelAt(62, 17), 0, 0, 0));

    // Stack order: the layer added last is on top until another is brought to the front.
    Blend->SetLocation(QRectF(0, 0, 10, 10));
    // Blend was added after Opaque, so white at 68 tints the green to 68, 255, 68.
    EXPECT_TRUE(Near(PixelAt(5, 5), 68, 255, 68));
    Opaque->BringToFront();
    EXPECT_TRUE(Near(PixelAt(5, 5), 0, 255, 0));
    Opaque->SetVisible(false);
    // With Opaque hidden, the blend lies over the red picture again.
    EXPECT_TRUE(Near(PixelAt(5, 5), 255, 68, 68));

    // Layers follow the view's scale and offset.
    View.SetScale(2);
    View.ScrollBy(-100, 0);
    // Picture x 60..80 doubles to 120..160 and shifts 100 right to 220..260; y 0..20 becomes
    // 0..40.
    EXPECT_EQ(View.LayerScreenRect(Keyed), QRect(220, 0, 40, 40));
    // (240, 20) is bitmap pixel (2, 2), the yellow centre.
    EXPECT_TRUE(Near(PixelAt(240, 20), 255, 255, 0));

    View.ClearLayers();
    // With no layers left, view x 240 is picture x (240 - 100) / 2 = 70, which is blue.
    EXPECT_TRUE(Near(PixelAt(240, 20), 0, 0, 255));
}

TEST_F(MapImage, LayerScreenRectRoundsHalvesToEven) {
    TMapLayer* L = View.AddLayer();
    L->SetLocation(QRectF(QPointF(1.25, 0.75), QPointF(3.25, 5.25)));
    // QRect's bottom-right is inclusive, so the rounded 6 and 10 become 5 and 9.
    View.SetScale(2);
    // 2.5 -> 2, 1.5 -> 2, 6.5 -> 6, 10.5 -> 10.
    EXPECT_EQ(View.LayerScreenRect(L), QRect(QPoint(2, 2), QPoint(5, 9)));
}

// However far the view is zoomed into a layer, the layer under the mouse takes the mouse.
TEST_F(MapImage, ALayerIsHitAtAnyZoom) {
    TMapLayer* L = View.AddLayer();
    L->SetLocation(QRectF(0, 0, 100, 100));
    View.FocusRect(40, 40, 60, 60);
    // 300 steps multiply the fitted scale by 1.1^300, about 2.6e12. The viewport centre must still
    // resolve to the layer through LayerAt, through its screen rect and through a real press.
    for (int I = 0; I < 300; ++I) {
        View.MapIn();
    }
    EXPECT_EQ(View.LayerAt(400, 300), L);
    const QRect R = View.LayerScreenRect(L);
    EXPECT_TRUE(R.contains(QPoint(400, 300)));
    Press(View, QPoint(400, 300), Qt::RightButton);
    EXPECT_EQ(View.MouseListener(), L);
    Release(View, QPoint(400, 300), Qt::RightButton);
}

TEST_F(MapImage, MouseGoesToTheTopmostVisibleLayerWhichKeepsItUntilRelease) {
    TMapLayer* Bottom = View.AddLayer();
    Bottom->SetLocation(QRectF(0, 0, 100, 100));
    TMapLayer* Top = View.AddLayer();
    Top->SetLocation(QRectF(50, 50, 100, 100));
    TMapLayer* Hidden = View.AddLayer();
    Hidden->SetLocation(QRectF(0, 0, 200, 200));
    // Hidden covers everything but is invisible, so it never takes the mouse and never logs.
    Hidden->SetVisible(false);

    QStringList Log;
    auto Track = [&Log](const QString& Name, TMapLayer* L) {
        L->OnMouseDown = [&Log, Name](TMapLayer*, Qt::MouseButton B, int X, int Y) {
            Log << QString("%1 down %2 %3,%4").arg(Name).arg(B == Qt::RightButton ? "R" : "L").arg(X).arg(Y);
        };
        L->OnMouseMove = [&Log, Name](TMapLayer*, int X, int Y) {
            Log << QString("%1 move %2,%3").arg(Name).arg(X).arg(Y);
        };
    };
    Track("bottom", Bottom);
    Track("top", Top);
    Track("hidden", Hidden);
    TMapLayer* SeenByView = nullptr;
    View.OnMouseDown = [&](TMapImage* Sender, Qt::MouseButton, Qt::KeyboardModifiers, int, int,
                           TMapLayer* L) {
        EXPECT_EQ(Sender, &View);
        SeenByView = L;
    };

    Press(View, QPoint(60, 60), Qt::RightButton);
    // Top was added after Bottom and both hold (60, 60), so Top wins.
    EXPECT_EQ(View.MouseListener(), Top);
    EXPECT_EQ(SeenByView, Top);
    // The listener gets the moves even outside its place.
    Move(View, QPoint(10, 10), Qt::RightButton);
    // The listener is dropped on release.
    Release(View, QPoint(10, 10), Qt::RightButton);
    EXPECT_EQ(View.MouseListener(), nullptr);
    // With no button held, a move goes to the layer under the mouse, which here is only Bottom.
    Move(View, QPoint(20, 20));
    // (400, 400) lies outside every layer, so the view sees no layer and nobody listens.
    Press(View, QPoint(400, 400));
    EXPECT_EQ(SeenByView, nullptr);
    EXPECT_EQ(View.MouseListener(), nullptr);

    EXPECT_EQ(Log, QStringList({"top down R 60,60", "top move 10,10", "bottom move 20,20"}));
}

TEST_F(MapImage, AHandlerMayClearTheLayersDuringAMouseDown) {
    TMapLayer* L = View.AddLayer();
    L->SetLocation(QRectF(0, 0, 50, 50));
    // The handler frees every layer, including the one being called.
    L->OnMouseDown = [this](TMapLayer*, Qt::MouseButton, int, int) { View.ClearLayers(); };
    QPointer<TMapLayer> Watch(L);
    bool ViewSawNoLayer = false;
    View.OnMouseDown = [&](TMapImage*, Qt::MouseButton, Qt::KeyboardModifiers, int, int, TMapLayer* Layer) {
        ViewSawNoLayer = Layer == nullptr;
    };
    // The layer's handler runs before the view's, so the view is handed no layer, and the
    // following move and release find no listener.
    Press(View, QPoint(10, 10));
    EXPECT_TRUE(Watch.isNull());
    EXPECT_TRUE(ViewSawNoLayer);
    Move(View, QPoint(12, 12), Qt::LeftButton);
    Release(View, QPoint(12, 12));
    EXPECT_EQ(View.MouseListener(), nullptr);
}

TEST_F(MapImage, DragOverAndDropReachTheHandlers) {
    QMimeData Data;
    QDragEnterEvent Enter(QPoint(30, 40), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(View.viewport(), &Enter);
    // With no OnDragOver set, the enter is refused.
    EXPECT_FALSE(Enter.isAccepted()); // no handler: refused

    QList<TMapImage::TDragState> States;
    bool Accept = true;
    // The handler's return value is the acceptance, and both the enter and the move pass (30, 40).
    View.OnDragOver = [&](TMapImage*, QObject*, int X, int Y, TMapImage::TDragState S) {
        EXPECT_EQ(QPoint(X, Y), QPoint(30, 40));
        States << S;
        return Accept;
    };
    QPoint Dropped;
    View.OnDragDrop = [&](TMapImage*, QObject*, int X, int Y) { Dropped = QPoint(X, Y); };

    QDragEnterEvent Enter2(QPoint(30, 40), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(View.viewport(), &Enter2);
    EXPECT_TRUE(Enter2.isAccepted());
    Accept = false;
    QDragMoveEvent Over(QPoint(30, 40), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(View.viewport(), &Over);
    EXPECT_FALSE(Over.isAccepted());
    // The drop reaches OnDragDrop even though the last move was refused. It does not call
    // OnDragOver, so States holds just Enter and Move.
    QDropEvent Drop(QPointF(31, 41), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(View.viewport(), &Drop);
    EXPECT_EQ(Dropped, QPoint(31, 41));
    EXPECT_EQ(States,
              QList<TMapImage::TDragState>({TMapImage::TDragState::Enter, TMapImage::TDragState::Move}));
}

TEST_F(MapImage, AlarmItemsAreFittedTogether) {
    // Left and right cut, top and bottom rounded up: (10, 21, 300, 101).
    View.AlarmStateItemChanged({QRectF(QPointF(10.7, 20.2), QPointF(50.9, 60.1)),
                                QRectF(QPointF(200.2, 40.5), QPointF(300.9, 100.4))});
    // Widened to 9..301 x 20..102: both fit at scale 1, centre (155, 61).
    EXPECT_EQ(View.Scale(), 1.0);
    // (9 + 301) / 2 = 155 and (20 + 102) / 2 = 61, shown at the viewport centre (400, 300).
    EXPECT_EQ(View.ViewMath().ControlToPicture(QPointF(400, 300)), QPointF(155, 61));
    const QPointF Before = View.Offset();
    // An empty list leaves the view where it was.
    View.AlarmStateItemChanged({});
    EXPECT_EQ(View.Offset(), Before);
}

// Bringing layers to the front again and again, and adding layers afterwards, keeps the stack
// order: the layer last brought to the front or added is the one seen.
TEST_F(MapImage, StackOrderHoldsAcrossBringingToFrontAndAdding) {
    View.SetPicture(TwoColourPicture());
    // Adds a 10 x 10 layer of one colour over picture corner (0, 0); each new one lands on top.
    auto solid = [this](const QColor& Colour) {
        TMapLayer* L = View.AddLayer();
        QImage Fill(10, 10, QImage::Format_ARGB32);
        Fill.fill(Colour);
        L->SetBitmap(Fill);
        L->SetLocation(QRectF(0, 0, 10, 10));
        return L;
    };
    TMapLayer* Red = solid(Qt::red);
    TMapLayer* Green = solid(Qt::green);
    TMapLayer* Blue = solid(Qt::blue);
    EXPECT_TRUE(Near(PixelAt(5, 5), 0, 0, 255));
    // The repeated rounds check that the order survives being brought to the front many times.
    for (int Round = 0; Round < 3; ++Round) {
        Red->BringToFront();
        EXPECT_TRUE(Near(PixelAt(5, 5), 255, 0, 0));
        Green->BringToFront();
        EXPECT_TRUE(Near(PixelAt(5, 5), 0, 255, 0));
        Blue->BringToFront();
        EXPECT_TRUE(Near(PixelAt(5, 5), 0, 0, 255));
    }
    Green->BringToFront();
    // A layer added after a bring-to-front still goes above it.
    solid(Qt::yellow);
    EXPECT_TRUE(Near(PixelAt(5, 5), 255, 255, 0));
    Green->BringToFront();
    EXPECT_TRUE(Near(PixelAt(5, 5), 0, 255, 0));
}
