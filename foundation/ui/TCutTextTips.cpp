/*
 * Makes a view cut overlong cell texts and header titles with an ellipsis and show them whole in a
 * tool tip. Install attaches one instance as the view's child. That instance swaps each header's
 * style for an eliding proxy and filters events on the view, its viewport and each header
 * viewport. A tool-tip event there asks CutTextAt or CutTitleAt whether the text under the mouse
 * is cut. A font change runs followFont, which also runs when KeepWhole is called or a header's
 * section count changes.
 */
#include "TCutTextTips.h"

#include "MLWindowLanguage.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QHelpEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionHeader>
#include <QTableView>
#include <QToolTip>
#include <QTreeView>

#include <algorithm>
#include <cmath>

namespace {

// The font a header title is painted in: bold in a highlighted section.
QFont titleFont(const QFont& Font, bool Highlighted) {
    QFont f = Font;
    if (Highlighted)
        f.setBold(true);
    return f;
}

// The room a header label leaves its text: the label less its icon.
int titleRoom(const QStyle* Style, const QStyleOptionHeader& Label, const QWidget* Header) {
    // Example: a label 120 pixels wide with an icon whose small-icon metric is 16 leaves 120 - 16
    // - 2 = 102; a negative result becomes 0.
    int room = Label.rect.width();
    if (!Label.icon.isNull())
        room -= Style->pixelMetric(QStyle::PM_SmallIconSize, &Label, Header) + 2;
    return std::max(0, room);
}

// Draws header titles cut with "…" where Qt's header would clip them.
class TElidingHeaderStyle : public QProxyStyle {
public:
    void drawControl(ControlElement Element, const QStyleOption* Option, QPainter* Painter,
                     const QWidget* Widget) const override {
        const auto* label = qstyleoption_cast<const QStyleOptionHeader*>(Option);
        // Only header labels with text are cut; every other element, and an empty title, is drawn
        // unchanged.
        if (Element != CE_HeaderLabel || !label || label->text.isEmpty()) {
            QProxyStyle::drawControl(Element, Option, Painter, Widget);
            return;
        }
        QStyleOptionHeader cut = *label;
        // Measured in the bold font when the section is on (State_On), so the cut matches the
        // width the title is painted in.
        const QFontMetrics metrics(titleFont(Painter->font(), label->state & State_On));
        cut.text = metrics.elidedText(label->text, Qt::ElideRight, titleRoom(this, *label, Widget));
        QProxyStyle::drawControl(Element, &cut, Painter, Widget);
    }
};

} // namespace

TCutTextTips* TCutTextTips::Install(QAbstractItemView* View) {
    if (!View)
        return nullptr;
    // A second Install on the same view returns the first instance instead of adding the filters
    // twice.
    if (auto* existing = View->findChild<TCutTextTips*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new TCutTextTips(View);
}

TCutTextTips::TCutTextTips(QAbstractItemView* View) : QObject(View), FView(View) {
    FView->setTextElideMode(Qt::ElideRight);
    FView->installEventFilter(this);
    // The view itself is filtered for font changes, its viewport for tool tips over cells.
    FView->viewport()->installEventFilter(this);
    if (auto* tree = qobject_cast<QTreeView*>(FView))
        watchHeader(tree->header());
    if (auto* table = qobject_cast<QTableView*>(FView)) {
        watchHeader(table->horizontalHeader());
        watchHeader(table->verticalHeader());
        // Example: a default row of 30 pixels with a 20-pixel font line keeps 10 pixels of room,
        // which followFont adds back to the new font's height.
        FRowRoom = std::max(0, table->verticalHeader()->defaultSectionSize() - FView->fontMetrics().height());
    }
    followFont();
}

void TCutTextTips::watchHeader(QHeaderView* Header) {
    if (!Header)
        return;
    auto* style = new TElidingHeaderStyle;
    // Parented to the header, so the style is deleted with it.
    style->setParent(Header);
    Header->setStyle(style);
    Header->viewport()->installEventFilter(this);
    // Sections come anew with a model's reset, at their default size.
    connect(Header, &QHeaderView::sectionCountChanged, this, [this] { followFont(); });
    FHeaders << Header;
}

void TCutTextTips::KeepWhole(int Column, const QString& Widest) {
    FWholeColumns << qMakePair(Column, Widest);
    followFont();
}

void TCutTextTips::followFont() {
    for (QHeaderView* header : std::as_const(FHeaders))
        if (header->font() != FView->font())
            header->setFont(FView->font());
    if (!FHeaders.isEmpty() && FHeaders.first()->orientation() == Qt::Horizontal) {
        // The text, the margins a cell keeps beside it, the grid line.
        QHeaderView* columns = FHeaders.first();
        // Example: a focus-frame margin of 2 gives 2 * (2 + 1) + 1 = 7 pixels added to the advance
        // of the widest sample.
        const int margins =
            2 * (FView->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, FView) + 1) + 1;
        for (const auto& [column, widest] : std::as_const(FWholeColumns)) {
            const int needed =
                static_cast<int>(std::ceil(QFontMetricsF(FView->font()).horizontalAdvance(widest))) + margins;
            // Only widens: a section already wide enough, or a column outside the header's range,
            // is left as it is.
            if (column >= 0 && column < columns->count() && columns->sectionSize(column) < needed)
                columns->resizeSection(column, needed);
        }
    }
    // FRowRoom stays -1 for a view that is not a table, so only tables get their row height
    // adjusted.
    if (auto* table = qobject_cast<QTableView*>(FView); table && FRowRoom >= 0) {
        const int height = FView->fontMetrics().height() + FRowRoom;
        if (table->verticalHeader()->defaultSectionSize() != height)
            table->verticalHeader()->setDefaultSectionSize(height);
    }
}

