#pragma once
// Texts a view cannot show whole are never cut silently: they are cut visibly, with "…", and
// shown whole in a tool tip.
// - Cells: the view cuts a text that does not fit with "…" (Qt::ElideRight); the tip shows it
//   whole while the mouse rests on it.
// - Header titles: cut with "…" to their section (Qt's header draws them clipped), whole in the
//   tip.
// - The header follows the view's font (Qt leaves a header with a model at the font it had), and
//   the rows of a table keep their room around a line of it, so a larger font cuts no row.
// A cell or title whose model gives a tool tip of its own keeps that one.

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

class QAbstractItemView;
class QHeaderView;
class QPoint;

class TCutTextTips : public QObject {
    Q_OBJECT
public:
    // Installs the behaviour on View (once; the object is a child of the view).
    static TCutTextTips* Install(QAbstractItemView* View);
    // A column of values (numbers, times, ports) that are shown whole: never narrower than its
    // font needs for Widest (made wider as the font grows; the user may still narrow it).
    void KeepWhole(int Column, const QString& Widest);

    // The whole text of the cell or header title at Pos (the viewport's or the header's
    // coordinates) when it is cut there, else an empty text.
    QString CutTextAt(const QPoint& Pos) const;
    QString CutTitleAt(QHeaderView* Header, const QPoint& Pos) const;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    explicit TCutTextTips(QAbstractItemView* View);
    void watchHeader(QHeaderView* Header);
    void followFont();

    QAbstractItemView* FView;
    QList<QHeaderView*> FHeaders;
    QList<QPair<int, QString>> FWholeColumns;
    int FRowRoom = -1; // a table's row height beyond one line of its font
};
