#pragma once
// The rows a report reads: a data set by name, with named fields.
//
// TModelDataSet reads a window's item model as it stands (the grid's data source): field names
// are the header's Qt::UserRole data where the model gives one (else its header text), values
// are the display texts of the cells. It fetches every row of an incremental model before the
// report counts them, and never changes the model.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

class QAbstractItemModel;

class TReportDataSet {
public:
    virtual ~TReportDataSet() = default;
    virtual QString Name() const = 0;
    virtual int RowCount() = 0;
    // Index of a field (names compared without regard to case), or -1.
    virtual int FieldIndex(const QString& Field) const = 0;
    virtual QVariant Value(int Row, int Field) const = 0;
};

class TModelDataSet : public TReportDataSet {
public:
    TModelDataSet(QString Name, QAbstractItemModel* Model);

    QString Name() const override { return FName; }
    int RowCount() override;
    int FieldIndex(const QString& Field) const override;
    QVariant Value(int Row, int Field) const override;
    QStringList FieldNames() const { return FFields; }

private:
    QString FName;
    QAbstractItemModel* FModel;
    QStringList FFields;
    QHash<QString, int> FIndex; // lower-case field name -> column
};
