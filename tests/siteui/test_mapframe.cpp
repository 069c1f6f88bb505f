// The map frame on the offscreen platform with real zones: the path of zones, the delayed switch
// by clicking an outer zone, the buttons, the editor's save button and the drag-over rule.
#include "TItemDisplayLinks.h"
#include "TMapImage.h"
#include "TZoneItem.h"
#include "TestProgramFolder.h"
#include "TmapFrame.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Main zone "A" with sub-zones "B" (holding "C") and "D"; pictures only where given.
const char* kZones = R"(<root>
  <zone name="A" image="%1">
    <zones>
      <zone name="B" image="%2">
        <place><point X="10" Y="10"/><point X="40" Y="10"/><point X="40" Y="40"/><point X="10" Y="40"/></place>
        <zones><zone name="C"/></zones>
      </zone>
      <zone name="D"/>
    </zones>
    <sensors>
      <sensor name="S1"><place left="50" top="50" right="60" bottom="60"/></sensor>
    </sensors>
  </zone>
</root>)";

// Each test gets a shown frame at design size and, after Load, a zone tree from kZones. A owns the
// tree through the unique_ptr, while B, C and D are raw pointers to A's children and are valid
// only while A lives.
struct MapFrame : ::testing::Test {
    void Load(const QString& APicture = QString(), const QString& BPicture = QString()) {
        // The two arguments fill %1, A's image attribute, and %2, B's; C and D carry no image
        // attribute at all.
        const QByteArray Xml = QString::fromLatin1(kZones).arg(APicture, BPicture).toUtf8();
        // A failed ASSERT here returns from Load only, so the calling test keeps running with
        // unset zone pointers.
        ASSERT_TRUE(Doc.load_buffer(Xml.constData(), Xml.size()));
        // Ctx is filled before A is built, so A is handed &Ctx already holding the picture list
        // and the frame's own view as the main view.
        Ctx.Images = &Pictures;
        Ctx.MainMapImage = Frame.MapImage();
        A.reset(new TZoneItem(nullptr, Doc.child("root").child("zone"), &Ctx));
        // Children come in document order, so index 0 is B and index 1 is D.
        ASSERT_EQ(A->Zones().size(), 2);
        B = A->Zones()[0];
        D = A->Zones()[1];
        ASSERT_EQ(B->Zones().size(), 1);
        C = B->Zones()[0];
    }
    MapFrame() {
        // The design size gives the layout that the geometry checks here are written for, such as
        // the 524 x 337 view and the buttons at y = 4.
        Frame.resize(TmapFrame::DesignWidth, TmapFrame::DesignHeight);
        Frame.show();
    }
    ~MapFrame() override {
        // The site model goes before the view.
        A.reset();
    }
    // Zone names and separator labels alternate, so a path of n zones yields 2n - 1 texts; three
    // zones give five.
    QStringList PathTexts() const {
        QStringList T;
        for (QLabel* L : Frame.PathLabels()) {
            T << L->text();
        }
        return T;
    }
    // Runs the event loop until the frame has no delayed switch left or 5000 ms pass. A false
    // result means a switch never ran, so callers ASSERT on it.
    bool WaitForSwitches() {
        return QTest::qWaitFor([this] { return Frame.PendingSwitches() == 0; }, 5000);
    }

    // Pictures are saved through Folder.File, while kZones names them by file name only.
    TTestProgramFolder Folder;
    TmapFrame Frame{nullptr};
    pugi::xml_document Doc;
    TPictureList Pictures;
    TSiteContext Ctx;
    std::unique_ptr<TZoneItem> A;
    TZoneItem* B = nullptr;
    TZoneItem* C = nullptr;
    TZoneItem* D = nullptr;
};

} // namespace

