// Zoom, pan, fit and percent-grid arithmetic of the map view.
#include "TMapViewMath.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

TEST(MapViewMath, RoundsHalvesToEven) {
    const struct {
        double In;
        int Out;
    } Cases[] = {{0.5, 0},    {1.5, 2},    {2.5, 2},   {3.5, 4},     {-0.5, 0}, {-1.5, -2}, {-2.5, -2},
                 {2.4999, 2}, {2.5001, 3}, {-2.6, -3}, {202.0, 202}, {7.49, 7}, {0.0, 0}};
    for (const auto& C : Cases) {
        EXPECT_EQ(TMapViewMath::RoundHalfEven(C.In), C.Out) << C.In;
    }
}

// The zoom has no limit: values beyond int saturate, and control coordinates stay within a range
// whose sums and differences fit in int.
TEST(MapViewMath, FarZoomKeepsPixelsInRange) {
    EXPECT_EQ(TMapViewMath::RoundHalfEven(1e12), INT_MAX);
    EXPECT_EQ(TMapViewMath::RoundHalfEven(-1e12), INT_MIN);
    EXPECT_EQ(TMapViewMath::RoundHalfEven(std::nan("")), 0);
    EXPECT_EQ(TMapViewMath::ToPixel(1e12), TMapViewMath::PixelLimit);
    EXPECT_EQ(TMapViewMath::ToPixel(-1e12), -TMapViewMath::PixelLimit);
    EXPECT_EQ(TMapViewMath::ToPixel(-2.5), -2);

    TMapViewMath M;
    M.SetViewportSize(QSize(800, 600));
    M.SetPictureSize(QSize(1000, 500));
    M.CenterOn(QPointF(500, 250));
    for (int I = 0; I < 300; ++I) {
        M.ZoomIn();
    }
    const QRect R = M.BitmapRect();
    EXPECT_LT(R.left(), 0);
    EXPECT_GT(R.right(), 800);
    EXPECT_LT(R.top(), 0);
    EXPECT_GT(R.bottom(), 600);
    // The centre of the viewport is still the middle of the picture.
    EXPECT_EQ(M.MousePosToGrid(400, 300), QPoint(50, 50));
}

TEST(MapViewMath, PanningStepIsOnePercentOfTheExtentRoundedHalfToEven) {
    const struct {
        int Extent;
        int Step;
    } Cases[] = {{800, 8}, {150, 2}, {250, 2}, {350, 4}, {49, 0}, {51, 1}, {0, 0}};
    for (const auto& C : Cases) {
        EXPECT_EQ(TMapViewMath::MoveStep(C.Extent), C.Step) << C.Extent;
    }
}

TEST(MapViewMath, TenZoomStepsInAndOutReturnToTheStartAndKeepTheCentre) {
    TMapViewMath M;
    M.SetViewportSize(QSize(800, 600));
    M.SetPictureSize(QSize(2000, 1000));
    M.SetOffset(QPointF(-100, -50));
    const QPointF CentreBefore = M.ControlToPicture(QPointF(400, 300));
    for (int i = 0; i < 10; ++i) {
        M.ZoomIn();
    }
    EXPECT_NEAR(M.Scale(), std::pow(1.1, 10), 1e-9);
    EXPECT_NEAR(M.Scale(), 2.594, 1e-3);
    const QPointF CentreZoomed = M.ControlToPicture(QPointF(400, 300));
    EXPECT_NEAR(CentreZoomed.x(), CentreBefore.x(), 1e-9);
    EXPECT_NEAR(CentreZoomed.y(), CentreBefore.y(), 1e-9);
    for (int i = 0; i < 10; ++i) {
        M.ZoomOut();
    }
    EXPECT_NEAR(M.Scale(), 1.0, 1e-12);
    EXPECT_NEAR(M.Offset().x(), -100, 1e-9);
    EXPECT_NEAR(M.Offset().y(), -50, 1e-9);
}

TEST(MapViewMath, ScrollingByAPositiveStepShowsMoreOfTheRightAndBottom) {
    TMapViewMath M;
    M.SetOffset(QPointF(10, 10));
    M.ScrollBy(8, 6);
    EXPECT_EQ(M.Offset(), QPointF(2, 4));
    M.ScrollBy(-8, -6);
    EXPECT_EQ(M.Offset(), QPointF(10, 10));
}

