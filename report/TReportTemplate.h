#pragma once
// A report template: the page, the bands printed on it and the text objects on the bands.
//
// Lengths are millimetres, font sizes points. A template is a plain value: copying it copies
// everything (the windows translate a copy, the designer edits its own).
//
// Bands, top to bottom on a page:
//   ReportTitle    once, at the top of the first page
//   PageHeader     at the top of every page (below the title on the first)
//   MasterData     once per row of its data set
//   ReportSummary  once, after the last row
//   PageFooter     at the bottom of every page

#include <QColor>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>

enum class TReportBandType { ReportTitle, PageHeader, MasterData, ReportSummary, PageFooter };

// The band types in the order the designer shows them and a page prints them.
const QList<TReportBandType>& ReportBandTypes();
QString ReportBandTypeName(TReportBandType Type);
std::optional<TReportBandType> ReportBandTypeFromName(const QString& Name);

struct TReportFont {
    QString Name = QStringLiteral("Arial");
    double Size = 10;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    QColor Color = Qt::black;

    bool operator==(const TReportFont&) const = default;
};

enum class TReportHAlign { Left, Center, Right, Justify };
enum class TReportVAlign { Top, Center, Bottom };

// Which sides of a text object get a line.
struct TReportFrame {
    bool Left = false;
    bool Top = false;
    bool Right = false;
    bool Bottom = false;
    double Width = 0.2; // mm
    QColor Color = Qt::black;

    bool Any() const { return Left || Top || Right || Bottom; }
    bool operator==(const TReportFrame&) const = default;
};

// A text object (a "memo"): literal text with references in square brackets, see README.md.
struct TReportText {
    QString Name;
    double Left = 0; // mm from the band's left edge (the page's left margin)
    double Top = 0;  // mm from the band's top
    double Width = 40;
    double Height = 6;
    QString Text;
    TReportFont Font;
    TReportHAlign HAlign = TReportHAlign::Left;
    TReportVAlign VAlign = TReportVAlign::Center;
    TReportFrame Frame;
    QColor Fill; // invalid: transparent
    bool WordWrap = true;

    bool operator==(const TReportText&) const = default;
};

struct TReportBand {
    TReportBandType Type = TReportBandType::MasterData;
    double Height = 6; // mm
    // MasterData only: the name of the data set whose rows it repeats.
    QString DataSet;
    QList<TReportText> Texts;

    bool operator==(const TReportBand&) const = default;
};

enum class TReportOrientation { Portrait, Landscape };

struct TReportPage {
    // A known paper name ("A4", "A3", "A5", "Letter", "Legal") or "Custom".
    QString Paper = QStringLiteral("A4");
    // Size of the paper upright (mm); the orientation turns it.
    double PaperWidth = 210;
    double PaperHeight = 297;
    TReportOrientation Orientation = TReportOrientation::Portrait;
    double LeftMargin = 10;
    double TopMargin = 10;
    double RightMargin = 10;
    double BottomMargin = 10;

    // The page as printed, turned by the orientation (mm).
    QSizeF Size() const;
    // Width and height inside the margins (mm).
    double PrintableWidth() const { return Size().width() - LeftMargin - RightMargin; }
    double PrintableHeight() const { return Size().height() - TopMargin - BottomMargin; }
    // Sets Paper and its upright size; false for an unknown name (nothing changes).
    bool SetPaper(const QString& Name);

    bool operator==(const TReportPage&) const = default;
};

// The upright size of a known paper name (compared without regard to case).
std::optional<QSizeF> ReportPaperSize(const QString& Name);
// The known paper names.
QStringList ReportPaperNames();

class TReportTemplate {
public:
    QString Name;
    TReportPage Page;
    // Font of new text objects.
    TReportFont DefaultFont;
    // At most one band of each type, in the order of ReportBandTypes().
    QList<TReportBand> Bands;
    // The file's comments outside its <Report> element (before it: how to edit the template),
    // texts as written between "<!--" and "-->", kept when the template is saved again.
    QStringList CommentsBefore;
    QStringList CommentsAfter;

    // A new report as the designer starts it: A4 upright, 10 mm margins, Arial, with an empty
    // title, page header, data band on "frDataSet" and page footer.
    static TReportTemplate NewReport();

    TReportBand* FindBand(TReportBandType Type);
    const TReportBand* FindBand(TReportBandType Type) const;
    // Adds a band of that type in its place (or returns the one there is).
    TReportBand& AddBand(TReportBandType Type);
    void RemoveBand(TReportBandType Type);

    // Every text object of every band, in band order.
    template <class Fn> void ForEachText(Fn&& F) {
        for (TReportBand& b : Bands)
            for (TReportText& t : b.Texts)
                F(t);
    }
    // A text object name not used yet: Prefix followed by the lowest free number.
    QString UniqueTextName(const QString& Prefix = QStringLiteral("Memo")) const;

    bool operator==(const TReportTemplate&) const = default;
};
