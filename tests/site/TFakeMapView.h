#pragma once
// A map view without a window: a fixed viewport, scale applied to layer rectangles, and a record
// of what the site model asked of it.

#include <QRect>
#include <QVector>

#include <cmath>

#include "TMapViewHost.h"

class TFakeMapView : public TMapViewHost {
public:
    struct TFocus {
        int Left, Top, Right, Bottom;
    };

    QVector<TFocus> Focused;
    int BroughtToFront = 0;
    int Invalidated = 0;
    int PictureChanges = 0;
    QVector<TZoneItem*> ZoneChanges;

    TFakeMapView() {
        OnZoneChanged = [this](TZoneItem* Z) { ZoneChanges.append(Z); };
    }
    ~TFakeMapView() override = default;

    void FocusRect(int Left, int Top, int Right, int Bottom) override {
        Focused.append({Left, Top, Right, Bottom});
    }
    QRect LayerScreenRect(const TMapLayer* Layer) const override {
        const QRectF R = Layer->Location();
        return QRectF(R.left() * Scale(), R.top() * Scale(), R.width() * Scale(), R.height() * Scale())
            .toRect();
    }
    void Invalidate() override { ++Invalidated; }
    void BringParentWindowToFront() override { ++BroughtToFront; }

    // The layer that holds exactly this rectangle (first found), or null.
    TMapLayer* LayerAt(const QRectF& R) const {
        for (TMapLayer* L : Layers())
            if (L->Location() == R)
                return L;
        return nullptr;
    }

protected:
    void PictureChanged() override { ++PictureChanges; }
};
