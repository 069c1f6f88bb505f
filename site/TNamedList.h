#pragma once
// A list of named entries in the order they were added, looked up without regard to case (an
// entry whose name matches exactly is preferred). Used for the state pictures and the sounds.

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
