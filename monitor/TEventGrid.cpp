/*
 * Shows the event rows of a SQL query model in the fixed columns from EventListColumns. A proxy
 * maps each grid column to the source column with the same field name. The proxy forwards the
 * source's reset, row, data and layout signals, rebuilds its column map on reset or on column
 * insertion, and reformats the two time fields. Field reads any column of a query row by name; the
 * row colour and the item key use it. TEventGrid sets up the view, colour delegate and cut-text
 * tips, hides the item key column, and hands the current row's item key to a double-click
 * callback.
 */
#include "TEventGrid.h"

#include "TCutTextTips.h"
#include "TGridColors.h"
#include "TGridColumns.h"
#include "Tdm.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QStyle>

#include <algorithm>

namespace {

const QList<TGridColumn>& Columns() {
    return EventListColumns();
}

int ColumnCount() {
    return static_cast<int>(Columns().size());
}

// The times as the grid shows them, and the widest of them (digits of the widest kind).
const QString TimeFormat = QStringLiteral("yyyy.MM.dd HH:mm:ss");
const QString WidestTime = QStringLiteral("8888.88.88 88:88:88");

bool IsTimeField(const QString& Field) {
    return Field == QLatin1String("EVENT_TIME") || Field == QLatin1String("CONFIRM_TIME");
}

} // namespace

TEventGridModel::TEventGridModel(QObject* Parent) : QAbstractProxyModel(Parent) {
    // Titles start from the column table and may be replaced through setHeaderData. Every column
    // starts unmapped (-1) until a source is set.
    for (const TGridColumn& c : Columns())
        FTitles << c.Title;
    FSourceColumns.fill(-1, ColumnCount());
}

int TEventGridModel::ColumnOf(const QString& FieldName) {
    // Field names match case-insensitively, so a lower-case name such as "itemkey" finds its
    // column whatever case the table uses. An unknown name gives -1.
    for (int i = 0; i < ColumnCount(); ++i)
        if (FieldName.compare(Columns().at(i).Field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void TEventGridModel::setSourceModel(QAbstractItemModel* Source) {
    // The whole switch is one reset. The old source's signals are disconnected first, so its later
    // changes no longer reach this proxy.
    beginResetModel();
    if (sourceModel())
        disconnect(sourceModel(), nullptr, this, nullptr);
    QAbstractProxyModel::setSourceModel(Source);
    if (Source) {
        connect(Source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
        // Between the source's two reset signals the column map is rebuilt, because a new query
        // may return its columns in a different order.
        connect(Source, &QAbstractItemModel::modelReset, this, [this] {
            SourceReset();
            endResetModel();
        });
        // Rows map one to one, so inserts and removals are forwarded with the same row numbers.
        connect(
            Source, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex&, int First, int Last) { beginInsertRows(QModelIndex(), First, Last); });
        connect(Source, &QAbstractItemModel::rowsInserted, this, [this] { endInsertRows(); });
        connect(
            Source, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int First, int Last) { beginRemoveRows(QModelIndex(), First, Last); });
        connect(Source, &QAbstractItemModel::rowsRemoved, this, [this] { endRemoveRows(); });
        connect(Source, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& TopLeft, const QModelIndex& BottomRight) {
                    // A change in any source columns is widened to every grid column of the same
                    // rows.
                    emit dataChanged(index(TopLeft.row(), 0), index(BottomRight.row(), ColumnCount() - 1));
                });
        connect(Source, &QAbstractItemModel::layoutAboutToBeChanged, this,
                [this] { emit layoutAboutToBeChanged(); });
        connect(Source, &QAbstractItemModel::layoutChanged, this, [this] { emit layoutChanged(); });
        // Columns added to the source may be fields the grid needs, so the proxy resets and maps
        // again.
        connect(Source, &QAbstractItemModel::columnsInserted, this, [this] {
            beginResetModel();
            SourceReset();
            endResetModel();
        });
    }
    SourceReset();
    endResetModel();
}

void TEventGridModel::SourceReset() {
    // Without a QSqlQueryModel every column stays at -1. Otherwise each field is looked up by name
    // in the query record, and a field the query lacks gives -1.
    FSourceColumns.fill(-1, ColumnCount());
    auto* sql = qobject_cast<QSqlQueryModel*>(sourceModel());
    if (!sql)
        return;
    const QSqlRecord record = sql->record();
    for (int i = 0; i < ColumnCount(); ++i)
        FSourceColumns[i] = record.indexOf(Columns().at(i).Field);
}

int TEventGridModel::SourceColumn(int Column) const {
    return Column >= 0 && Column < ColumnCount() ? FSourceColumns.at(Column) : -1;
}

QModelIndex TEventGridModel::mapToSource(const QModelIndex& Proxy) const {
    if (!Proxy.isValid() || !sourceModel())
        return {};
    const int column = SourceColumn(Proxy.column());
    // An unmapped grid column, or a missing source, gives an invalid source index.
    return column < 0 ? QModelIndex() : sourceModel()->index(Proxy.row(), column);
}

QModelIndex TEventGridModel::mapFromSource(const QModelIndex& Source) const {
    if (!Source.isValid())
        return {};
    // Searches the map for the source column and takes the first grid column showing it; a source
    // column no grid column shows gives an invalid index.
    const int column = static_cast<int>(FSourceColumns.indexOf(Source.column()));
    return column < 0 ? QModelIndex() : index(Source.row(), column);
}

QModelIndex TEventGridModel::index(int Row, int Column, const QModelIndex& Parent) const {
    // Rows are bounded by the source's current row count, so rows not yet fetched have no index.
    if (Parent.isValid() || Row < 0 || Column < 0 || Column >= ColumnCount() || Row >= rowCount())
        return {};
    return createIndex(Row, Column);
}

QModelIndex TEventGridModel::parent(const QModelIndex&) const {
    return {};
}

int TEventGridModel::rowCount(const QModelIndex& Parent) const {
    return Parent.isValid() || !sourceModel() ? 0 : sourceModel()->rowCount();
}

int TEventGridModel::columnCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : ColumnCount();
}