TEST_F(MapFrame, PathReadsFromTheOutermostZoneToTheZoneOnView) {
    Load();
    // Handing C the frame's view makes C the zone on view, and the path is rebuilt from the
    // outermost zone down to C.
    C->SetMapImage(Frame.MapImage());
    EXPECT_EQ(PathTexts(), QStringList({"A", " -> ", "B", " -> ", "C"}));

    // Even indices are zones and odd ones are separators: 0 is A, 2 is B and 4 is C.
    const QList<QLabel*> L = Frame.PathLabels();
    // The zone on view: blue, bold, not clickable.
    EXPECT_EQ(L[4]->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    EXPECT_TRUE(L[4]->font().bold());
    EXPECT_FALSE(L[4]->font().underline());
    EXPECT_NE(L[4]->cursor().shape(), Qt::PointingHandCursor);
    // Separators: navy, regular.
    EXPECT_EQ(L[1]->palette().color(QPalette::WindowText), QColor(0, 0, 128));
    EXPECT_FALSE(L[1]->font().bold());
    // Outer zones: navy, bold, underlined, hand cursor.
    for (QLabel* Outer : {L[0], L[2]}) {
        EXPECT_EQ(Outer->palette().color(QPalette::WindowText), QColor(0, 0, 128));
        EXPECT_TRUE(Outer->font().bold());
        EXPECT_TRUE(Outer->font().underline());
        EXPECT_EQ(Outer->cursor().shape(), Qt::PointingHandCursor);
    }
    // Names are shown as they stand, never as markup.
    EXPECT_EQ(L[0]->textFormat(), Qt::PlainText);

    // The main zone on view: one label. No zone: an empty path.
    C->SetMapImage(nullptr);
    A->SetMapImage(Frame.MapImage());
    EXPECT_EQ(PathTexts(), QStringList({"A"}));
    // Telling the frame there is no zone at all leaves no path labels.
    Frame.ZoneChanged(nullptr);
    EXPECT_TRUE(PathTexts().isEmpty());
}

TEST_F(MapFrame, OnlyTheLastPathStaysBehindHidden) {
    Load();
    B->SetMapImage(Frame.MapImage());
    B->SetMapImage(nullptr);
    D->SetMapImage(Frame.MapImage());
    // B's labels, hidden when B gave the view up, are freed when D takes it.
    const QList<QLabel*> All = Frame.pnMapPath()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    // Had B's hidden labels survived, there would be six direct children: three for A -> B and
    // three for A -> D.
    EXPECT_EQ(All.size(), 3);
    EXPECT_EQ(PathTexts(), QStringList({"A", " -> ", "D"}));
}

TEST_F(MapFrame, ClickingAnOuterZoneSwitchesTheViewAfterTheDelay) {
    Load();
    B->SetMapImage(Frame.MapImage());
    QLabel* ALabel = Frame.PathLabels().first();
    // Clicking A's label while B is on view asks for a switch to A.
    QTest::mouseClick(ALabel, Qt::LeftButton);
    // Not at once: the switch waits for its timer.
    EXPECT_EQ(Frame.PendingSwitches(), 1);
    // Before the timer fires, B still owns the view.
    EXPECT_EQ(Frame.MapImage()->OwnerZone(), B);
    ASSERT_TRUE(WaitForSwitches());
    EXPECT_EQ(Frame.MapImage()->OwnerZone(), A.get());
    EXPECT_EQ(A->MapImage(), Frame.MapImage());
    EXPECT_EQ(B->MapImage(), nullptr);
    EXPECT_EQ(PathTexts(), QStringList({"A"}));
    EXPECT_EQ(Frame.PathLabels().first()->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    // The timer is gone once it fired.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Posted deferred deletions are flushed first, so a timer already scheduled for deletion is
    // really gone before the children are counted.
    EXPECT_TRUE(Frame.findChildren<QTimer*>(Qt::FindDirectChildrenOnly).isEmpty());
}

TEST_F(MapFrame, TwoQuickClicksSwitchTwiceInOrder) {
    Load();
    C->SetMapImage(Frame.MapImage());
    QList<TZoneItem*> Taken;
    for (TZoneItem* Z : {A.get(), B}) {
        // A call is recorded only if the sender holds a view afterwards, so Taken lists the zones
        // in the order they took the view.
        Z->OnMapChanged = [&Taken](TZoneItem* Sender) {
            if (Sender->MapImage()) {
                Taken << Sender;
            }
        };
    }
    // The labels are read once. Both clicks land before any switch runs, so index 2 is still B's
    // label on the second click.
    const QList<QLabel*> L = Frame.PathLabels();
    QTest::mouseClick(L[0], Qt::LeftButton); // A
    QTest::mouseClick(L[2], Qt::LeftButton); // B
    EXPECT_EQ(Frame.PendingSwitches(), 2);
    ASSERT_TRUE(WaitForSwitches());
    EXPECT_EQ(Taken, QList<TZoneItem*>({A.get(), B}));
    EXPECT_EQ(Frame.MapImage()->OwnerZone(), B);
    EXPECT_EQ(PathTexts(), QStringList({"A", " -> ", "B"}));
    // The callbacks refer to the local Taken, so they are cleared before the test returns and the
    // fixture frees A.
    A->OnMapChanged = nullptr;
    B->OnMapChanged = nullptr;
}

TEST_F(MapFrame, ASwitchToAZoneFreedMeanwhileDoesNothing) {
    Load();
    B->SetMapImage(Frame.MapImage());
    Frame.switchMap(D);
    Frame.switchMap(nullptr); // no zone: no timer
    EXPECT_EQ(Frame.PendingSwitches(), 1);
    // D is freed while its switch waits, and when the timer fires the view must stay with B. D
    // must not be used after this line.
    delete D;
    ASSERT_TRUE(WaitForSwitches());
    EXPECT_EQ(Frame.MapImage()->OwnerZone(), B);
}

TEST_F(MapFrame, AZoneHoldingAnotherViewKeepsItAndTheFrameViewStays) {
    Load();
    TMapImage Other(nullptr);
    Other.resize(200, 200);
    B->SetMapImage(Frame.MapImage());
    D->SetMapImage(&Other);
    // D already holds another view, so the switch leaves D with Other and the frame's view with B.
    Frame.switchMap(D);
    ASSERT_TRUE(WaitForSwitches());
    EXPECT_EQ(D->MapImage(), &Other);
    EXPECT_EQ(Frame.MapImage()->OwnerZone(), B);
    // Other is a local, so D lets go of it before the test ends while A still lives.
    D->SetMapImage(nullptr);
}

TEST_F(MapFrame, SwitchingLoadsTheZonePictureAndFitsIt) {
    // 400 x 300 fits the 524 x 337 view at scale 1; 2000 x 1000 does not.
    QImage Small(400, 300, QImage::Format_ARGB32);
    Small.fill(QColor(10, 20, 30));
    QImage Large(2000, 1000, QImage::Format_ARGB32);
    Large.fill(QColor(200, 100, 0));
    ASSERT_TRUE(Small.save(Folder.File("a.png")));
    ASSERT_TRUE(Large.save(Folder.File("b.png")));
    Load("a.png", "b.png");

    // A's 400 x 300 picture fits the view, so the scale stays 1 and the picture is centred.
    A->SetMapImage(Frame.MapImage());
    TMapImage* View = Frame.MapImage();
    EXPECT_EQ(View->viewport()->size(), QSize(524, 337));
    EXPECT_EQ(View->PictureSize(), QSize(400, 300));
    EXPECT_EQ(View->Scale(), 1.0);
    EXPECT_EQ(View->BackgroundColor(), QColor(10, 20, 30));
    // B's outline lies on A's map as a layer: grey at alpha 68 over the picture. The picture is
    // centred on its point (200, 150), so picture point (100, 75) is at (162, 93.5).
    EXPECT_EQ(View->Layers().size(), 3); // B, D and the sensor
    // (524 - 400) / 2 = 62 and (337 - 300) / 2 = 18.5.
    EXPECT_EQ(View->Offset(), QPointF(62, 18.5));
    // B's place is 10..40 % of 400 x 300, that is (40, 30)-(160, 120), which holds picture point
    // (100, 75). Row 94 is used because 93.5 is not a whole pixel.
    const QColor Tint = View->viewport()->grab().toImage().pixelColor(162, 94);
    // Grey 127 at alpha 68 over the background gives red 10 + 117 * 68 / 255 ≈ 41.2, green ≈ 48.5
    // and blue ≈ 55.9.
    EXPECT_NEAR(Tint.red(), 10 + (127 - 10) * 68 / 255.0, 2);
    EXPECT_NEAR(Tint.green(), 20 + (127 - 20) * 68 / 255.0, 2);
    EXPECT_NEAR(Tint.blue(), 30 + (127 - 30) * 68 / 255.0, 2);

    Frame.switchMap(B);
    ASSERT_TRUE(WaitForSwitches());
    EXPECT_EQ(View->PictureSize(), QSize(2000, 1000));
    // Widened to 2003 x 1003: ex = 1479 > ey = 666, so the scale is 1 / (1479 / 524 + 1).
    EXPECT_NEAR(View->Scale(), 1.0 / (1479.0 / 524 + 1), 1e-12);
    EXPECT_EQ(PathTexts(), QStringList({"A", " -> ", "B"}));
}

TEST(MapFrameLayout, AFrameNotYetShownHasItsViewLaidOutAtItsSize) {
    TmapFrame Hidden(nullptr);
    EXPECT_EQ(Hidden.MapImage()->size(), QSize(524, 337));
    Hidden.MapImage()->FocusRect(0, 0, 999, 499);
    // The 999 x 499 rect is widened by 3 like the picture above. That gives ex = 1002 - 524 = 478,
    // which beats ey = 502 - 337 = 165, so the scale is 524 / 1002.
    EXPECT_NEAR(Hidden.MapImage()->Scale(), 1.0 / (478.0 / 524 + 1), 1e-12);
}

namespace {
// Records each menu request as "name x,y", together with the layer that raised it.
struct RecordingMenuHost : IItemMenuHost {
    void ShowItemMenu(TServeItem* Item, TMapLayer* Sender, int X, int Y) override {
        Calls << QString("%1 %2,%3").arg(Item->ItemName()).arg(X).arg(Y);
        Layer = Sender;
    }
    QStringList Calls;
    TMapLayer* Layer = nullptr;
};
} // namespace

TEST_F(MapFrame, RightClickOnASensorOpensTheItemMenu) {
    QImage Small(400, 300, QImage::Format_ARGB32);
    Small.fill(QColor(10, 20, 30));
    ASSERT_TRUE(Small.save(Folder.File("a.png")));
    RecordingMenuHost Menu;
    // The host goes into Ctx before Load, so the zones are built with it.
    Ctx.ItemMenuHost = &Menu;
    Load("a.png");
    ASSERT_EQ(A->Sensors().size(), 1);
    TServeItem* Sensor = A->Sensors().first();
    TItemDisplayLinks Link;
    // The sensor gets a display link before the view is taken. The link is detached at the end,
    // while Link, a local, still lives.
    Sensor->SetServItemLink(&Link);
    A->SetMapImage(Frame.MapImage());
    TMapImage* View = Frame.MapImage();
    // 50..60 % of 400 x 300 is (200, 150)-(240, 180) on the picture, offset (62, 18.5) on view.
    ASSERT_NE(Sensor->Layer(), nullptr);
    // (200, 150)-(240, 180) plus (62, 18.5) is (262, 168.5)-(302, 198.5). Halves round to even,
    // giving 168 and 198, and QRect's bottom-right is inclusive, hence 301 and 197.
    EXPECT_EQ(View->LayerScreenRect(Sensor->Layer()), QRect(QPoint(262, 168), QPoint(301, 197)));

    // (280, 180) lies inside that rect, and the menu gets the view-local click position.
    QTest::mouseClick(View->viewport(), Qt::RightButton, {}, QPoint(280, 180));
    EXPECT_EQ(Menu.Calls, QStringList({"S1 280,180"}));
    EXPECT_EQ(Menu.Layer, Sensor->Layer());
    EXPECT_TRUE(Sensor->BlinkActive());
    // Outside the sensor nothing opens; the view itself does not move on a right click.
    QTest::mouseClick(View->viewport(), Qt::RightButton, {}, QPoint(20, 20));
    // (20, 20) is outside the sensor rect, so there is no second call.
    EXPECT_EQ(Menu.Calls.size(), 1);
    EXPECT_EQ(View->Offset(), QPointF(62, 18.5));
    Sensor->SetServItemLink(nullptr);
}

TEST_F(MapFrame, ButtonsStayAtTheRightEndAndDriveTheView) {
    auto* ZoomIn = Frame.findChild<QToolButton*>("SpeedButton2");
    auto* ZoomOut = Frame.findChild<QToolButton*>("SpeedButton1");
    auto* Right = Frame.findChild<QToolButton*>("SpeedButton3");
    auto* Left = Frame.findChild<QToolButton*>("SpeedButton5");
    ASSERT_TRUE(ZoomIn && ZoomOut && Right && Left);
    // Zoom in sits 28 pixels to the left of zoom out, and both panels are 32 high.
    EXPECT_EQ(ZoomIn->geometry(), QRect(469, 4, 24, 24));
    EXPECT_EQ(ZoomOut->geometry(), QRect(497, 4, 24, 24));
    EXPECT_EQ(Left->geometry(), QRect(414, 4, 24, 24));
    EXPECT_EQ(Frame.pnMapPath()->height(), 32);
    EXPECT_EQ(Frame.pnMapStatus()->height(), 32);
    // The default profile has no save action.
    EXPECT_EQ(Frame.acSave(), nullptr);

    Frame.resize(800, 500);
    QApplication::processEvents();
    // After a resize, the right-hand buttons follow the right edge at the same y and size.
    EXPECT_EQ(ZoomOut->geometry(), QRect(773, 4, 24, 24));
    EXPECT_EQ(Right->geometry(), QRect(773, 4, 24, 24));

    TMapImage* View = Frame.MapImage();
    QTest::mouseClick(ZoomIn, Qt::LeftButton);
    // One zoom-in click multiplies the scale by 1.1, and one zoom-out click divides it back.
    EXPECT_NEAR(View->Scale(), 1.1, 1e-12);
    QTest::mouseClick(ZoomOut, Qt::LeftButton);
    EXPECT_NEAR(View->Scale(), 1.0, 1e-12);
    const QPointF Start = View->Offset();
    QTest::mouseClick(Left, Qt::LeftButton);
    // Left shifts the content right by one pan step, a rounded hundredth of the view's width.
    EXPECT_EQ(View->Offset() - Start, QPointF(8, 0));
    // Top followed by two Downs is a net single step down: +4 - 8 = -4.
    Frame.acMoveTop()->trigger();
    Frame.acMoveDown()->trigger();
    Frame.acMoveDown()->trigger();
    EXPECT_EQ(View->Offset() - Start, QPointF(8, -4)); // 436 / 100 -> 4
}

TEST_F(MapFrame, EditorProfileAddsASaveButtonEnabledByTheModel) {
    bool NeedSave = false;
    int Saves = 0;
    // The profile's first function answers whether saving is needed and the second one saves;
    // giving them turns on the save action and its button.
    TmapFrame Editor(nullptr, TMapFrameProfile{[&] { return NeedSave; }, [&] { ++Saves; }});
    Editor.resize(TmapFrame::DesignWidth, TmapFrame::DesignHeight);
    Editor.show();
    ASSERT_NE(Editor.acSave(), nullptr);
    auto* Button = Editor.findChild<QToolButton*>("SpeedButtonSave");
    ASSERT_NE(Button, nullptr);
    // 469 - 28 = 441, so the save button sits one 28-pixel step to the left of zoom in.
    EXPECT_EQ(Button->geometry(), QRect(441, 4, 24, 24));
    EXPECT_FALSE(Editor.acSave()->isEnabled());
    NeedSave = true;
    // Nothing tells the frame that NeedSave changed, so the test waits for the action to pick up
    // the new value on the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Editor.acSave()->isEnabled(); }, 5000));
    QTest::mouseClick(Button, Qt::LeftButton);
    EXPECT_EQ(Saves, 1);
}

TEST_F(MapFrame, DragOverAcceptsOnlyTreeNodesCarryingAMapItem) {
    Load();
    QTreeWidget Tree;
    auto* ZoneNode = new QTreeWidgetItem(&Tree, {"B"});
    // The zone node carries B as a QObject under Qt::UserRole; the other nodes carry a plain
    // QObject or nothing.
    ZoneNode->setData(0, Qt::UserRole, QVariant::fromValue<QObject*>(B));
    QObject Other;
    auto* OtherNode = new QTreeWidgetItem(&Tree, {"other"});
    OtherNode->setData(0, Qt::UserRole, QVariant::fromValue<QObject*>(&Other));
    auto* EmptyNode = new QTreeWidgetItem(&Tree, {"empty"});

    TMapImage* View = Frame.MapImage();
    // OnDragOver is the handler the frame put on its view. It is called directly here, with the
    // tree as the source and no current item yet.
    EXPECT_FALSE(View->OnDragOver(View, &Tree, 1, 1, TMapImage::TDragState::Move));
    Tree.setCurrentItem(ZoneNode);
    EXPECT_TRUE(View->OnDragOver(View, &Tree, 1, 1, TMapImage::TDragState::Move));
    Tree.setCurrentItem(OtherNode);
    EXPECT_FALSE(View->OnDragOver(View, &Tree, 1, 1, TMapImage::TDragState::Move));
    Tree.setCurrentItem(EmptyNode);
    EXPECT_FALSE(View->OnDragOver(View, &Tree, 1, 1, TMapImage::TDragState::Move));
    EXPECT_FALSE(View->OnDragOver(View, nullptr, 1, 1, TMapImage::TDragState::Enter));

    // A drop changes nothing.
    Tree.setCurrentItem(ZoneNode);
    // Dropping the zone node neither gives the view an owner nor changes the tree's current item.
    View->OnDragDrop(View, &Tree, 1, 1);
    EXPECT_EQ(View->OwnerZone(), nullptr);
    EXPECT_EQ(Tree.currentItem(), ZoneNode);
}

TEST_F(MapFrame, SwitchingToAnOuterZoneWithoutAMapClearsThePicture) {
    // B has a map, A (the main zone) has none.
    QImage Plan(400, 300, QImage::Format_ARGB32);
    Plan.fill(QColor(10, 20, 30));
    ASSERT_TRUE(Plan.save(Folder.File("b.png")));
    // The empty first argument leaves A without a picture, while B gets b.png.
    Load(QString(), "b.png");
    B->SetMapImage(Frame.MapImage());
    TMapImage* View = Frame.MapImage();
    ASSERT_EQ(View->PictureSize(), QSize(400, 300));
    QTest::mouseClick(Frame.PathLabels().first(), Qt::LeftButton); // A
    ASSERT_TRUE(WaitForSwitches());
    EXPECT_EQ(PathTexts(), QStringList({"A"}));
    EXPECT_EQ(View->OwnerZone(), A.get());
    // B's plan does not stay on screen under A's name.
    EXPECT_TRUE(View->Picture().isNull());
    const QImage Shown = View->viewport()->grab().toImage();
    // The centre pixel must not be B's fill colour, which shows the old plan is not drawn.
    EXPECT_NE(Shown.pixelColor(Shown.width() / 2, Shown.height() / 2), QColor(10, 20, 30));
}

TEST(MapFrameTeardown, ASiteModelThatOutlivesTheFrameNeverCallsIntoIt) {
    // The window (with the frame and its view) goes before the scheme is closed: the zones must
    // not touch the freed view, and the freed frame must not hear of zone changes.
    TTestProgramFolder Folder;
    QImage Plan(40, 30, QImage::Format_ARGB32);
    Plan.fill(QColor(10, 20, 30));
    ASSERT_TRUE(Plan.save(Folder.File("a.png")));
    const QByteArray Xml = QString::fromLatin1(kZones).arg("a.png", "a.png").toUtf8();
    pugi::xml_document Doc;
    ASSERT_TRUE(Doc.load_buffer(Xml.constData(), Xml.size()));
    TPictureList Pictures;
    TSiteContext Ctx;
    Ctx.Images = &Pictures;
    auto Frame = std::make_unique<TmapFrame>(nullptr);
    Ctx.MainMapImage = Frame->MapImage();
    auto A = std::make_unique<TZoneItem>(nullptr, Doc.child("root").child("zone"), &Ctx);
    TZoneItem* B = A->Zones().first();
    B->SetMapImage(Frame->MapImage());
    ASSERT_EQ(Frame->MapImage()->OwnerZone(), B);
    // Freeing the frame frees its view; B drops its hold and the context's main view reads null.
    Frame.reset();
    EXPECT_EQ(B->MapImage(), nullptr);
    EXPECT_EQ(static_cast<TMapViewHost*>(Ctx.MainMapImage), nullptr);
    // Showing and switching find no view now and do nothing.
    B->ShowItem(B->Sensors().isEmpty() ? nullptr : B->Sensors().first());
    // These calls come after the view is gone and must do nothing.
    A->SwitchToZone(B, true);
    A->ShowItem();
    // A goes last, after the frame, which is the order this test is about.
    A.reset();
}
