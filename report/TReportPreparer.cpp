/*
 * Lays out a report in two passes. First it decides which bands go on which page, at which height
 * and with which data row. Then it resolves each text object's references once and fills the pages
 * with final texts. Placing waits until the whole page list exists, because [PAGES] needs the
 * final count on every page. TLayout holds the template, the input, the chosen data set and the
 * per-band resolved texts that ResolveTexts builds and Place reads. PrepareReport makes a fresh
 * one for each call.
 */
#include "TReportPreparer.h"

#include "TReportDataSet.h"
#include "TReportExpression.h"

#include <QHash>
#include <QLocale>

#include <optional>

QStringList TPreparedReport::PageTexts(int Page) const {
    QStringList texts;
    // A page number out of range yields an empty list.
    if (Page < 0 || Page >= PageCount())
        return texts;
    for (const TPreparedText& t : Pages[static_cast<size_t>(Page)].Texts)
        texts << t.Text;
    return texts;
}

namespace {

// Tolerance in mm, so bands whose heights add up exactly to the limit are not refused because of
// rounding.
constexpr double Epsilon = 1e-6;

// One band placed on a page: which band, at which height, on which row.
struct TPlacedBand {
    const TReportBand* Band;
    double Top; // mm from the top of the printable area
    int Row;    // -1: no row yet
};

// How one reference is answered, decided once per preparation.
struct TResolvedReference {
    // Literal is the default: a reference nothing answers keeps its Source as Text and prints as
    // written.
    enum Kind { Literal, Field, Value, Page, Pages, Line } What = Literal;
    int FieldIndex = -1;
    QString Text; // Literal and Value: the printed text
};

struct TResolvedText {
    int Object;
    const TReportText* Source;
    std::vector<TReportSegment> Segments;
    std::vector<TResolvedReference> References; // one per segment
};

QString Num(double V) {
    // Shortest exact form for mm in error texts, so 12.5 prints as "12.5".
    return QString::number(V, 'g', QLocale::FloatingPointShortest);
}

class TLayout {
public:
    TLayout(const TReportTemplate& T, const TReportInput& In) : FTemplate(T), FInput(In) {}