TEST(MapViewMath, FocusRectFitsTheLargerOverflowingSideAndCentres) {
    const struct {
        const char* Name;
        QSize Viewport;
        double StartScale;
        QRect Rect; // left, top, right, bottom given as QRect(QPoint(l, t), QPoint(r, b))
        double Scale;
        QPointF Centre; // picture point at the centre of the viewport
    } Cases[] = {
        // Widened to 1002 x 502: ex = 202, ey = -98, scale 1 / (202 / 800 + 1).
        {"wide picture",
         {800, 600},
         1.0,
         QRect(QPoint(0, 0), QPoint(999, 499)),
         1.0 / (202.0 / 800 + 1),
         {499, 249}},
        // Fits already: never zooms in, only centres.
        {"small rectangle", {800, 600}, 1.0, QRect(QPoint(100, 100), QPoint(199, 149)), 1.0, {149, 124}},
        {"small at low scale", {800, 600}, 0.5, QRect(QPoint(0, 0), QPoint(99, 99)), 0.5, {49, 49}},
        // Tall rectangle: only the vertical side overflows, ey = 402 - 600 ... 1002 - 600 = 402.
        {"tall picture",
         {800, 600},
         1.0,
         QRect(QPoint(0, 0), QPoint(299, 999)),
         1.0 / (402.0 / 600 + 1),
         {149, 499}},
        // Both overflow by the same amount: the vertical side decides.
        {"tie", {800, 600}, 1.0, QRect(QPoint(0, 0), QPoint(897, 697)), 1.0 / (100.0 / 600 + 1), {448, 348}},
        // At scale 0.5 the widened width 901 gives 450.5 - 400 = 50.5, rounded to 50 (even);
        // the height does not overflow.
        {"half excess",
         {400, 600},
         0.5,
         QRect(QPoint(0, 0), QPoint(898, 99)),
         0.5 / (50.0 / 400 + 1),
         {449, 49}},
    };
    for (const auto& C : Cases) {
        TMapViewMath M;
        M.SetViewportSize(C.Viewport);
        M.SetScale(C.StartScale);
        M.FocusRect(C.Rect.left(), C.Rect.top(), C.Rect.right(), C.Rect.bottom());
        EXPECT_NEAR(M.Scale(), C.Scale, 1e-12) << C.Name;
        const QPointF Centre = M.PictureToControl(C.Centre);
        EXPECT_NEAR(Centre.x(), C.Viewport.width() / 2.0, 1e-9) << C.Name;
        EXPECT_NEAR(Centre.y(), C.Viewport.height() / 2.0, 1e-9) << C.Name;
    }
}

TEST(MapViewMath, FocusRectExampleScaleAndCentre) {
    TMapViewMath M;
    M.SetViewportSize(QSize(800, 600));
    M.FocusRect(0, 0, 999, 499);
    EXPECT_NEAR(M.Scale(), 0.798, 1e-3);
    EXPECT_NEAR(M.Offset().x(), 400 - 499 * M.Scale(), 1e-9);
    EXPECT_NEAR(M.Offset().y(), 300 - 249 * M.Scale(), 1e-9);
}

TEST(MapViewMath, FocusRectCentreTruncatesHalvesTowardZero) {
    // Widened corners l' and r' with an odd or negative distance between them.
    const struct {
        int L, R;
        double CentreX;
    } Cases[] = {{0, 3, 1}, {0, 2, 1}, {3, 0, 2}, {-10, -5, -8}};
    for (const auto& C : Cases) {
        TMapViewMath M;
        M.SetViewportSize(QSize(800, 600));
        M.FocusRect(C.L, 0, C.R, 10);
        EXPECT_NEAR(M.ControlToPicture(QPointF(400, 300)).x(), C.CentreX, 1e-9) << C.L << ".." << C.R;
    }
}

TEST(MapViewMath, FocusRectOnAnEmptyViewportOnlyCentres) {
    TMapViewMath M;
    M.SetViewportSize(QSize(0, 0));
    M.FocusRect(0, 0, 999, 499);
    EXPECT_EQ(M.Scale(), 1.0);
    EXPECT_EQ(M.Offset(), QPointF(-499, -249));
}

TEST(MapViewMath, MousePositionInPercentOfThePicture) {
    const struct {
        double Scale;
        QPointF Offset;
        QPoint Pos;
        QPoint Grid;
    } Cases[] = {
        {1.0, {10, 20}, {10, 20}, {0, 0}},
        {1.0, {10, 20}, {210, 120}, {100, 100}},
        {1.0, {10, 20}, {110, 70}, {50, 50}},
        {1.0, {10, 20}, {0, 0}, {-5, -20}},
        {1.0, {10, 20}, {410, 220}, {200, 200}},
        // 200 pixels wide: 1, 3 and 5 pixels are 0.5, 1.5 and 2.5 percent.
        {1.0, {0, 0}, {1, 0}, {0, 0}},
        {1.0, {0, 0}, {3, 0}, {2, 0}},
        {1.0, {0, 0}, {5, 0}, {2, 0}},
        // Scale 2: the picture covers 400 x 200 pixels.
        {2.0, {0, 0}, {200, 50}, {50, 25}},
        // Offset rounds half to even: 10.5 -> 10.
        {1.0, {10.5, 0}, {12, 0}, {1, 0}},
    };
    for (const auto& C : Cases) {
        TMapViewMath M;
        M.SetPictureSize(QSize(200, 100));
        M.SetScale(C.Scale);
        M.SetOffset(C.Offset);
        EXPECT_EQ(M.MousePosToGrid(C.Pos.x(), C.Pos.y()), C.Grid) << C.Pos.x() << "," << C.Pos.y();
    }
}

TEST(MapViewMath, BitmapRectAndGridWithoutAPicture) {
    TMapViewMath M;
    M.SetScale(0.75);
    M.SetOffset(QPointF(3, 4));
    M.SetPictureSize(QSize(101, 10));
    // 101 * 0.75 = 75.75 -> 76; 10 * 0.75 = 7.5 -> 8.
    EXPECT_EQ(M.BitmapRect(), QRect(3, 4, 76, 8));
    EXPECT_EQ(M.GridPosToImagePos(50, 50), QPoint(38, 4));

    M.SetPictureSize(QSize());
    EXPECT_EQ(M.MousePosToGrid(50, 50), QPoint(0, 0));
}