QVariant TEventGridModel::data(const QModelIndex& Index, int Role) const {
    if (!Index.isValid())
        return {};
    const QString& field = Columns().at(Index.column()).Field;
    // Event time is centred; confirm time keeps the alignment the source gives.
    if (Role == Qt::TextAlignmentRole && field == QLatin1String("EVENT_TIME"))
        return QVariant::fromValue(Qt::AlignCenter);
    const QVariant value = QAbstractProxyModel::data(Index, Role);
    // Time fields are parsed by Tdm::ParseTime and shown in TimeFormat. A null value, or one that
    // does not parse, is shown as it came.
    if (Role == Qt::DisplayRole && IsTimeField(field) && !value.isNull()) {
        const QDateTime time = Tdm::ParseTime(value.toString());
        if (time.isValid())
            return time.toString(TimeFormat);
    }
    return value;
}

QVariant TEventGridModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    if (Orientation != Qt::Horizontal || Section < 0 || Section >= ColumnCount())
        return QAbstractProxyModel::headerData(Section, Orientation, Role);
    // Display titles come from FTitles, which setHeaderData may have renamed. UserRole gives the
    // column's field name.
    if (Role == Qt::DisplayRole)
        return FTitles.at(Section);
    if (Role == Qt::UserRole)
        return Columns().at(Section).Field;
    return {};
}

bool TEventGridModel::setHeaderData(int Section, Qt::Orientation Orientation, const QVariant& Value,
                                    int Role) {
    // Only the horizontal titles of existing columns change, through DisplayRole or EditRole, and
    // views are told through headerDataChanged.
    if (Orientation != Qt::Horizontal || Section < 0 || Section >= ColumnCount() ||
        (Role != Qt::DisplayRole && Role != Qt::EditRole))
        return false;
    FTitles[Section] = Value.toString();
    emit headerDataChanged(Orientation, Section, Section);
    return true;
}