    bool Run(TPreparedReport& Out, QString* Error) {
        const TReportPage& page = FTemplate.Page;
        const double height = page.PrintableHeight();
        const TReportBand* title = FTemplate.FindBand(TReportBandType::ReportTitle);
        const TReportBand* header = FTemplate.FindBand(TReportBandType::PageHeader);
        const TReportBand* data = FTemplate.FindBand(TReportBandType::MasterData);
        const TReportBand* summary = FTemplate.FindBand(TReportBandType::ReportSummary);
        const TReportBand* footer = FTemplate.FindBand(TReportBandType::PageFooter);
        const double headerHeight = header ? header->Height : 0;
        const double footerHeight = footer ? footer->Height : 0;
        // Example: 270 mm printable with a 15 mm footer lets bands reach down to 255 mm.
        const double bottom = height - footerHeight; // rows end here

        if (data) {
            // Without a data band there are no rows at all; with one, its data set must be among
            // the inputs.
            FDataSet = FindDataSet(data->DataSet);
            if (!FDataSet) {
                return Fail(
                    Error,
                    QStringLiteral("the data band reads the data set \"%1\", which this report is not given")
                        .arg(data->DataSet));
            }
        }
        // Above is the height already taken on the page. Data and summary are checked below the
        // page header alone, as they would sit on a later page.
        const auto fits = [&](const TReportBand* Band, double Above, const QString& What) {
            if (!Band || Above + Band->Height <= bottom + Epsilon)
                return true;
            return Fail(
                Error,
                QStringLiteral("the %1 band (%2 mm) does not fit on a page between the bands above it and "
                               "the page footer (%3 mm printable)")
                    .arg(What, Num(Band->Height), Num(height)));
        };
        // Every page after the first must take at least one row (or the summary), or the layout
        // would never end.
        if (!fits(title, 0, QStringLiteral("title")) ||
            !fits(header, title ? title->Height : 0, QStringLiteral("page header")) ||
            !fits(data, headerHeight, QStringLiteral("data")) ||
            !fits(summary, headerHeight, QStringLiteral("summary")))
            return false;

        // RowCount may fetch a whole incremental model, so it is asked once; FRowCount bounds the
        // rows Place reads.
        const int rows = FDataSet ? FDataSet->RowCount() : 0;
        FRowCount = rows;
        std::vector<std::vector<TPlacedBand>> pages;
        double y = 0;
        // Non-data bands take lastRow. Headers get the first row of their page and footers the
        // last. With 3 rows per page and 5 rows, page 1 has header row 0 and footer row 2, page 2
        // header row 3 and footer row 4. With no rows, every band gets -1.
        int lastRow = rows > 0 ? 0 : -1;
        const auto startPage = [&](bool First) {
            pages.emplace_back();
            y = 0;
            if (First && title) {
                pages.back().push_back({title, y, lastRow});
                y += title->Height;
            }
            if (header) {
                pages.back().push_back({header, y, lastRow});
                y += header->Height;
            }
        };
        const auto endPage = [&] {
            // The footer is pinned to the page bottom, whatever height the rows reached.
            if (footer)
                pages.back().push_back({footer, height - footerHeight, lastRow});
        };
        startPage(true);
        if (data) {
            for (int r = 0; r < rows; ++r) {
                // When the title leaves no room on the first page, the first row opens page two;
                // the fits checks ensure that a row then fits.
                if (y + data->Height > bottom + Epsilon) {
                    endPage();
                    lastRow = r;
                    startPage(false);
                }
                pages.back().push_back({data, y, r});
                lastRow = r;
                y += data->Height;
            }
        }
        if (summary) {
            // A summary that does not fit moves to a new page, where the fits check guarantees it
            // fits below the header.
            if (y + summary->Height > bottom + Epsilon) {
                endPage();
                startPage(false);
            }
            pages.back().push_back({summary, y, lastRow});
            y += summary->Height;
        }
        endPage();

        // Out is replaced only here, after every check passed, so a failed preparation leaves it
        // untouched.
        Out = TPreparedReport();
        Out.Page = page;
        // Must run before Place, which reads Objects and FBandTexts.
        ResolveTexts(Out);
        Out.Pages.resize(pages.size());
        for (size_t p = 0; p < pages.size(); ++p)
            for (const TPlacedBand& placed : pages[p])
                Place(Out, static_cast<int>(p), static_cast<int>(pages.size()), placed);
        return true;
    }

private:
    static bool Fail(QString* Error, const QString& Why) {
        if (Error)
            *Error = Why;
        return false;
    }

    TReportDataSet* FindDataSet(const QString& Name) const {
        for (TReportDataSet* d : FInput.DataSets)
            if (d && d->Name().compare(Name, Qt::CaseInsensitive) == 0)
                return d;
        return nullptr;
    }

