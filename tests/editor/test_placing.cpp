// Placing map items with the mouse: the rectangle rules, the sensor that follows the mouse at
// the zone's default size, rectangle drawing with the size caption, the default size taken from
// the first rectangle and replaced only after a question, zones always drawn, and drags that end
// elsewhere or belong to other drags changing nothing.

#include "EditorTestSupport.h"
#include "SchemeFormat.h"
#include "TFakeMapView.h"
#include "TItemPlacing.h"
#include "TMainComponent.h"
#include "TScriptedPrompts.h"
#include "TZoneItem.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Grid positions are the control positions themselves.
class TGridView : public IPlacingView {
public:
    explicit TGridView(TFakeMapView* View) : FView(View) {}
    bool Exists() const override { return FView != nullptr; }
    QPoint MousePosToGrid(int X, int Y) const override { return QPoint(X, Y); }
    TZoneItem* OwnerZone() const override { return FView ? FView->OwnerZone() : nullptr; }

private:
    TFakeMapView* FView;
};

// The main zone on view (with the default size given by its attributes), a sensor S with a place,
// a new sensor N without one, and a sub-zone Z.
struct TPlacingBench {
    TEditorFolder Folder;
    TFakeMapView View;
    pugi::xml_document Doc;
    TScriptedPrompts Prompts;
    std::unique_ptr<TMainComponent> Model;
    TGridView Grid{&View};
    TItemPlacing Placing{&Grid};

    explicit TPlacingBench(const char* SizeAttributes = "") {
        const QByteArray xml =
            QByteArray("<site><zone name=\"Main\" image=\"map.png\" ") + SizeAttributes +
            "><zones><zone name=\"Z\"/></zones><sensors>"
            "<sensor name=\"S\"><place left=\"10\" top=\"10\" right=\"20\" bottom=\"20\"/></sensor>"
            "<sensor name=\"N\"/></sensors></zone></site>";
        EXPECT_TRUE(Doc.load_buffer(xml.constData(), xml.size()));
        Model = std::make_unique<TMainComponent>(Doc.document_element(), std::make_unique<TQuietSound>(),
                                                 TSiteProfile::Editor());
        Model->Context().Prompts = &Prompts;
        Model->SetMapImage(&View);
    }
    TZoneItem* Main() const { return Model->MainZone(); }
    TServeItem* S() const { return Main()->Sensors().at(0); }
    TServeItem* N() const { return Main()->Sensors().at(1); }
    TZoneItem* Z() const { return Main()->Zones().at(0); }
    // The place written into the item's element.
    static QString Written(TServeItem* Item) {
        const pugi::xml_node p = Item->XmlConf().child("place");
        if (!p)
            return QStringLiteral("none");
        return QStringLiteral("%1 %2 %3 %4")
            .arg(AttrText(p, "left"), AttrText(p, "top"), AttrText(p, "right"), AttrText(p, "bottom"));
    }
};

QString rectText(const QRectF& R) {
    return QStringLiteral("%1 %2 %3 %4").arg(R.left()).arg(R.top()).arg(R.right()).arg(R.bottom());
}

} // namespace