bool TEventGridModel::canFetchMore(const QModelIndex& Parent) const {
    // Fetching passes straight to the source, so the view pulls further query rows as it scrolls.
    return !Parent.isValid() && sourceModel() && sourceModel()->canFetchMore(QModelIndex());
}

void TEventGridModel::fetchMore(const QModelIndex& Parent) {
    if (!Parent.isValid() && sourceModel())
        sourceModel()->fetchMore(QModelIndex());
}

QString TEventGridModel::Field(int Row, const QString& Name) const {
    // Reads the source record directly, so it reaches fields the grid does not show, such as
    // STATETYPE. An out-of-range row or an unknown name gives an empty text.
    auto* sql = qobject_cast<QSqlQueryModel*>(sourceModel());
    if (!sql || Row < 0 || Row >= sql->rowCount())
        return {};
    const int column = sql->record().indexOf(Name);
    return column < 0 ? QString() : sql->index(Row, column).data().toString();
}

TEventGrid::TEventGrid(QWidget* Parent) : QTableView(Parent), FModel(new TEventGridModel(this)) {
    setObjectName(QStringLiteral("dbgLogData"));
    setFrameShape(QFrame::NoFrame);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setWordWrap(false);
    QPalette p = palette();
    p.setColor(QPalette::Base, QColor(0xF4, 0xF7, 0xFC)); // the colour of an inactive border
    setPalette(p);
    verticalHeader()->setVisible(true);
    // Each row is one line of text plus 6 px.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setDefaultSectionSize(150);
    setModel(FModel);
    // The delegate colours each row by the STATETYPE field of its source row, read through Field.
    setItemDelegate(new TGridColorDelegate(
        [Model = FModel](const QModelIndex& Index) {
            return EventStateColors(Model->Field(Index.row(), QStringLiteral("STATETYPE")));
        },
        this));
    // The item key column is hidden again in SetEvents after each new source.
    setColumnHidden(TEventGridModel::ColumnOf(QStringLiteral("itemkey")), true);
    // Texts too long for their column are cut with "…" and whole in their tips; the times are
    // shown whole at any font.
    TCutTextTips* tips = TCutTextTips::Install(this);
    for (const char* time : {"event_time", "confirm_time"})
        tips->KeepWhole(TEventGridModel::ColumnOf(QLatin1String(time)), WidestTime);
}

QSize TEventGrid::minimumSizeHint() const {
    QSize size = QTableView::minimumSizeHint();
    // The minimum height fits the header, three rows, a horizontal scroll bar and the frame. For
    // example, a 24 px header, 20 px rows, a 16 px bar and a 1 px frame give 24 + 60 + 16 + 2 =
    // 102 px.
    const int rows = horizontalHeader()->sizeHint().height() + 3 * verticalHeader()->defaultSectionSize() +
                     style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this) + 2 * frameWidth();
    size.setHeight(std::max(size.height(), rows));
    return size;
}

void TEventGrid::SetEvents(QSqlQueryModel* Events) {
    FModel->setSourceModel(Events);
    // Every column is set back to 150 px on each new source, dropping widths the operator dragged.
    for (int c = 0; c < FModel->columnCount(); ++c)
        setColumnWidth(c, 150);
    setColumnHidden(TEventGridModel::ColumnOf(QStringLiteral("itemkey")), true);
}

QString TEventGrid::CurrentItemKey() const {
    const QModelIndex current = currentIndex();
    // Empty when there is no current cell. The key is read from the source row even though its
    // column is hidden.
    return current.isValid() ? FModel->Field(current.row(), QStringLiteral("ITEMKEY")) : QString();
}

void TEventGrid::mouseDoubleClickEvent(QMouseEvent* Event) {
    // The base handler runs first, so the click sets the current index before the key is read.
    QTableView::mouseDoubleClickEvent(Event);
    if (OnItemKeyDoubleClick && currentIndex().isValid())
        OnItemKeyDoubleClick(CurrentItemKey());
}
