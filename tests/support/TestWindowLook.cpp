/*
 * Looks at widgets the way a user meets them. PaintedTexts renders a widget into a device whose
 * paint engine records only text items, with their boxes and clips mapped into the widget's
 * coordinates; TitlesPastTheirSection and TextsOutside compare those boxes with header sections or
 * a rectangle. RightClick and ToolTipAt deliver input through the window or event system and then
 * read what Qt shows. WriteSavedPlace writes the ".pos" file named after the module path.
 */
#include "TestWindowLook.h"

#include "TIniFile.h"
#include "TestWait.h"
#include "uUtils.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMenu>
#include <QPaintEngine>
#include <QPainterPath>
#include <QScreen>
#include <QTest>
#include <QToolTip>
#include <QWidget>
#include <QWindow>

#include <memory>

void WriteSavedPlace(const QString& Section, const QRect& Geometry, int State) {
    // The file is named after the module path, so inside a TTestProgramFolder it goes to the
    // test's folder.
    TIniFile pos(ChangeFileExt(GetModulePath(), QStringLiteral(".pos")));
    pos.WriteInteger(Section, QStringLiteral("XPOS"), Geometry.x());
    pos.WriteInteger(Section, QStringLiteral("YPOS"), Geometry.y());
    pos.WriteInteger(Section, QStringLiteral("WIDTH"), Geometry.width());
    // This key spelling must stay the same as the one the reading side looks for.
    pos.WriteInteger(Section, QStringLiteral("HEIGTH"), Geometry.height());
    pos.WriteInteger(Section, QStringLiteral("STATE"), State);
    pos.UpdateFile();
}

bool WholeOnTheScreen(const QWidget* Window, QString* Where) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame = Window->frameGeometry();
    if (Where)
        *Where = QStringLiteral("window %1,%2 %3x%4 on the area %5,%6 %7x%8")
                     .arg(frame.x())
                     .arg(frame.y())
                     .arg(frame.width())
                     .arg(frame.height())
                     .arg(area.x())
                     .arg(area.y())
                     .arg(area.width())
                     .arg(area.height());
    // True only if the whole frame lies inside the area; a frame partly off the screen gives
    // false.
    return area.contains(frame);
}

QMenu* RightClick(QWidget* Target, const QPoint& Pos) {
    QWidget* top = Target->window();
    QWindow* handle = top->windowHandle();
    // A window that was never shown has no native window, so no click can be sent.
    if (!handle)
        return nullptr;
    // The click goes to the top-level window, so Pos is mapped into its coordinates.
    QTest::mouseClick(handle, Qt::RightButton, Qt::NoModifier, Target->mapTo(top, Pos));
    // The context menu event and the popup it opens are handled before the popup is looked for.
    QApplication::processEvents();
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

QStringList CommandLines(const QMenu* Menu) {
    QStringList lines;
    if (!Menu)
        return lines;
    for (const QAction* a : Menu->actions())
        lines << (a->isSeparator() ? QStringLiteral("-") : a->text() + u'=' + a->data().toString());
    return lines;
}

namespace {

// A paint engine that keeps the texts and draws nothing else.
class TTextRecorder : public QPaintEngine {
public:
    // With every feature claimed, QPainter passes text to drawTextItem instead of breaking it into
    // paths.
    TTextRecorder() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF& At, const QTextItem& Item) override {
        const QTransform t = painter()->deviceTransform();
        // At is on the baseline, so the box starts one ascent above it and is ascent plus descent
        // tall.
        const QRectF box(At.x(), At.y() - Item.ascent(), Item.width(), Item.ascent() + Item.descent());
        QRectF clip;
        if (painter()->hasClipping())
            clip = painter()->clipBoundingRect();
        // No clip, or an empty one, is stored as a null rectangle.
        Texts << TPaintedText{Item.text(), t.mapRect(box), clip.isEmpty() ? QRectF() : t.mapRect(clip)};
    }
    Type type() const override { return QPaintEngine::User; }
    QList<TPaintedText> Texts;
};

class TTextDevice : public QPaintDevice {
public:
    explicit TTextDevice(QSize Size) : FSize(Size) {}
    QPaintEngine* paintEngine() const override { return &FEngine; }
    TTextRecorder& Recorder() const { return FEngine; }

protected:
    int metric(PaintDeviceMetric Metric) const override {
        switch (Metric) {
        case PdmWidth:
            return FSize.width();
        case PdmHeight:
            return FSize.height();
        case PdmWidthMM:
            // Millimetres at 96 dpi (25.4 mm per inch): 960 pixels give 254 mm.
            return FSize.width() * 254 / 960;
        case PdmHeightMM:
            return FSize.height() * 254 / 960;
        case PdmNumColors:
            return 1 << 24;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize FSize;
    // mutable because paintEngine() is const but must return an engine that can be changed.
    mutable TTextRecorder FEngine;
};

} // namespace

QList<TPaintedText> PaintedTexts(QWidget* Widget) {
    TTextDevice device(Widget->size());
    // Rendered at offset 0,0 with the children, so the boxes are in Widget's own coordinates.
    Widget->render(&device, QPoint(), QRegion(), QWidget::DrawChildren);
    return device.Recorder().Texts;
}

QStringList TitlesPastTheirSection(QHeaderView* Header, QStringList* Cut) {
    QStringList past;
    const QPoint port = Header->viewport()->pos();
    for (const TPaintedText& t : PaintedTexts(Header)) {
        // The text's centre is turned into a viewport position, which logicalIndexAt expects.
        const int at = Header->orientation() == Qt::Horizontal ? int(t.Box.center().x()) - port.x()
                                                               : int(t.Box.center().y()) - port.y();
        const int section = Header->logicalIndexAt(at);
        // Texts that fall beyond every section are skipped.
        if (section < 0)
            continue;
        const int start = Header->sectionViewportPosition(section);
        const QRectF room = Header->orientation() == Qt::Horizontal
                                ? QRectF(port.x() + start, 0, Header->sectionSize(section), Header->height())
                                : QRectF(0, port.y() + start, Header->width(), Header->sectionSize(section));
        // Half a pixel for the text's rounding.
        if (!room.adjusted(-0.5, -0.5, 0.5, 0.5).contains(QRectF(t.Box.left(), room.top(), t.Box.width(), 1)))
            past << t.Text;
        // U+2026 is the ellipsis; cut titles are listed whether or not they also run past their
        // section.
        if (Cut && t.Text.endsWith(QChar(0x2026)))
            *Cut << t.Text;
    }
    return past;
}

QStringList TextsOutside(QWidget* Widget, const QRect& Within) {
    QStringList outside;
    const QRectF room = QRectF(Within).adjusted(-0.5, -0.5, 0.5, 0.5);
    for (const TPaintedText& t : PaintedTexts(Widget))
        if (room.intersects(t.Box) && !room.contains(t.Box))
            outside << t.Text;
    return outside;
}

QString ToolTipAt(QWidget* Widget, const QPoint& Pos) {
    // A tip hides after a short delay: gone before the next one is asked for.
    QToolTip::hideText();
    WaitUntil([] { return !QToolTip::isVisible(); }, 5000);
    QHelpEvent help(QEvent::ToolTip, Pos, Widget->mapToGlobal(Pos));
    QApplication::sendEvent(Widget, &help);
    // Only a tip made visible while the event is sent counts.
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}
