#pragma once
// The decoded map pictures of one site, most recently shown first, within a budget of bytes.
// A zone decodes its map when it is first shown and keeps nothing itself: a site of a hundred
// buildings does not hold every plan in memory, and a plan shown a moment ago is shown again
// without decoding. The most recent picture stays even when it alone exceeds the budget (the
// view holds it anyway). Main thread only.

#include <QImage>
#include <QString>

#include <list>

class TMapPictureCache {
public:
    static constexpr qint64 DefaultBudgetBytes = 64LL * 1024 * 1024;

    explicit TMapPictureCache(qint64 BudgetBytes = DefaultBudgetBytes) : FBudget(BudgetBytes) {}

    // The picture stored under Name (any letter case), which becomes the most recent; null when
    // there is none.
    QImage Find(const QString& Name);
    void Insert(const QString& Name, const QImage& Picture);
    void Remove(const QString& Name);
    void Clear();

    qint64 Budget() const { return FBudget; }
    void SetBudget(qint64 BudgetBytes);
    qint64 Bytes() const { return FBytes; }
    int Count() const { return static_cast<int>(FEntries.size()); }

private:
    struct TEntry {
        QString Key;
        QImage Picture;
    };
    void trim();

    std::list<TEntry> FEntries;
    qint64 FBytes = 0;
    qint64 FBudget;
};
