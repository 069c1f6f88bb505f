#pragma once
// The command line of the project's programs and tools: "--name value" options, flags, plain
// arguments and "--help". Values are taken by name with their bounds; what is left over, a value
// out of bounds or an option without its value is refused with a message that names it.
//
//   TCommandLine args("bench_x", "usage: bench_x [--items N]\n", Arguments);
//   if (args.HelpRequested())
//       return args.ShowHelp();
//   args.Number("--items", 1, 1000, items);
//   if (!args.Finish(0))
//       return args.Refuse();

#include <QString>
#include <QStringList>

class TCommandLine {
public:
    // Arguments without the program's own name.
    TCommandLine(QString Program, QString Usage, QStringList Arguments);
    // The arguments of main(), without the program's name; usable before the application object.
    static QStringList FromMain(int argc, char** argv);

    // "--help" or "-h" among the arguments.
    bool HelpRequested() const;

    // Takes every "Name VALUE" (the last one counts); false when one has no value.
    bool Text(const QString& Name, QString& Value);
    // The same for a decimal number from Min to Max.
    bool Number(const QString& Name, qint64 Min, qint64 Max, qint64& Value);
    bool Number(const QString& Name, int Min, int Max, int& Value);
    // Takes every "Name"; true when there was one.
    bool Flag(const QString& Name);

    // After the options are taken: the plain arguments left (at most MaxPlain of them), refusing
    // anything else that starts with "-". False when an error was found now or before.
    bool Finish(int MaxPlain = 0);
    const QStringList& Plain() const { return FPlain; }
    bool Ok() const { return FError.isEmpty(); }
    const QString& Error() const { return FError; }

    // Writes the usage to standard output; answers the exit code 0.
    int ShowHelp() const;
    // Writes "program: error" and the usage to standard error; answers the exit code 2.
    int Refuse() const;

private:
    void Fail(const QString& Error);

    QString FProgram;
    QString FUsage;
    QStringList FLeft;
    QStringList FPlain;
    QString FError;
};
