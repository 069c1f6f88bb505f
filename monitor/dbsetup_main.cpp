// tavo-dbsetup: creates the workstation's event database and its first administrator.
//
//   tavo-dbsetup [--database FILE]
//
// The database is created as "database/tavomon.db" in the program folder (TAVO_PROGRAM_DIR or the
// folder of this program), or as FILE (relative to the program folder). An existing database is
// never touched, and refused before anything is asked, as are journal files ("-wal", "-shm",
// "-journal") of an earlier database beside the new one: the engine would take them in. The
// administrator's name and password are asked for on the terminal (the password twice, not
// shown); when standard input is not a terminal they are read from its first two lines. Both are
// trimmed.

#include "Tdm.h"
#include "TdmSetup.h"
#include "uUtils.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <iostream>
#include <string>

#include <termios.h>
#include <unistd.h>

namespace {

bool ReadLine(std::string& Line) {
    if (!std::getline(std::cin, Line))
        return false;
    if (!Line.empty() && Line.back() == '\r')
        Line.pop_back();
    return true;
}

bool ReadHidden(const char* Prompt, std::string& Line) {
    // Echo goes off before the prompt appears, so nothing typed after the prompt is shown or
    // dropped by the switch.
    termios old{};
    const bool tty = tcgetattr(STDIN_FILENO, &old) == 0;
    if (tty) {
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::fprintf(stderr, "%s", Prompt);
    std::fflush(stderr);
    const bool ok = ReadLine(Line);
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
        std::fprintf(stderr, "\n");
    }
    return ok;
}

const char* const UsageText =
    "usage: tavo-dbsetup [--database FILE]\n"
    "Creates the event database (default: database/tavomon.db in the program folder)\n"
    "and its first administrator, whose name and password it asks for; without a\n"
    "terminal they are read from the first two lines of standard input. It refuses an\n"
    "existing database, and journal files (-wal, -shm, -journal) of an earlier one\n"
    "beside it.\n";

int Fail(const char* Text) {
    std::fprintf(stderr, "tavo-dbsetup: %s\n", Text);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString file = TdmProfile().DatabaseFile;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--help") || args[i] == QLatin1String("-h")) {
            std::fputs(UsageText, stdout);
            return 0;
        }
        if (args[i] == QLatin1String("--database") && i + 1 < args.size()) {
            file = args[++i];
        } else {
            std::fprintf(stderr, "tavo-dbsetup: unknown argument \"%s\"\n%s", qPrintable(args[i]), UsageText);
            return 2;
        }
    }
    const QString path = ProgramRelativePath(file);
    // Refused before anything is asked: an existing database, or journal files of an earlier one.
    if (QString refused; !CheckNewStorePath(path, &refused))
        return Fail(qPrintable(refused));

    const char* const endOfInput =
        "end of input: the administrator's name and password are needed; nothing was created.";
    std::string name;
    std::string password;
    if (isatty(STDIN_FILENO)) {
        std::fprintf(stderr, "Administrator name: ");
        std::fflush(stderr);
        std::string again;
        if (!ReadLine(name) || !ReadHidden("Password: ", password) || !ReadHidden("Password again: ", again))
            return Fail(endOfInput);
        if (again != password)
            return Fail("the passwords differ; nothing was created.");
    } else if (!ReadLine(name) || !ReadLine(password)) {
        return Fail(endOfInput);
    }

    QString error;
    const TdmProfile profile;
    const QString admin = QString::fromStdString(name).trimmed();
    if (!CreateStoreDatabase(path, admin, QString::fromStdString(password), profile.PwHashOpsLimit,
                             profile.PwHashMemLimit, &error))
        return Fail(qPrintable(error));
    std::fprintf(stdout, "Created %s with the administrator \"%s\".\n", qPrintable(path),
                 qPrintable(admin.left(UsrRecTextLength)));
    return 0;
}
