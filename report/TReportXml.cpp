/*
 * Reads and writes report templates as XML with pugixml. Reading runs from ReadReportTemplate to
 * ReadDocument, where typed helpers (Number, Flag, Colour, Choice) parse attributes and throw
 * EReportFormat with a path to the faulty element; ReadReportTemplate turns the exception into
 * false and a message. ReadDocument runs ValidateReportTemplate on the finished template before
 * handing it out, and SaveReportTemplate runs the same check before writing. WriteReportTemplate
 * spells out every attribute in a form the reader takes back, and writes the kept comments before
 * and after the root.
 */
#include "TReportXml.h"
#include "XmlElements.h"

#include "ReportFileWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <sstream>
#include <stdexcept>

#include <pugixml.hpp>

namespace {

// The version written to files. On reading, a higher Version is refused, while a lower or missing
// one is accepted.
constexpr int FormatVersion = 1;

// A fault in the text of a template; its message says what and where.
class EReportFormat : public std::runtime_error {
public:
    // The message is carried as a std::string; Message() turns it back into a QString.
    explicit EReportFormat(const QString& Message) : std::runtime_error(Message.toStdString()) {}
    QString Message() const { return QString::fromStdString(what()); }
};

// Builds the path from the node up to the root, tagging each element with its Name or else its
// Type, e.g. Report/Band[MasterData]/Text[Memo1].
QString Where(const pugi::xml_node& Node) {
    QString path;
    for (pugi::xml_node n = Node; n && n.type() == pugi::node_element; n = n.parent()) {
        QString part = QString::fromUtf8(n.name());
        const char* name = n.attribute("Name").value();
        const char* type = n.attribute("Type").value();
        if (*name)
            part += QStringLiteral("[%1]").arg(QString::fromUtf8(name));
        else if (*type)
            part += QStringLiteral("[%1]").arg(QString::fromUtf8(type));
        path = path.isEmpty() ? part : part + u'/' + path;
    }
    return path;
}

QString Attr(const pugi::xml_node& Node, const char* Name, const QString& Default = QString()) {
    const pugi::xml_attribute a = Node.attribute(Name);
    // A missing attribute gives Default; a present but empty one gives an empty string.
    return a ? TavoXml::Utf8Text(a.value()) : Default;
}

double Number(const pugi::xml_node& Node, const char* Name, double Default) {
    const pugi::xml_attribute a = Node.attribute(Name);
    if (!a)
        return Default;
    bool ok = false;
    const double v = QString::fromUtf8(a.value()).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        throw EReportFormat(QStringLiteral("%1: %2=\"%3\" is not a number")
                                .arg(Where(Node), QString::fromLatin1(Name), QString::fromUtf8(a.value())));
    return v;
}

bool Flag(const pugi::xml_node& Node, const char* Name, bool Default) {
    const pugi::xml_attribute a = Node.attribute(Name);
    if (!a)
        return Default;
    // Case is ignored, so "Yes", "TRUE" and "1" all give true. Any word other than these six
    // throws.
    const QString v = QString::fromUtf8(a.value()).trimmed().toLower();
    if (v == QLatin1String("1") || v == QLatin1String("true") || v == QLatin1String("yes"))
        return true;
    if (v == QLatin1String("0") || v == QLatin1String("false") || v == QLatin1String("no"))
        return false;
    throw EReportFormat(QStringLiteral("%1: %2=\"%3\" is not 0 or 1")
                            .arg(Where(Node), QString::fromLatin1(Name), QString::fromUtf8(a.value())));
}

// A colour as the format has it: "#rrggbb" or the name of an opaque colour. The writer writes
// "#rrggbb", which reads back as the same colour; the other texts Qt takes ("#aarrggbb", "#rgb",
// twelve digits, "transparent") are refused, as written back they would be another colour.
QColor Colour(const pugi::xml_node& Node, const char* Name, const QColor& Default) {
    const pugi::xml_attribute a = Node.attribute(Name);
    if (!a)
        return Default;
    const QString v = QString::fromUtf8(a.value()).trimmed();
    // An empty attribute means no colour. ReadFont and ReadFrame replace it with black, and a fill
    // stays transparent.
    if (v.isEmpty())
        return QColor();
    static const QRegularExpression sixDigits(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    QColor c;
    // Text starting with '#' must be exactly six hex digits; any other text must be a colour name
    // Qt knows. A known name with alpha below 255 is then refused by the alpha check.
    if (v.startsWith(u'#') ? sixDigits.match(v).hasMatch() : QColor::isValidColorName(v))
        c = QColor::fromString(v);
    if (!c.isValid() || c.alpha() != 255)
        throw EReportFormat(QStringLiteral("%1: %2=\"%3\" is not a colour (#rrggbb or a colour name)")
                                .arg(Where(Node), QString::fromLatin1(Name), v));
    return c;
}

// Values are compared without regard to case, so "center" gives Center. The error lists the
// accepted spellings in the order given.
template <class E>
E Choice(const pugi::xml_node& Node, const char* Name, E Default,
         std::initializer_list<std::pair<const char*, E>> Values) {
    const pugi::xml_attribute a = Node.attribute(Name);
    if (!a)
        return Default;
    const QString v = QString::fromUtf8(a.value()).trimmed();
    QStringList names;
    for (const auto& [text, value] : Values) {
        if (v.compare(QLatin1String(text), Qt::CaseInsensitive) == 0)
            return value;
        names << QString::fromLatin1(text);
    }
    throw EReportFormat(
        QStringLiteral("%1: %2=\"%3\" is not one of %4")
            .arg(Where(Node), QString::fromLatin1(Name), v, names.join(QStringLiteral(", "))));
}

TReportFont ReadFont(const pugi::xml_node& Node, const TReportFont& Default) {
    // Starts from the page's font, so each missing attribute keeps the default value.
    TReportFont f = Default;
    f.Name = Attr(Node, "FontName", Default.Name).trimmed();
    f.Size = Number(Node, "FontSize", Default.Size);
    // A present FontStyle replaces all four style flags: "bi" gives bold and italic and clears
    // underline and strike-out, and an empty value clears all four. Blanks among the letters are
    // allowed.
    if (Node.attribute("FontStyle")) {
        const QString style = Attr(Node, "FontStyle").toUpper();
        for (QChar c : style)
            if (!QStringLiteral("BIUS ").contains(c))
                throw EReportFormat(
                    QStringLiteral("%1: FontStyle=\"%2\" holds other letters than B, I, U and S")
                        .arg(Where(Node), style));
        f.Bold = style.contains(u'B');
        f.Italic = style.contains(u'I');
        f.Underline = style.contains(u'U');
        f.StrikeOut = style.contains(u'S');
    }
    f.Color = Colour(Node, "FontColor", Default.Color);
    // An empty FontColor reads as invalid and becomes black, not the default font's colour.
    if (!f.Color.isValid())
        f.Color = Qt::black;
    return f;
}

TReportFrame ReadFrame(const pugi::xml_node& Node) {
    TReportFrame frame;
    const QString sides = Attr(Node, "Frame").trimmed();
    // Sides are separated by commas or blanks, and case is ignored; e.g. "Left, top" sets Left and
    // Top. "None" adds nothing and does not clear sides named before it.
    for (const QString& raw :
         sides.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts)) {
        const QString s = raw.toLower();
        if (s == QLatin1String("all"))
            frame.Left = frame.Top = frame.Right = frame.Bottom = true;
        else if (s == QLatin1String("left"))
            frame.Left = true;
        else if (s == QLatin1String("top"))
            frame.Top = true;
        else if (s == QLatin1String("right"))
            frame.Right = true;
        else if (s == QLatin1String("bottom"))
            frame.Bottom = true;
        else if (s != QLatin1String("none"))
            throw EReportFormat(
                QStringLiteral("%1: Frame=\"%2\" names no side (Left, Top, Right, Bottom, All)")
                    .arg(Where(Node), sides));
    }
    frame.Width = Number(Node, "FrameWidth", frame.Width);
    frame.Color = Colour(Node, "FrameColor", frame.Color);
    if (!frame.Color.isValid())
        frame.Color = Qt::black;
    return frame;
}

TReportText ReadText(const pugi::xml_node& Node, const TReportFont& DefaultFont) {
    // Starts from TReportText's defaults, so missing attributes keep them; the font starts from
    // the page's default font.
    TReportText t;
    t.Name = Attr(Node, "Name").trimmed();
    t.Left = Number(Node, "Left", t.Left);
    t.Top = Number(Node, "Top", t.Top);
    t.Width = Number(Node, "Width", t.Width);
    t.Height = Number(Node, "Height", t.Height);
    t.Text = Attr(Node, "Text");
    t.Font = ReadFont(Node, DefaultFont);
    t.HAlign = Choice(Node, "HAlign", t.HAlign,
                      {{"Left", TReportHAlign::Left},
                       {"Center", TReportHAlign::Center},
                       {"Right", TReportHAlign::Right},
                       {"Justify", TReportHAlign::Justify}});
    t.VAlign = Choice(
        Node, "VAlign", t.VAlign,
        {{"Top", TReportVAlign::Top}, {"Center", TReportVAlign::Center}, {"Bottom", TReportVAlign::Bottom}});
    t.Frame = ReadFrame(Node);
    // A missing or empty FillColor leaves the object transparent.
    t.Fill = Colour(Node, "FillColor", QColor());
    t.WordWrap = Flag(Node, "WordWrap", t.WordWrap);
    return t;
}

void ReadDocument(const pugi::xml_document& Doc, TReportTemplate& Out) {
    const pugi::xml_node root = Doc.document_element();
    if (!root || QString::fromUtf8(root.name()) != QLatin1String("Report"))
        throw EReportFormat(QStringLiteral("the root element is not <Report>"));
    // Version is read as a number, so "1.0" passes and "1.5" is refused as newer.
    const double version = Number(root, "Version", FormatVersion);
    if (version > FormatVersion)
        throw EReportFormat(QStringLiteral("format version %1 is newer than this program reads (%2)")
                                .arg(version)
                                .arg(FormatVersion));

    TReportTemplate t;
    t.Name = Attr(root, "Name");
    // Without a Page element, the page and the default font keep their defaults.
    if (const pugi::xml_node page = TavoXml::FirstElementChild(root, "Page")) {
        // A known paper name gives the size; "Custom" takes Width and Height.
        const QString paper = Attr(page, "Paper", QStringLiteral("A4")).trimmed();
        // A known paper name sets the size, and Width and Height are then ignored; e.g.
        // Paper="Letter" gives 215.9 x 279.4 mm whatever Width says.
        if (!t.Page.SetPaper(paper)) {
            if (paper.compare(QLatin1String("Custom"), Qt::CaseInsensitive) != 0)
                throw EReportFormat(
                    QStringLiteral("%1: Paper=\"%2\" is not one of %3, Custom")
                        .arg(Where(page), paper, ReportPaperNames().join(QStringLiteral(", "))));
            t.Page.Paper = QStringLiteral("Custom");
            t.Page.PaperWidth = Number(page, "Width", t.Page.PaperWidth);
            t.Page.PaperHeight = Number(page, "Height", t.Page.PaperHeight);
        }
        t.Page.Orientation = Choice(
            page, "Orientation", TReportOrientation::Portrait,
            {{"Portrait", TReportOrientation::Portrait}, {"Landscape", TReportOrientation::Landscape}});
        t.Page.LeftMargin = Number(page, "LeftMargin", t.Page.LeftMargin);
        t.Page.TopMargin = Number(page, "TopMargin", t.Page.TopMargin);
        t.Page.RightMargin = Number(page, "RightMargin", t.Page.RightMargin);
        t.Page.BottomMargin = Number(page, "BottomMargin", t.Page.BottomMargin);
        // The page's font attributes become the default font of every text read after this point.
        t.DefaultFont = ReadFont(page, t.DefaultFont);
    }

    int texts = 0;
    for (const pugi::xml_node band : TavoXml::ElementChildren(root, "Band")) {
        const QString typeName = Attr(band, "Type").trimmed();
        const std::optional<TReportBandType> type = ReportBandTypeFromName(typeName);
        if (!type) {
            QStringList names;
            for (TReportBandType b : ReportBandTypes())
                names << ReportBandTypeName(b);
            throw EReportFormat(QStringLiteral("Band Type=\"%1\" is not one of %2")
                                    .arg(typeName, names.join(QStringLiteral(", "))));
        }
        // AddBand would return the existing band, so a repeated type is refused here rather than
        // merged.
        if (t.FindBand(*type))
            throw EReportFormat(QStringLiteral("a second band of type %1").arg(ReportBandTypeName(*type)));
        TReportBand& b = t.AddBand(*type);
        b.Height = Number(band, "Height", b.Height);
        b.DataSet = Attr(band, "DataSet").trimmed();
        // A data band with no DataSet, or only blanks, is bound to the default data set name.
        if (b.Type == TReportBandType::MasterData && b.DataSet.isEmpty())
            b.DataSet = QStringLiteral("frDataSet");
        for (const pugi::xml_node text : TavoXml::ElementChildren(band, "Text")) {
            // Counted across all bands while reading, so an oversized file fails before all its
            // texts are parsed; validation counts again.
            if (++texts > ReportLimits::MaxTexts)
                throw EReportFormat(QStringLiteral("more than %1 text objects").arg(ReportLimits::MaxTexts));
            b.Texts.append(ReadText(text, t.DefaultFont));
        }
    }
    // The comments around the report, in their order.
    bool beforeRoot = true;
    // Only comments at document level are kept; those inside the Report element are not.
    for (const pugi::xml_node node : Doc.children()) {
        if (node == root)
            beforeRoot = false;
        else if (node.type() == pugi::node_comment)
            (beforeRoot ? t.CommentsBefore : t.CommentsAfter).append(QString::fromUtf8(node.value()));
    }
    QString error;
    // Out is assigned only after validation passes, so after any failure the caller's template is
    // left as it was.
    if (!ValidateReportTemplate(t, &error))
        throw EReportFormat(error);
    Out = std::move(t);
}

// A comment as XML can hold it: "--" never inside and "-" never at its end (a lenient reader may
// have taken them from a file), so a blank goes between.
QByteArray CommentText(const QString& Text) {
    QString t = Text;
    // Replacing in a loop handles longer runs: "---" becomes "- --" and then "- - -".
    while (t.contains(QLatin1String("--")))
        t.replace(QLatin1String("--"), QLatin1String("- -"));
    if (t.endsWith(u'-'))
        t += u' ';
    return t.toUtf8();
}

QString Num(double V) {
    // The shortest text that reads back as the same double: 215.9 stays "215.9", and 10.0 becomes
    // "10".
    return QString::number(V, 'g', QLocale::FloatingPointShortest);
}

void Set(pugi::xml_node& Node, const char* Name, const QString& Value) {
    // Appends a new attribute; the callers write each name once per node.
    Node.append_attribute(Name).set_value(Value.toUtf8().constData());
}

QString StyleLetters(const TReportFont& F) {
    QString s;
    if (F.Bold)
        s += u'B';
    if (F.Italic)
        s += u'I';
    if (F.Underline)
        s += u'U';
    if (F.StrikeOut)
        s += u'S';
    return s;
}

void WriteFont(pugi::xml_node& Node, const TReportFont& F) {
    Set(Node, "FontName", F.Name);
    Set(Node, "FontSize", Num(F.Size));
    // FontStyle is written even when empty, and the reader takes that as no style. The colour is
    // written as "#rrggbb".
    Set(Node, "FontStyle", StyleLetters(F));
    Set(Node, "FontColor", F.Color.name());
}

QString FrameSides(const TReportFrame& F) {
    // Four sides give "All" and none gives an empty string, which the reader takes as no frame;
    // e.g. Left and Bottom give "Left,Bottom".
    if (F.Left && F.Top && F.Right && F.Bottom)
        return QStringLiteral("All");
    QStringList sides;
    if (F.Left)
        sides << QStringLiteral("Left");
    if (F.Top)
        sides << QStringLiteral("Top");
    if (F.Right)
        sides << QStringLiteral("Right");
    if (F.Bottom)
        sides << QStringLiteral("Bottom");
    return sides.join(u',');
}

const char* HAlignName(TReportHAlign A) {
    switch (A) {
    case TReportHAlign::Left:
        return "Left";
    case TReportHAlign::Center:
        return "Center";
    case TReportHAlign::Right:
        return "Right";
    case TReportHAlign::Justify:
        return "Justify";
    }
    // Fallback for a value outside the enum, the same as TReportText's default.
    return "Left";
}

const char* VAlignName(TReportVAlign A) {
    switch (A) {
    case TReportVAlign::Top:
        return "Top";
    case TReportVAlign::Center:
        return "Center";
    case TReportVAlign::Bottom:
        return "Bottom";
    }
    // Fallback for a value outside the enum, the same as TReportText's default.
    return "Center";
}

bool CheckLength(double V, const QString& What, QString* Error) {
    // NaN fails the isfinite test. Negative lengths and lengths above MaxLength fail the range,
    // and the message shows the value in shortest form.
    if (std::isfinite(V) && V >= 0 && V <= ReportLimits::MaxLength)
        return true;
    if (Error)
        *Error =
            QStringLiteral("%1 is %2 mm (allowed: 0 to %3)").arg(What, Num(V), Num(ReportLimits::MaxLength));
    return false;
}

// A colour the file can hold as "#rrggbb" (an invalid one: none, or the default).
bool CheckColour(const QColor& C, const QString& What, QString* Error) {
    // An invalid colour passes as no colour. A valid one must be fully opaque, because "#rrggbb"
    // holds no alpha.
    if (!C.isValid() || C.alpha() == 255)
        return true;
    if (Error)
        *Error = QStringLiteral("%1 is translucent (%2): a template holds opaque colours only")
                     .arg(What, C.name(QColor::HexArgb));
    return false;
}

bool CheckFont(const TReportFont& F, const QString& What, QString* Error) {
    // The colour is checked before the size, so a font with both faults reports its colour.
    if (!CheckColour(F.Color, What + QStringLiteral(": FontColor"), Error))
        return false;
    if (std::isfinite(F.Size) && F.Size >= ReportLimits::MinFontSize && F.Size <= ReportLimits::MaxFontSize)
        return true;
    if (Error)
        *Error = QStringLiteral("%1: font size %2 (allowed: %3 to %4 points)")
                     .arg(What, Num(F.Size), Num(ReportLimits::MinFontSize), Num(ReportLimits::MaxFontSize));
    return false;
}

} // namespace

