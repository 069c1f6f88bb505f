#pragma once
// The event grid of the main window ("dbgLogData") on the store's current-run list: the columns
// event type, event time, confirmation time, device, zone, item, code (hidden), state and
// confirming operator, each 150 wide; rows coloured by STATETYPE (a selected row swaps text and
// background); a double click asks for the row's item key.

#include <QAbstractProxyModel>
#include <QTableView>

#include <functional>

class QSqlQueryModel;

// The event list's columns (EventListColumns) over the current-run list's fifteen. Header titles
// can be set (the language files do); Qt::UserRole of a header gives the column's field name.
class TEventGridModel : public QAbstractProxyModel {
    Q_OBJECT
public:
    explicit TEventGridModel(QObject* Parent = nullptr);

    void setSourceModel(QAbstractItemModel* Source) override;
    QModelIndex mapToSource(const QModelIndex& Proxy) const override;
    QModelIndex mapFromSource(const QModelIndex& Source) const override;
    QModelIndex index(int Row, int Column, const QModelIndex& Parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& Child) const override;
    int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
    bool setHeaderData(int Section, Qt::Orientation Orientation, const QVariant& Value,
                       int Role = Qt::EditRole) override;
    bool canFetchMore(const QModelIndex& Parent) const override;
    void fetchMore(const QModelIndex& Parent) override;

    // A field of a row of the source ("STATETYPE", "ITEMKEY", ...).
    QString Field(int Row, const QString& Name) const;
    // Column of a field name in the grid ("itemkey"), -1 when not shown.
    static int ColumnOf(const QString& FieldName);

private:
    int SourceColumn(int Column) const;
    void SourceReset();

    QList<QString> FTitles;
    QList<int> FSourceColumns;
};

class TEventGrid : public QTableView {
    Q_OBJECT
public:
    explicit TEventGrid(QWidget* Parent = nullptr);

    void SetEvents(QSqlQueryModel* Events);
    TEventGridModel* GridModel() const { return FModel; }
    // The ITEMKEY of the current row; empty without one.
    QString CurrentItemKey() const;

    std::function<void(const QString& ItemKey)> OnItemKeyDoubleClick;

    // Room for the titles and three rows at the grid's font, whatever the font.
    QSize minimumSizeHint() const override;

protected:
    void mouseDoubleClickEvent(QMouseEvent* Event) override;

private:
    TEventGridModel* FModel;
};
