#pragma once
// The query model behind the history and values grids (and their reports' data set): field names
// as the header's Qt::UserRole data (the grid's language section and the report's fields use
// them), time stamps shown as local "yyyy-MM-dd HH:mm:ss", chosen fields centred.

#include <QSet>
#include <QSqlQueryModel>
#include <QString>

class TQueryGridModel : public QSqlQueryModel {
    Q_OBJECT
public:
    using QSqlQueryModel::QSqlQueryModel;

    // Fields (compared without regard to case) whose cells are centred.
    void SetCentredFields(const QStringList& Fields);
    // The column of a field, or -1.
    int FieldColumn(const QString& Field) const;
    // Reads every row now, so no statement stays open on the store's connection.
    void FetchAll();

    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;

protected:
    void queryChange() override;

private:
    QSet<QString> FCentred; // upper case
    // Worked out once per query.
    QSet<int> FTimeColumns;
    QSet<int> FCentredColumns;
};