bool ValidateReportTemplate(const TReportTemplate& T, QString* Error) {
    // Stops at the first failure, and Error holds only that message. The order is page lengths,
    // the page's font, the minimum paper, the printable area, then each band and its texts in band
    // order, then the total count.
    const TReportPage& p = T.Page;
    if (!CheckLength(p.PaperWidth, QStringLiteral("the paper width"), Error) ||
        !CheckLength(p.PaperHeight, QStringLiteral("the paper height"), Error) ||
        !CheckLength(p.LeftMargin, QStringLiteral("the left margin"), Error) ||
        !CheckLength(p.TopMargin, QStringLiteral("the top margin"), Error) ||
        !CheckLength(p.RightMargin, QStringLiteral("the right margin"), Error) ||
        !CheckLength(p.BottomMargin, QStringLiteral("the bottom margin"), Error) ||
        !CheckFont(T.DefaultFont, QStringLiteral("the page"), Error))
        return false;
    if (p.PaperWidth < ReportLimits::MinPaper || p.PaperHeight < ReportLimits::MinPaper) {
        if (Error)
            *Error = QStringLiteral("the paper (%1 x %2 mm) is smaller than %3 mm")
                         .arg(Num(p.PaperWidth), Num(p.PaperHeight), Num(ReportLimits::MinPaper));
        return false;
    }
    // Example: A4 portrait with 10 mm margins leaves 190 x 277 mm.
    if (p.PrintableWidth() < ReportLimits::MinPrintable || p.PrintableHeight() < ReportLimits::MinPrintable) {
        if (Error)
            *Error = QStringLiteral("the margins leave less than %1 mm of the page")
                         .arg(Num(ReportLimits::MinPrintable));
        return false;
    }
    int texts = 0;
    for (const TReportBand& b : T.Bands) {
        const QString band = ReportBandTypeName(b.Type);
        if (!CheckLength(b.Height, QStringLiteral("the height of band %1").arg(band), Error))
            return false;
        for (const TReportText& t : b.Texts) {
            ++texts;
            const QString what = QStringLiteral("text %1 on band %2")
                                     .arg(t.Name.isEmpty() ? QStringLiteral("(no name)") : t.Name, band);
            if (!CheckLength(t.Left, what + QStringLiteral(": Left"), Error) ||
                !CheckLength(t.Top, what + QStringLiteral(": Top"), Error) ||
                !CheckLength(t.Width, what + QStringLiteral(": Width"), Error) ||
                !CheckLength(t.Height, what + QStringLiteral(": Height"), Error) ||
                !CheckLength(t.Frame.Width, what + QStringLiteral(": FrameWidth"), Error) ||
                !CheckColour(t.Frame.Color, what + QStringLiteral(": FrameColor"), Error) ||
                !CheckColour(t.Fill, what + QStringLiteral(": FillColor"), Error) ||
                !CheckFont(t.Font, what, Error))
                return false;
            // QString::size counts UTF-16 code units, not characters as displayed.
            if (t.Text.size() > ReportLimits::MaxTextLength) {
                if (Error)
                    *Error = QStringLiteral("%1: the text is longer than %2 characters")
                                 .arg(what)
                                 .arg(ReportLimits::MaxTextLength);
                return false;
            }
        }
    }
    if (texts > ReportLimits::MaxTexts) {
        if (Error)
            *Error = QStringLiteral("more than %1 text objects").arg(ReportLimits::MaxTexts);
        return false;
    }
    return true;
}

