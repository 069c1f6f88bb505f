#pragma once
// A list of named entries in the order they were added, looked up without regard to case (an
// entry whose name matches exactly is preferred). Used for the state pictures and the sounds.

#include <QHash>
#include <QString>

#include <utility>
#include <vector>

template <class T> class TNamedList {
public:
    struct TEntry {
        QString Name;
        T Value;
    };

    void Add(const QString& Name, T Value) { FItems.push_back({Name, std::move(Value)}); }
    void Clear() { FItems.clear(); }
    int Count() const { return static_cast<int>(FItems.size()); }
    bool IsEmpty() const { return FItems.empty(); }
    const TEntry& At(int Index) const { return FItems.at(static_cast<size_t>(Index)); }

    int IndexOf(const QString& Name) const {
        for (size_t i = 0; i < FItems.size(); ++i)
            if (FItems[i].Name == Name)
                return static_cast<int>(i);
        for (size_t i = 0; i < FItems.size(); ++i)
            if (FItems[i].Name.compare(Name, Qt::CaseInsensitive) == 0)
                return static_cast<int>(i);
        return -1;
    }
    const T* Find(const QString& Name) const {
        const int i = IndexOf(Name);
        return i < 0 ? nullptr : &FItems[static_cast<size_t>(i)].Value;
    }

private:
    std::vector<TEntry> FItems;
};

// The first position of every key of a list, found exactly or without regard to case in constant
// time (a site holds a hundred panels and thousands of items that look their panel up). The
// owner adds each key as it appends it and rebuilds the index when it removes one.
class TKeyIndex {
public:
    void Clear() {
        FExact.clear();
        FFolded.clear();
    }
    void Add(const QString& Key, int Position) {
        if (!FExact.contains(Key))
            FExact.insert(Key, Position);
        const QString Folded = Key.toCaseFolded();
        if (!FFolded.contains(Folded))
            FFolded.insert(Folded, Position);
    }
    // The position of Key: an exact match first when PreferExact, else the first key equal without
    // regard to case; -1 when there is none.
    int Find(const QString& Key, bool PreferExact) const {
        if (PreferExact) {
            const auto It = FExact.constFind(Key);
            if (It != FExact.constEnd())
                return It.value();
        }
        return FFolded.value(Key.toCaseFolded(), -1);
    }

private:
    QHash<QString, int> FExact;
    QHash<QString, int> FFolded;
};
