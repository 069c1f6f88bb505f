/*
 * Keeps decoded pictures in a list ordered from most recent, keyed by trimmed lower-case name,
 * with a running byte total. Find moves a hit to the front, and trim drops entries from the back
 * until the total fits the budget.
 */
#include "TMapPictureCache.h"

namespace {
QString keyOf(const QString& Name) {
    // " Plan.PNG " and "plan.png" share one entry.
    return Name.trimmed().toLower();
}
} // namespace

QImage TMapPictureCache::Find(const QString& Name) {
    const QString Key = keyOf(Name);
    for (auto It = FEntries.begin(); It != FEntries.end(); ++It)
        if (It->Key == Key) {
            // splice moves the node to the front without copying the picture.
            FEntries.splice(FEntries.begin(), FEntries, It);
            return FEntries.front().Picture;
        }
    return QImage();
}

void TMapPictureCache::Insert(const QString& Name, const QImage& Picture) {
    // Inserting under an existing name replaces the old entry, and a null picture only removes it.
    Remove(Name);
    if (Picture.isNull())
        return;
    FEntries.push_front(TEntry{keyOf(Name), Picture});
    FBytes += Picture.sizeInBytes();
    trim();
}

void TMapPictureCache::Remove(const QString& Name) {
    const QString Key = keyOf(Name);
    for (auto It = FEntries.begin(); It != FEntries.end(); ++It)
        if (It->Key == Key) {
            FBytes -= It->Picture.sizeInBytes();
            FEntries.erase(It);
            return;
        }
}

void TMapPictureCache::Clear() {
    FEntries.clear();
    FBytes = 0;
}

void TMapPictureCache::SetBudget(qint64 BudgetBytes) {
    FBudget = BudgetBytes;
    trim();
}

void TMapPictureCache::trim() {
    // At least one entry stays: with a 64 MiB budget, a single 100 MiB picture is kept.
    while (FBytes > FBudget && FEntries.size() > 1) {
        FBytes -= FEntries.back().Picture.sizeInBytes();
        FEntries.pop_back();
    }
}