    // Decides for every reference of every text object what answers it.
    void ResolveTexts(TPreparedReport& Out) {
        // One timestamp serves every DATE and TIME; Input.Now fixes it when valid.
        const QDateTime now = FInput.Now.isValid() ? FInput.Now : QDateTime::currentDateTime();
        // Missing variables are cached as nullopt too, so the callback is asked once per distinct
        // spelling of a name.
        QHash<QString, std::optional<QVariant>> variables;
        const auto variable = [&](const QString& Name) -> std::optional<QVariant> {
            const auto found = variables.constFind(Name);
            if (found != variables.constEnd())
                return *found;
            std::optional<QVariant> value;
            QVariant v;
            if (FInput.Variables && FInput.Variables(Name, v))
                value = v;
            variables.insert(Name, value);
            return value;
        };
        for (const TReportBand& band : FTemplate.Bands) {
            // Every band gets an entry, so Place finds an empty list for bands without texts.
            FBandTexts[&band] = {};
            for (const TReportText& text : band.Texts) {
                TResolvedText r;
                // Objects grow in band and text order; Object ties each placed text back to its
                // object.
                r.Object = static_cast<int>(Out.Objects.size());
                r.Source = &text;
                Out.Objects.push_back(text);
                r.Segments = ParseReportText(text.Text);
                for (const TReportSegment& s : r.Segments) {
                    TResolvedReference ref;
                    if (!s.IsReference) {
                        ref.Text = s.Literal;
                    } else {
                        const TReportReference& n = s.Reference;
                        ref.Text = n.Source;
                        if (!n.DataSet.isEmpty()) {
                            TReportDataSet* d = FindDataSet(n.DataSet);
                            // A qualified field resolves only in the data band's own data set; any
                            // other stays literal.
                            const int field = d && d == FDataSet ? d->FieldIndex(n.Name) : -1;
                            if (field >= 0) {
                                ref.What = TResolvedReference::Field;
                                ref.FieldIndex = field;
                            }
                        } else if (const int field = FDataSet ? FDataSet->FieldIndex(n.Name) : -1;
                                   field >= 0) {
                            ref.What = TResolvedReference::Field;
                            ref.FieldIndex = field;
                        } else if (const std::optional<QVariant> v = variable(n.Name)) {
                            ref.What = TResolvedReference::Value;
                            // Variables are formatted once here, unlike fields, which are
                            // formatted per row in Place.
                            ref.Text = FormatReportValue(*v, n.Format, n.Pattern);
                        } else {
                            // System names ignore case; any other name stays Literal and prints as
                            // written.
                            const QString upper = n.Name.toUpper();
                            if (upper == QLatin1String("PAGE")) {
                                ref.What = TResolvedReference::Page;
                            } else if (upper == QLatin1String("PAGES")) {
                                ref.What = TResolvedReference::Pages;
                            } else if (upper == QLatin1String("LINE")) {
                                ref.What = TResolvedReference::Line;
                            } else if (upper == QLatin1String("DATE")) {
                                ref.What = TResolvedReference::Value;
                                // DATE defaults to the date format, but an explicit one such as
                                // [DATE|datetime] wins.
                                ref.Text = FormatReportValue(
                                    now, n.Format.isEmpty() ? QStringLiteral("date") : n.Format, n.Pattern);
                            } else if (upper == QLatin1String("TIME")) {
                                ref.What = TResolvedReference::Value;
                                ref.Text = FormatReportValue(
                                    now, n.Format.isEmpty() ? QStringLiteral("time") : n.Format, n.Pattern);
                            }
                        }
                    }
                    r.References.push_back(std::move(ref));
                }
                FBandTexts[&band].push_back(std::move(r));
            }
        }
    }

    void Place(TPreparedReport& Out, int PageIndex, int PageCount, const TPlacedBand& Placed) {
        const TReportPage& page = FTemplate.Page;
        TPreparedPage& target = Out.Pages[static_cast<size_t>(PageIndex)];
        for (const TResolvedText& r : FBandTexts[Placed.Band]) {
            QString text;
            for (size_t i = 0; i < r.Segments.size(); ++i) {
                const TResolvedReference& ref = r.References[i];
                switch (ref.What) {
                case TResolvedReference::Literal:
                case TResolvedReference::Value:
                    text += ref.Text;
                    break;
                case TResolvedReference::Field:
                    // Bands without a row (-1) print nothing for fields; LINE below is handled the
                    // same way.
                    if (Placed.Row >= 0 && Placed.Row < FRowCount) {
                        const TReportReference& n = r.Segments[i].Reference;
                        text += FormatReportValue(FDataSet->Value(Placed.Row, ref.FieldIndex), n.Format,
                                                  n.Pattern);
                    }
                    break;
                case TResolvedReference::Page:
                    // PAGE counts from 1.
                    text += QString::number(PageIndex + 1);
                    break;
                case TResolvedReference::Pages:
                    text += QString::number(PageCount);
                    break;
                case TResolvedReference::Line:
                    if (Placed.Row >= 0)
                        text += QString::number(Placed.Row + 1);
                    break;
                }
            }
            const TReportText& s = *r.Source;
            TPreparedText placed;
            placed.Rect =
                QRectF(page.LeftMargin + s.Left, page.TopMargin + Placed.Top + s.Top, s.Width, s.Height);
            placed.Object = r.Object;
            placed.Text = std::move(text);
            target.Texts.push_back(std::move(placed));
        }
    }

    const TReportTemplate& FTemplate;
    const TReportInput& FInput;
    TReportDataSet* FDataSet = nullptr;
    int FRowCount = 0;
    // Keyed by band address in FTemplate.Bands, which must stay in place from ResolveTexts until
    // the last Place.
    QHash<const TReportBand*, std::vector<TResolvedText>> FBandTexts;
};

} // namespace

bool PrepareReport(const TReportTemplate& Template, const TReportInput& Input, TPreparedReport& Out,
                   QString* Error) {
    // A fresh TLayout per call, so no resolved texts or data set carry over between preparations.
    return TLayout(Template, Input).Run(Out, Error);
}
