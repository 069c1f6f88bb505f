/*
 * Looks names up by a case-insensitive scan while the list is short; once it grows past IndexAbove
 * entries, SetValue builds a hash of case-folded names to positions, and every later lookup and
 * append uses that hash.
 */
#include "TNameValueList.h"

int TNameValueList::IndexOfName(const QString& Name) const {
    if (!FIndex.isEmpty())
        return FIndex.value(Name.toCaseFolded(), -1);
    for (int i = 0; i < FItems.size(); ++i)
        if (FItems[i].first.compare(Name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void TNameValueList::SetValue(const QString& Name, const QString& Value) {
    const int i = IndexOfName(Name);
    if (i >= 0) {
        FItems[i].second = Value;
        return;
    }
    FItems.append({Name, Value});
    if (!FIndex.isEmpty()) {
        FIndex.insert(Name.toCaseFolded(), static_cast<int>(FItems.size()) - 1);
    } else if (FItems.size() > IndexAbove) {
        // Reached when the ninth entry is appended: every entry is indexed at once.
        for (int k = 0; k < FItems.size(); ++k)
            FIndex.insert(FItems[k].first.toCaseFolded(), k); // the first of equal names was kept
    }
}

QString TNameValueList::Value(const QString& Name) const {
    const int i = IndexOfName(Name);
    return i >= 0 ? FItems[i].second : QString();
}

QStringList TNameValueList::Lines() const {
    QStringList out;
    for (const auto& item : FItems)
        out << item.first + u'=' + item.second;
    return out;
}