bool ReadReportTemplate(const QByteArray& Xml, TReportTemplate& Template, QString* Error) {
    // Checked before parsing, so an oversized buffer never reaches the parser.
    if (Xml.size() > ReportLimits::MaxFileBytes) {
        if (Error)
            *Error = QStringLiteral("it is larger than %1 bytes").arg(ReportLimits::MaxFileBytes);
        return false;
    }
    pugi::xml_document doc;
    // Comments are read to be kept (the nodes read as data are elements only).
    const pugi::xml_parse_result parsed =
        doc.load_buffer(Xml.constData(), static_cast<size_t>(Xml.size()),
                        pugi::parse_default | pugi::parse_comments, pugi::encoding_auto);
    if (!parsed) {
        // The line of the fault: count the line breaks before its offset.
        const qsizetype offset = std::min<qsizetype>(parsed.offset, Xml.size());
        const int line = 1 + static_cast<int>(Xml.left(offset).count('\n'));
        if (Error)
            *Error = QStringLiteral("it is not well-formed XML (line %1: %2)")
                         .arg(line)
                         .arg(QString::fromLatin1(parsed.description()));
        return false;
    }
    try {
        // Template is assigned only when ReadDocument finishes without throwing.
        ReadDocument(doc, Template);
    } catch (const EReportFormat& e) {
        if (Error)
            *Error = e.Message();
        return false;
    }
    return true;
}

