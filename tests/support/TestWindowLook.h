#pragma once
// What a user meets on a window of the offscreen platform: a right click as the platform delivers
// it, the menu it opens, and the texts a widget paints.

#include <QList>
#include <QPoint>
#include <QRectF>
#include <QString>
#include <QStringList>

class QHeaderView;
class QMenu;
class QRect;
class QWidget;

// Writes a window's saved place into the program's ".pos" file: its section (the window's name
// cut before "_"), position and size, and state (0 normal, 2 maximised).
void WriteSavedPlace(const QString& Section, const QRect& Geometry, int State);
// Whether all of the window, frame included, lies on the available area of the primary screen
// (with a text saying where it is when not).
bool WholeOnTheScreen(const QWidget* Window, QString* Where = nullptr);

// A right click at Pos (Target's coordinates) on a shown window, through the window system: the
// press, the context menu event that follows it, the release. The popup menu that is open
// afterwards, nullptr when none is.
QMenu* RightClick(QWidget* Target, const QPoint& Pos);
// "text=number" for each action of a menu (its data() is the number), "-" for a separator.
QStringList CommandLines(const QMenu* Menu);

// One text as painted: the text, where it went and how wide it is, in the painted widget's
// coordinates, and the clip in force (empty: none).
struct TPaintedText {
    QString Text;
    QRectF Box;
    QRectF Clip;
};
// Every text Widget paints (with its children), in painting order.
QList<TPaintedText> PaintedTexts(QWidget* Widget);

// The titles a header paints past the section they stand in (cut silently at its edge), and,
// through Cut, those it paints cut with "…".
QStringList TitlesPastTheirSection(QHeaderView* Header, QStringList* Cut = nullptr);
// The texts Widget paints outside Within (Widget's coordinates; cut silently at its edges).
QStringList TextsOutside(QWidget* Widget, const QRect& Within);
// The tool tip shown when the mouse rests at Pos on Widget (empty when none is shown).
QString ToolTipAt(QWidget* Widget, const QPoint& Pos);
