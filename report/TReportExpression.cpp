/*
 * Splits text objects into literals and bracketed references with one regular expression, and
 * formats the values those references later yield. Dates move between QDateTime and day numbers
 * through the fixed DayZero origin. ParseReportText only splits; FormatReportValue is applied to
 * whatever value a reference is resolved to.
 */
#include "TReportExpression.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cmath>
#include <optional>

namespace {

const QDate DayZero(1899, 12, 30);

// Captures 1 and 2 hold the data set and quoted field, 3 a plain name, 4 the format and 5 what
// follows "=". For example, frDataSet."Name"|date=dd.MM gives "frDataSet", "Name", "date" and
// "dd.MM".
const QRegularExpression& ReferencePattern() {
    static const QRegularExpression re(
        QStringLiteral(R"re(^\s*(?:([A-Za-z_][A-Za-z0-9_]*)\s*\.\s*"([^"]+)"|([A-Za-z_][A-Za-z0-9_]*))\s*)re"
                       R"re((?:\|\s*(date|datetime|time|number)\s*(?:=(.*))?)?$)re"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Any numeric type is read as a day number; anything else is read as text, first with the fixed
// patterns and then as ISO 8601.
std::optional<QDateTime> ToDateTime(const QVariant& V) {
    switch (V.typeId()) {
    case QMetaType::QDateTime:
        return V.toDateTime();
    case QMetaType::QDate:
        return V.toDate().startOfDay();
    case QMetaType::QTime:
        // A bare time lands on DayZero, matching what ReportDateTimeFromDayNumber gives for a
        // fraction below 1.
        return QDateTime(DayZero, V.toTime());
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return ReportDateTimeFromDayNumber(V.toDouble());
    default:
        break;
    }
    const QString text = V.toString().trimmed();
    for (const char* format :
         {"yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd"}) {
        const QDateTime t = QDateTime::fromString(text, QLatin1String(format));
        if (t.isValid())
            return t;
    }
    const QDateTime iso = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (iso.isValid())
        return iso;
    return std::nullopt;
}

} // namespace

double ReportDayNumber(const QDate& Date) {
    return static_cast<double>(DayZero.daysTo(Date));
}

// Example: 1.5 gives whole 1 and 43200000 ms, so 31 December 1899 12:00; -0.25 floors to -1 with
// 0.75 left, so 29 December 1899 18:00.
QDateTime ReportDateTimeFromDayNumber(double Days) {
    const double whole = std::floor(Days);
    const qint64 ms = std::llround((Days - whole) * 86400000.0);
    return QDateTime(DayZero.addDays(static_cast<qint64>(whole)), QTime(0, 0)).addMSecs(ms);
}

std::vector<TReportSegment> ParseReportText(const QString& Text) {
    std::vector<TReportSegment> out;
    QString literal;
    const auto flush = [&] {
        if (!literal.isEmpty()) {
            TReportSegment s;
            s.Literal = literal;
            out.push_back(std::move(s));
            literal.clear();
        }
    };
    qsizetype i = 0;
    while (i < Text.size()) {
        const QChar c = Text.at(i);
        if (c == u'[') {
            // The first ']' closes the bracket. A failed match keeps only the '[' as literal, so
            // "[[A]" yields "[" and then the reference A.
            const qsizetype close = Text.indexOf(u']', i + 1);
            if (close > i) {
                const QString inside = Text.mid(i + 1, close - i - 1);
                const QRegularExpressionMatch m = ReferencePattern().match(inside);
                if (m.hasMatch()) {
                    flush();
                    TReportSegment s;
                    s.IsReference = true;
                    s.Reference.DataSet = m.captured(1);
                    s.Reference.Name = m.captured(1).isEmpty() ? m.captured(3) : m.captured(2);
                    s.Reference.Format = m.captured(4).toLower();
                    s.Reference.Pattern = m.captured(5).trimmed();
                    s.Reference.Source = Text.mid(i, close - i + 1);
                    out.push_back(std::move(s));
                    i = close + 1;
                    continue;
                }
            }
        }
        literal += c;
        ++i;
    }
    flush();
    return out;
}

QString FormatReportValue(const QVariant& Value, const QString& Format, const QString& Pattern) {
    // An invalid or null value prints as empty text, whatever the format.
    if (!Value.isValid() || Value.isNull())
        return QString();
    if (Format == QLatin1String("date") || Format == QLatin1String("datetime") ||
        Format == QLatin1String("time")) {
        const std::optional<QDateTime> t = ToDateTime(Value);
        if (!t || !t->isValid())
            return Value.toString();
        QString pattern = Pattern;
        if (pattern.isEmpty())
            pattern = Format == QLatin1String("date")       ? QStringLiteral("yyyy-MM-dd")
                      : Format == QLatin1String("datetime") ? QStringLiteral("yyyy-MM-dd HH:mm:ss")
                                                            : QStringLiteral("HH:mm:ss");
        return t->toString(pattern);
    }
    if (Format == QLatin1String("number")) {
        bool ok = false;
        const double v = Value.toDouble(&ok);
        if (!ok)
            return Value.toString();
        bool decimalsOk = false;
        const int decimals = Pattern.toInt(&decimalsOk);
        // Decimals 0 to 15 give fixed notation, so 3.14159 with "=2" prints 3.14; anything else
        // falls back to 15 significant digits.
        if (decimalsOk && decimals >= 0 && decimals <= 15)
            return QString::number(v, 'f', decimals);
        return QString::number(v, 'g', 15);
    }
    switch (Value.typeId()) {
    case QMetaType::QDate:
        return Value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QDateTime:
        return Value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case QMetaType::QTime:
        return Value.toTime().toString(QStringLiteral("HH:mm:ss"));
    case QMetaType::Double:
    case QMetaType::Float:
        return QString::number(Value.toDouble(), 'g', 15);
    default:
        return Value.toString();
    }
}
