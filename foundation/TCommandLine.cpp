/*
 * Parses arguments by consuming them from FLeft: each Text, Number or Flag call removes what it
 * took, and Finish sorts whatever is left into plain arguments or errors. Fail keeps only the
 * first error, so Refuse reports the earliest problem. Every option must be taken before Finish,
 * because Finish empties FLeft.
 */
#include "TCommandLine.h"

#include <cstdio>

TCommandLine::TCommandLine(QString Program, QString Usage, QStringList Arguments)
    : FProgram(std::move(Program)), FUsage(std::move(Usage)), FLeft(std::move(Arguments)) {}

QStringList TCommandLine::FromMain(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return args;
}

bool TCommandLine::HelpRequested() const {
    return FLeft.contains(QLatin1String("--help")) || FLeft.contains(QLatin1String("-h"));
}

void TCommandLine::Fail(const QString& Error) {
    if (FError.isEmpty())
        FError = Error;
}

bool TCommandLine::Text(const QString& Name, QString& Value) {
    bool ok = true;
    // The search resumes at i because the pair was removed there, so every occurrence is taken and
    // the last one wins. For example, "--n 1 --n 2" gives "2" and leaves FLeft empty.
    for (qsizetype i = FLeft.indexOf(Name); i >= 0; i = FLeft.indexOf(Name, i)) {
        if (i + 1 >= FLeft.size()) {
            Fail(QStringLiteral("%1 needs a value").arg(Name));
            // A trailing name without a value is removed too, so Finish does not report it again
            // as an unknown option.
            FLeft.removeAt(i);
            ok = false;
            continue;
        }
        Value = FLeft.at(i + 1);
        FLeft.remove(i, 2);
    }
    return ok;
}

bool TCommandLine::Number(const QString& Name, qint64 Min, qint64 Max, qint64& Value) {
    // This is checked before Text removes the name; when the option is absent, Value keeps its
    // caller's default.
    const bool given = FLeft.contains(Name);
    QString text;
    if (!Text(Name, text))
        return false;
    if (!given)
        return true;
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok, 10);
    if (!ok || v < Min || v > Max) {
        Fail(QStringLiteral("%1: \"%2\" is not a number from %3 to %4").arg(Name, text).arg(Min).arg(Max));
        return false;
    }
    Value = v;
    return true;
}

bool TCommandLine::Number(const QString& Name, int Min, int Max, int& Value) {
    // Starts from the caller's value so that an absent option leaves it unchanged; Min and Max
    // keep a parsed value within int.
    qint64 v = Value;
    if (!Number(Name, static_cast<qint64>(Min), static_cast<qint64>(Max), v))
        return false;
    Value = static_cast<int>(v);
    return true;
}

bool TCommandLine::Flag(const QString& Name) {
    return FLeft.removeAll(Name) > 0;
}

bool TCommandLine::Finish(int MaxPlain) {
    for (const QString& a : FLeft) {
        // A lone "-" is not treated as an option and counts as a plain argument.
        if (a.size() > 1 && a.startsWith(u'-')) {
            Fail(QStringLiteral("unknown option %1").arg(a));
            continue;
        }
        // With MaxPlain 0, every leftover argument is refused.
        if (FPlain.size() >= MaxPlain) {
            Fail(QStringLiteral("unexpected argument %1").arg(a));
            continue;
        }
        FPlain << a;
    }
    FLeft.clear();
    return Ok();
}

int TCommandLine::ShowHelp() const {
    std::fputs(qPrintable(FUsage), stdout);
    std::fflush(stdout);
    return 0;
}

int TCommandLine::Refuse() const {
    std::fprintf(stderr, "%s: %s\n%s", qPrintable(FProgram), qPrintable(FError), qPrintable(FUsage));
    return 2;
}
