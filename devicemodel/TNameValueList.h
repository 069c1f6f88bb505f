#pragma once
// An ordered list of "name=value" entries whose names are compared ignoring case; setting a name
// that exists replaces its value in its place.

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class TNameValueList {
public:
    void SetValue(const QString& Name, const QString& Value);
    // -1 when no entry has that name.
    int IndexOfName(const QString& Name) const;
    QString Value(const QString& Name) const;
    bool Contains(const QString& Name) const { return IndexOfName(Name) >= 0; }
    int Count() const { return static_cast<int>(FItems.size()); }
    const QString& NameAt(int Index) const { return FItems.at(Index).first; }
    const QString& ValueAt(int Index) const { return FItems.at(Index).second; }
    void Clear() {
        FItems.clear();
        FIndex.clear();
    }
    // "name=value" per entry.
    QStringList Lines() const;

private:
    // Names are looked up by hash once a list is longer than this (a description with thousands of
    // commands in one group still loads in linear time).
    static constexpr int IndexAbove = 8;
    QList<QPair<QString, QString>> FItems;
    QHash<QString, int> FIndex; // case-folded name -> position, once the list is long
};