QString TCutTextTips::CutTextAt(const QPoint& Pos) const {
    const QModelIndex index = FView->indexAt(Pos);
    // A model tool tip for the cell wins: returning empty leaves the view to show it.
    if (!index.isValid() || !index.data(Qt::ToolTipRole).toString().isEmpty())
        return {};
    const QString text = index.data(Qt::DisplayRole).toString();
    QAbstractItemDelegate* delegate = FView->itemDelegateForIndex(index);
    if (text.isEmpty() || !delegate)
        return {};
    QStyleOptionViewItem option;
    option.initFrom(FView);
    option.font = FView->font();
    option.fontMetrics = QFontMetrics(option.font);
    option.widget = FView;
    option.textElideMode = FView->textElideMode();
    const int icon = FView->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, FView);
    option.decorationSize = FView->iconSize().isValid() ? FView->iconSize() : QSize(icon, icon);
    option.rect = FView->visualRect(index);
    // Only the part of the cell inside the viewport counts, so a cell scrolled partly out of view
    // is reported as cut even when its own rect would fit.
    const int shown = option.rect.intersected(FView->viewport()->rect()).width();
    // The delegate's size hint for the options the view paints with is the width the whole text
    // needs.
    return delegate->sizeHint(option, index).width() > shown ? text : QString();
}

QString TCutTextTips::CutTitleAt(QHeaderView* Header, const QPoint& Pos) const {
    const int section = Header ? Header->logicalIndexAt(Pos) : -1;
    const QAbstractItemModel* model = Header ? Header->model() : nullptr;
    if (section < 0 || !model)
        return {};
    const Qt::Orientation orientation = Header->orientation();
    if (!model->headerData(section, orientation, Qt::ToolTipRole).toString().isEmpty())
        return {};
    const QString text = model->headerData(section, orientation, Qt::DisplayRole).toString();
    if (text.isEmpty())
        return {};
    QStyleOptionHeader option;
    option.initFrom(Header);
    option.section = section;
    option.orientation = orientation;
    option.text = text;
    option.icon = qvariant_cast<QIcon>(model->headerData(section, orientation, Qt::DecorationRole));
    // Rebuilds the section's option as the header paints it, then takes the label rect from the
    // style, so margins and icon are subtracted as in drawControl.
    const int start = Header->sectionViewportPosition(section);
    option.rect = orientation == Qt::Horizontal
                      ? QRect(start, 0, Header->sectionSize(section), Header->height())
                      : QRect(0, start, Header->width(), Header->sectionSize(section));
    QStyleOptionHeader label = option;
    label.rect = Header->style()->subElementRect(QStyle::SE_HeaderLabel, &option, Header);
    // Measured in the bold font whenever the header highlights sections.
    const QFontMetrics metrics(titleFont(Header->font(), Header->highlightSections()));
    return metrics.horizontalAdvance(text) > titleRoom(Header->style(), label, Header) ? text : QString();
}

bool TCutTextTips::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == FView && Event->type() == QEvent::FontChange) {
        followFont();
        // Not consumed: the view still handles its own font change.
        return false;
    }
    if (Event->type() != QEvent::ToolTip)
        return false;
    auto* help = static_cast<QHelpEvent*>(Event);
    auto* port = qobject_cast<QWidget*>(Watched);
    QString whole;
    // Cells are checked on the view's viewport and titles on each watched header's viewport; any
    // other watched object yields no text.
    if (Watched == FView->viewport()) {
        whole = CutTextAt(help->pos());
    } else {
        for (QHeaderView* header : std::as_const(FHeaders))
            if (Watched == header->viewport())
                whole = CutTitleAt(header, help->pos());
    }
    if (whole.isEmpty() || !port)
        return false; // the view's own tip, or none
    // Consumed after showing, so the view's default tool tip does not replace it.
    QToolTip::showText(help->globalPos(), PlainTextToolTip(whole), port);
    return true;
}
