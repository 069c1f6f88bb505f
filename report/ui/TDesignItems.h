#pragma once
// The designer's scene: one item per band, the band's text objects as its children.
//
// Scene units are screen pixels at 96 dots per inch (DesignDotsPerMm per millimetre). A band's
// origin is the top left corner of its printable area; its caption strip lies above it. Lengths
// snap to half millimetres while they are dragged.

#include "TReportTemplate.h"

#include <QGraphicsObject>

constexpr double DesignDotsPerMm = 96.0 / 25.4;
constexpr double DesignCaptionHeight = 16; // px
constexpr double DesignBandGap = 8;        // px between a band and the next caption
constexpr double DesignGridMm = 0.5;
constexpr double DesignMinTextMm = 2;

double SnapToDesignGrid(double Mm);

class TDesignBandItem;

class TDesignTextItem : public QGraphicsObject {
    Q_OBJECT
public:
    TDesignTextItem(const TReportText& Text, TDesignBandItem* Band);

    // The object with its place and size as they are now.
    const TReportText& Text() const { return FText; }
    // Replaces the object (and moves and sizes the item to it).
    void SetText(const TReportText& Text);
    TDesignBandItem* Band() const;

    QRectF boundingRect() const override;
    // The object, and its grip while it is selected: the band's edge below stays free.
    QPainterPath shape() const override;
    void paint(QPainter* Painter, const QStyleOptionGraphicsItem* Option, QWidget* Widget) override;
    // The resize grip at the bottom right corner, in item coordinates.
    QRectF GripRect() const;

signals:
    // Moved, resized, dropped on another band or changed through SetText.
    void Changed();

protected:
    QVariant itemChange(GraphicsItemChange Change, const QVariant& Value) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* Event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* Event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* Event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent* Event) override;

private:
    QRectF bodyRect() const;
    void dropOnBand();

    TReportText FText;
    bool FResizing = false;
    bool FMoved = false;
    bool FDragging = false;
    QPointF FGrabOffset; // where the grip was grabbed, from the corner
};

class TDesignBandItem : public QGraphicsObject {
    Q_OBJECT
public:
    TDesignBandItem(const TReportBand& Band, double WidthMm);

    TReportBandType BandType() const { return FBand.Type; }
    double HeightMm() const { return FBand.Height; }
    void SetHeightMm(double Mm);
    const QString& DataSet() const { return FBand.DataSet; }
    void SetDataSet(const QString& Name) {
        FBand.DataSet = Name;
        update();
    }
    void SetWidthMm(double Mm);
    double WidthMm() const { return FWidthMm; }
    // The band with its text objects in their current places.
    TReportBand Band() const;
    QList<TDesignTextItem*> TextItems() const;
    // The lowest bottom edge of the band's text objects (mm).
    double ContentBottomMm() const;
    QString Caption() const;

    QRectF boundingRect() const override;
    void paint(QPainter* Painter, const QStyleOptionGraphicsItem* Option, QWidget* Widget) override;
    // The strip just below the printable area where the bottom edge is grabbed.
    QRectF EdgeRect() const;
    // The printable area of the band (item coordinates).
    QRectF BodyRect() const;

signals:
    void Resized();

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* Event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* Event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* Event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent* Event) override;

private:
    bool onBottomEdge(const QPointF& Pos) const;

    TReportBand FBand; // Texts unused: they live in the child items
    double FWidthMm;
    bool FResizing = false;
    double FGrabOffset = 0; // where the edge was grabbed, from the bottom (px)
};
