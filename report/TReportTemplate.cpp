/*
 * Holds the fixed tables and helpers of the template model: the band types in page order with
 * their names, the known papers with their upright sizes, and band upkeep on a template. AddBand
 * keeps Bands sorted by rank in ReportBandTypes() with at most one band of each type. Name lookups
 * for band types and papers ignore case.
 */
#include "TReportTemplate.h"

#include <QSet>

#include <algorithm>

namespace {

struct TPaper {
    const char* Name;
    double Width;
    double Height;
};

// Upright sizes in mm, width before height; ReportPaperNames lists the papers in this order.
const TPaper Papers[] = {
    {"A3", 297, 420}, {"A4", 210, 297}, {"A5", 148, 210}, {"Letter", 215.9, 279.4}, {"Legal", 215.9, 355.6},
};

} // namespace

const QList<TReportBandType>& ReportBandTypes() {
    // A band's position in this list is its rank, which AddBand uses to keep Bands in page order.
    static const QList<TReportBandType> types = {TReportBandType::ReportTitle, TReportBandType::PageHeader,
                                                 TReportBandType::MasterData, TReportBandType::ReportSummary,
                                                 TReportBandType::PageFooter};
    return types;
}

QString ReportBandTypeName(TReportBandType Type) {
    switch (Type) {
    case TReportBandType::ReportTitle:
        return QStringLiteral("ReportTitle");
    case TReportBandType::PageHeader:
        return QStringLiteral("PageHeader");
    case TReportBandType::MasterData:
        return QStringLiteral("MasterData");
    case TReportBandType::ReportSummary:
        return QStringLiteral("ReportSummary");
    case TReportBandType::PageFooter:
        return QStringLiteral("PageFooter");
    }
    // Reached only for a value that is none of the enumerators.
    return {};
}

// Case is ignored: "pageheader" gives PageHeader. An unknown name gives nullopt.
std::optional<TReportBandType> ReportBandTypeFromName(const QString& Name) {
    for (TReportBandType t : ReportBandTypes())
        if (ReportBandTypeName(t).compare(Name, Qt::CaseInsensitive) == 0)
            return t;
    return std::nullopt;
}

std::optional<QSizeF> ReportPaperSize(const QString& Name) {
    for (const TPaper& p : Papers)
        if (Name.compare(QLatin1String(p.Name), Qt::CaseInsensitive) == 0)
            return QSizeF(p.Width, p.Height);
    return std::nullopt;
}

QStringList ReportPaperNames() {
    QStringList names;
    for (const TPaper& p : Papers)
        names << QString::fromLatin1(p.Name);
    return names;
}

QSizeF TReportPage::Size() const {
    return Orientation == TReportOrientation::Portrait ? QSizeF(PaperWidth, PaperHeight)
                                                       : QSizeF(PaperHeight, PaperWidth);
}

// The loop stores the table's own spelling, so "a4" is kept as "A4". Orientation and margins are
// left unchanged.
bool TReportPage::SetPaper(const QString& Name) {
    const std::optional<QSizeF> size = ReportPaperSize(Name);
    if (!size)
        return false;
    for (const TPaper& p : Papers)
        if (Name.compare(QLatin1String(p.Name), Qt::CaseInsensitive) == 0)
            Paper = QString::fromLatin1(p.Name);
    PaperWidth = size->width();
    PaperHeight = size->height();
    return true;
}

TReportTemplate TReportTemplate::NewReport() {
    TReportTemplate t;
    t.Page = TReportPage();
    t.DefaultFont = TReportFont();
    t.AddBand(TReportBandType::ReportTitle).Height = 15;
    t.AddBand(TReportBandType::PageHeader).Height = 8;
    TReportBand& data = t.AddBand(TReportBandType::MasterData);
    data.Height = 6;
    data.DataSet = QStringLiteral("frDataSet");
    t.AddBand(TReportBandType::PageFooter).Height = 8;
    return t;
}

TReportBand* TReportTemplate::FindBand(TReportBandType Type) {
    for (TReportBand& b : Bands)
        if (b.Type == Type)
            return &b;
    return nullptr;
}

const TReportBand* TReportTemplate::FindBand(TReportBandType Type) const {
    for (const TReportBand& b : Bands)
        if (b.Type == Type)
            return &b;
    return nullptr;
}

TReportBand& TReportTemplate::AddBand(TReportBandType Type) {
    if (TReportBand* found = FindBand(Type))
        return *found;
    const QList<TReportBandType>& order = ReportBandTypes();
    const auto rank = [&order](TReportBandType T) { return order.indexOf(T); };
    qsizetype at = 0;
    // Moves past the bands of lower rank; e.g. with ReportTitle and PageFooter present, a
    // MasterData band is inserted at index 1, between them.
    while (at < Bands.size() && rank(Bands[at].Type) < rank(Type))
        ++at;
    TReportBand band;
    band.Type = Type;
    Bands.insert(at, band);
    return Bands[at];
}

void TReportTemplate::RemoveBand(TReportBandType Type) {
    Bands.removeIf([Type](const TReportBand& b) { return b.Type == Type; });
}

// Names are compared lowercased, so when "memo1" is taken, "Memo" gives "Memo2". The loop ends
// because only finitely many names are in use.
QString TReportTemplate::UniqueTextName(const QString& Prefix) const {
    QSet<QString> used;
    for (const TReportBand& b : Bands)
        for (const TReportText& t : b.Texts)
            used.insert(t.Name.toLower());
    for (int n = 1;; ++n) {
        const QString name = Prefix + QString::number(n);
        if (!used.contains(name.toLower()))
            return name;
    }
}