TReportLoadResult LoadReportTemplate(const QString& FileName, TReportTemplate& Template) {
    // A missing file resets Template to an empty one and reports Missing. Every other failure
    // reports Malformed and leaves Template unchanged.
    TReportLoadResult result;
    const QFileInfo info(FileName);
    const auto malformed = [&](const QString& What) {
        result.Status = TReportLoadStatus::Malformed;
        result.Error = QStringLiteral("Report template \"%1\" cannot be used: %2")
                           .arg(QDir::toNativeSeparators(FileName), What);
        return result;
    };
    if (!info.exists()) {
        Template = TReportTemplate();
        result.Status = TReportLoadStatus::Missing;
        result.Error =
            QStringLiteral("Report template \"%1\" not found").arg(QDir::toNativeSeparators(FileName));
        return result;
    }
    if (!info.isFile())
        return malformed(QStringLiteral("it is not a file"));
    if (info.size() > ReportLimits::MaxFileBytes)
        return malformed(QStringLiteral("it is larger than %1 bytes").arg(ReportLimits::MaxFileBytes));
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return malformed(file.errorString());
    // Reads at most one byte past the limit, so a file that grew after the size check still fails
    // ReadReportTemplate's size test.
    const QByteArray xml = file.read(ReportLimits::MaxFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return malformed(file.errorString());
    QString error;
    if (!ReadReportTemplate(xml, Template, &error))
        return malformed(error);
    return result;
}

QByteArray WriteReportTemplate(const TReportTemplate& T) {
    // Writes the declaration, the comments before, then the root with Page and the bands in Bands
    // order. Every text gets all its attributes, so defaults are spelled out rather than left to
    // the reader.
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version").set_value("1.0");
    decl.append_attribute("encoding").set_value("UTF-8");
    for (const QString& c : T.CommentsBefore)
        doc.append_child(pugi::node_comment).set_value(CommentText(c).constData());
    pugi::xml_node root = doc.append_child("Report");
    Set(root, "Version", QString::number(FormatVersion));
    Set(root, "Name", T.Name);

    pugi::xml_node page = root.append_child("Page");
    Set(page, "Paper", T.Page.Paper);
    Set(page, "Width", Num(T.Page.PaperWidth));
    Set(page, "Height", Num(T.Page.PaperHeight));
    Set(page, "Orientation",
        T.Page.Orientation == TReportOrientation::Portrait ? QStringLiteral("Portrait")
                                                           : QStringLiteral("Landscape"));
    Set(page, "LeftMargin", Num(T.Page.LeftMargin));
    Set(page, "TopMargin", Num(T.Page.TopMargin));
    Set(page, "RightMargin", Num(T.Page.RightMargin));
    Set(page, "BottomMargin", Num(T.Page.BottomMargin));
    WriteFont(page, T.DefaultFont);

    for (const TReportBand& b : T.Bands) {
        pugi::xml_node band = root.append_child("Band");
        Set(band, "Type", ReportBandTypeName(b.Type));
        Set(band, "Height", Num(b.Height));
        if (b.Type == TReportBandType::MasterData)
            Set(band, "DataSet", b.DataSet);
        for (const TReportText& t : b.Texts) {
            pugi::xml_node text = band.append_child("Text");
            Set(text, "Name", t.Name);
            Set(text, "Left", Num(t.Left));
            Set(text, "Top", Num(t.Top));
            Set(text, "Width", Num(t.Width));
            Set(text, "Height", Num(t.Height));
            Set(text, "Text", t.Text);
            WriteFont(text, t.Font);
            Set(text, "HAlign", QString::fromLatin1(HAlignName(t.HAlign)));
            Set(text, "VAlign", QString::fromLatin1(VAlignName(t.VAlign)));
            Set(text, "Frame", FrameSides(t.Frame));
            Set(text, "FrameWidth", Num(t.Frame.Width));
            Set(text, "FrameColor", t.Frame.Color.name());
            // An invalid fill is written as an empty attribute, which the reader takes back as
            // transparent.
            Set(text, "FillColor", t.Fill.isValid() ? t.Fill.name() : QString());
            Set(text, "WordWrap", t.WordWrap ? QStringLiteral("1") : QStringLiteral("0"));
        }
    }
    for (const QString& c : T.CommentsAfter)
        doc.append_child(pugi::node_comment).set_value(CommentText(c).constData());
    std::ostringstream out;
    // Indented with two spaces and encoded as UTF-8.
    doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    return QByteArray::fromStdString(out.str());
}

bool SaveReportTemplate(const QString& FileName, const TReportTemplate& Template, QString* Error) {
    // Prefixes every failure with the file name, fills Error when it is given, and yields false.
    const auto fail = [&](const QString& What) {
        if (Error)
            *Error = QStringLiteral("Report template \"%1\" not saved: %2")
                         .arg(QDir::toNativeSeparators(FileName), What);
        return false;
    };
    QString invalid;
    // Validation runs first so that the file holds only a template the reader accepts. The size
    // limit is the reader's, so a saved file can be loaded again.
    if (!ValidateReportTemplate(Template, &invalid))
        return fail(invalid);
    const QByteArray xml = WriteReportTemplate(Template);
    if (xml.size() > ReportLimits::MaxFileBytes)
        return fail(QStringLiteral("it would be larger than %1 bytes").arg(ReportLimits::MaxFileBytes));
    QString why;
    const bool written = WriteReportFile(
        FileName,
        [&xml](QIODevice& File, QString& Why) {
            // A short write counts as a failure, with the device's error text as the reason.
            if (File.write(xml) == xml.size())
                return true;
            Why = File.errorString();
            return false;
        },
        why);
    return written || fail(why);
}
