/*
 * Checks the map view host's layer bookkeeping and owner-zone reporting on the windowless fake
 * view; QPointer turns deleted layers into observable nulls, and zone changes are read from the
 * fake's ZoneChanges record.
 */
#include <gtest/gtest.h>

#include <QPointer>

#include "TFakeMapView.h"

TEST(TMapViewHost, RemovedAndClearedLayersLeaveNullPointersBehind) {
    TFakeMapView View;
    QPointer<TMapLayer> A = View.AddLayer();
    QPointer<TMapLayer> B = View.AddLayer();
    QPointer<TMapLayer> C = View.AddLayer();
    View.SetMouseListener(B);
    View.RemoveLayer(B);
    EXPECT_TRUE(B.isNull());
    EXPECT_EQ(View.MouseListener(), nullptr);
    // With B gone only A and C remain, so moving A to the front makes it last in Layers().
    View.BringLayerToFront(A);
    ASSERT_EQ(View.Layers().size(), 2);
    EXPECT_EQ(View.Layers().last(), A.data());
    View.ClearLayers();
    EXPECT_TRUE(A.isNull());
    EXPECT_TRUE(C.isNull());
    // A layer that is not the view's own is ignored.
    TFakeMapView Other;
    TMapLayer* Foreign = Other.AddLayer();
    View.RemoveLayer(Foreign);
    EXPECT_EQ(Other.Layers().size(), 1);
}

TEST(TMapViewHost, OwnerZoneChangeIsReportedOnlyOnChange) {
    TFakeMapView View;
    auto* Z = reinterpret_cast<TZoneItem*>(&View); // only compared, never used
    View.SetOwnerZone(Z);
    View.SetOwnerZone(Z);
    View.SetOwnerZone(nullptr);
    // The repeated Z adds nothing: two entries, Z then null.
    ASSERT_EQ(View.ZoneChanges.size(), 2);
    EXPECT_EQ(View.ZoneChanges[0], Z);
    EXPECT_EQ(View.ZoneChanges[1], nullptr);
}