TEST(Placing, RectanglesAreSortedAndKeptOnTheMap) {
    const struct {
        QPoint A, B;
        const char* Rect;
    } cases[] = {
        {{10, 20}, {30, 40}, "10 20 30 40"},
        {{30, 40}, {10, 20}, "10 20 30 40"},   // sides sorted
        {{95, 50}, {105, 60}, "95 50 100 60"}, // cut at the right edge, not shifted
        {{-5, -8}, {5, 2}, "0 0 5 2"},
        {{102, 50}, {112, 60}, "100 50 100 60"}, // wholly beyond: on the edge, never inside out
        {{40, -30}, {50, -20}, "40 0 50 0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rectText(TItemPlacing::PlaceRect(c.A, c.B)), QLatin1String(c.Rect));
    EXPECT_EQ(TItemPlacing::SizeCaption(QRectF(0, 0, 20, 15), QPointF(10, 10)),
              QStringLiteral("2.00 x 1.50"));
    EXPECT_EQ(TItemPlacing::SizeCaption(QRectF(0, 0, 10, 10), QPointF(3, 7)), QStringLiteral("3.33 x 1.43"));
}

TEST(Placing, ASensorFollowsTheMouseAtTheDefaultSizeAndLandsWhereItIsDropped) {
    TPlacingBench b("imgW=\"10\" imgH=\"10\"");
    b.Placing.StartDrag(b.N());
    EXPECT_EQ(b.Placing.State(), TItemPlacing::TState::Dragging);
    EXPECT_TRUE(b.N()->BlinkActive());
    EXPECT_TRUE(b.Placing.DragOver(30, 30));
    EXPECT_EQ(rectText(b.N()->FRect), QStringLiteral("30 30 40 40"));
    EXPECT_EQ(TPlacingBench::Written(b.N()), QStringLiteral("none")) << "moving writes nothing";
    EXPECT_TRUE(b.Placing.DragOver(95, 50));
    EXPECT_EQ(rectText(b.N()->FRect), QStringLiteral("95 50 100 60"));
    b.Placing.Drop(b.N(), true, false, 95, 50);
    EXPECT_EQ(TPlacingBench::Written(b.N()), QStringLiteral("95 50 100 60"));
    EXPECT_EQ(b.Placing.State(), TItemPlacing::TState::Idle);
    EXPECT_FALSE(b.Placing.MapEventsAssigned());
    EXPECT_EQ(b.Main()->ImageSize(), QPointF(10, 10));
    EXPECT_TRUE(b.Prompts.Asked.isEmpty());
    // A mouse-down afterwards ends nothing: no rectangle is drawn.
    b.Placing.MouseMove(50, 50);
    b.Placing.MouseDown();
    EXPECT_EQ(rectText(b.N()->FRect), QStringLiteral("95 50 100 60"));
}

TEST(Placing, TheFirstRectangleGivesTheDefaultSizeALaterOneAsksFirst) {
    TPlacingBench b;
    b.Placing.StartDrag(b.N());
    b.Placing.DragOver(40, 40); // no default size: the sensor does not follow
    EXPECT_TRUE(b.N()->FRect.isNull());
    b.Placing.Drop(b.N(), true, false, 40, 40);
    EXPECT_EQ(b.Placing.State(), TItemPlacing::TState::Drawing);
    EXPECT_EQ(b.Placing.FirstPoint(), QPoint(40, 40));
    b.Placing.MouseMove(50, 45);
    EXPECT_EQ(rectText(b.N()->FRect), QStringLiteral("40 40 50 45"));
    EXPECT_TRUE(b.Placing.LastSizeCaption().isEmpty()) << "no default size to measure against";
    b.Placing.MouseMove(30, 55); // spanned the other way
    b.Placing.MouseDown();
    EXPECT_EQ(TPlacingBench::Written(b.N()), QStringLiteral("30 40 40 55"));
    EXPECT_EQ(b.Main()->ImageSize(), QPointF(10, 15));
    EXPECT_EQ(AttrText(b.Main()->XmlConf(), "imgW"), QStringLiteral("10"));
    EXPECT_TRUE(b.Prompts.Asked.isEmpty()) << "the first size is taken without a question";
    EXPECT_EQ(b.Placing.State(), TItemPlacing::TState::Idle);

    // Ctrl draws a rectangle although a default size is known; its size shows in multiples of it.
    for (const bool yes : {false, true}) {
        b.Prompts.Answer = yes ? ISitePrompts::TAnswer::Yes : ISitePrompts::TAnswer::No;
        b.Placing.StartDrag(b.S());
        b.Placing.Drop(b.S(), true, true, 10, 10);
        EXPECT_EQ(b.Placing.State(), TItemPlacing::TState::Drawing);
        b.Placing.MouseMove(30, 25);
        EXPECT_EQ(b.Placing.LastSizeCaption(), QStringLiteral("2.00 x 1.00"));
        b.Placing.MouseDown();
        EXPECT_EQ(b.Prompts.Asked.size(), yes ? 2 : 1);
        EXPECT_EQ(b.Prompts.Asked.last(), QStringLiteral("Replace default size?"));
        EXPECT_EQ(b.Main()->ImageSize(), yes ? QPointF(20, 15) : QPointF(10, 15));
        EXPECT_EQ(TPlacingBench::Written(b.S()), QStringLiteral("10 10 30 25"));
    }
}

namespace {

int yellowPixels(const QImage& Picture) {
    int yellow = 0;
    for (int y = 0; y < Picture.height(); ++y)
        for (int x = 0; x < Picture.width(); ++x)
            if (Picture.pixel(x, y) == qRgb(255, 255, 0))
                ++yellow;
    return yellow;
}

} // namespace

TEST(Placing, TheSizeCaptionIsDrawnOnTheSensorsLayerAndGoesWithThePlacing) {
    // The rectangle ends with the default size question answered either way; the caption never
    // stays on the sensor.
    for (const auto answer : {ISitePrompts::TAnswer::No, ISitePrompts::TAnswer::Yes}) {
        SCOPED_TRACE(answer == ISitePrompts::TAnswer::No ? "No" : "Yes");
        TPlacingBench b("imgW=\"10\" imgH=\"10\"");
        b.Prompts.Answer = answer;
        b.Placing.StartDrag(b.S());
        b.Placing.Drop(b.S(), true, true, 10, 10);
        b.Placing.MouseMove(30, 40);
        ASSERT_FALSE(b.S()->Layer()->Bitmap().isNull());
        EXPECT_GT(yellowPixels(b.S()->Layer()->Bitmap()), 50) << "the caption 2.00 x 3.00 in yellow";
        EXPECT_EQ(b.Placing.LastSizeCaption(), QStringLiteral("2.00 x 3.00"));
        b.Placing.MouseDown();
        EXPECT_EQ(b.Prompts.Asked, QStringList{QStringLiteral("Replace default size?")});
        EXPECT_EQ(yellowPixels(b.S()->Layer()->Bitmap()), 0);
        EXPECT_TRUE(b.Placing.LastSizeCaption().isEmpty());
    }
}

TEST(Placing, AZoneIsAlwaysDrawnAndNeverChangesTheDefaultSize) {
    TPlacingBench b("imgW=\"10\" imgH=\"10\"");
    b.Placing.StartDrag(b.Z());
    b.Placing.DragOver(50, 50); // zones do not follow the mouse
    b.Placing.Drop(b.Z(), true, false, 50, 50);
    EXPECT_EQ(b.Placing.State(), TItemPlacing::TState::Drawing);
    b.Placing.MouseMove(80, 70);
    EXPECT_TRUE(b.Placing.LastSizeCaption().isEmpty());
    b.Placing.MouseDown();
    EXPECT_EQ(b.Main()->ImageSize(), QPointF(10, 10));
    EXPECT_EQ(rectText(b.Z()->FRect), QStringLiteral("50 50 80 70"));
    EXPECT_TRUE(b.Z()->XmlConf().child("place")) << "the outline is written";
    EXPECT_TRUE(b.Prompts.Asked.isEmpty());
}

TEST(Placing, AClickWithoutAMoveSavesThePreviousRectangle) {
    TPlacingBench b;
    b.Placing.StartDrag(b.S());
    b.Placing.Drop(b.S(), true, false, 70, 70);
    b.Placing.MouseDown();
    EXPECT_EQ(TPlacingBench::Written(b.S()), QStringLiteral("10 10 20 20"));
    EXPECT_EQ(b.Main()->ImageSize(), QPointF(10, 10));
}

TEST(Placing, DragsThatEndElsewhereOrAreNotPlacingDragsChangeNothing) {
    TPlacingBench b("imgW=\"10\" imgH=\"10\"");
    // Ended off the map: back where the scheme has it, nothing written, no drawing.
    b.Placing.StartDrag(b.S());
    b.Placing.DragOver(60, 60);
    EXPECT_EQ(rectText(b.S()->FRect), QStringLiteral("60 60 70 70"));
    b.Placing.Drop(b.S(), false, false, 5, 5);
    EXPECT_EQ(rectText(b.S()->FRect), QStringLiteral("10 10 20 20"));
    EXPECT_EQ(TPlacingBench::Written(b.S()), QStringLiteral("10 10 20 20"));
    EXPECT_FALSE(b.Placing.MapEventsAssigned());
    EXPECT_TRUE(b.Placing.DragOverAssigned()) << "the view keeps the placing's drag-over";

    // Another drag over the map (a panel node) moves nothing, although the item is still set.
    EXPECT_TRUE(b.Placing.DragOver(80, 80));
    EXPECT_EQ(rectText(b.S()->FRect), QStringLiteral("10 10 20 20"));
    // A drop with nothing selected does nothing.
    b.Placing.Drop(nullptr, true, false, 30, 30);
    EXPECT_EQ(TPlacingBench::Written(b.S()), QStringLiteral("10 10 20 20"));
}
