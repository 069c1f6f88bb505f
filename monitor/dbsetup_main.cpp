// tavo-dbsetup: creates the workstation's event database and its first administrator.
//
//   tavo-dbsetup [--database FILE]
//
// The database is created as "database/tavomon.db" in the program folder (TAVO_PROGRAM_DIR or the
// folder of this program), or as FILE (relative to the program folder). An existing database is
// never touched. The administrator's name and password are asked for on the terminal (the password
// twice, not shown); when standard input is not a terminal they are read from its first two lines.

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
    std::fprintf(stderr, "%s", Prompt);
    std::fflush(stderr);
    termios old{};
    const bool tty = tcgetattr(STDIN_FILENO, &old) == 0;
    if (tty) {
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    const bool ok = ReadLine(Line);
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
        std::fprintf(stderr, "\n");
    }
    return ok;
}

int Usage() {
    std::fprintf(stderr, "usage: tavo-dbsetup [--database FILE]\n"
                         "Creates the event database (default: database/tavomon.db in the program folder)\n"
                         "and its first administrator, whose name and password it asks for; without a\n"
                         "terminal they are read from the first two lines of standard input.\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString file = TdmProfile().DatabaseFile;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--database") && i + 1 < args.size())
            file = args[++i];
        else
            return Usage();
    }
    const QString path = ProgramRelativePath(file);

    std::string name;
    std::string password;
    if (isatty(STDIN_FILENO)) {
        std::fprintf(stderr, "Administrator name: ");
        std::fflush(stderr);
        std::string again;
        if (!ReadLine(name) || !ReadHidden("Password: ", password) || !ReadHidden("Password again: ", again))
            return 1;
        if (again != password) {
            std::fprintf(stderr, "tavo-dbsetup: the passwords differ; nothing was created.\n");
            return 1;
        }
    } else if (!ReadLine(name) || !ReadLine(password)) {
        std::fprintf(stderr, "tavo-dbsetup: expected the administrator name and password on two lines.\n");
        return 1;
    }

    QString error;
    const TdmProfile profile;
    if (!CreateStoreDatabase(path, QString::fromStdString(name), QString::fromStdString(password),
                             profile.PwHashOpsLimit, profile.PwHashMemLimit, &error)) {
        std::fprintf(stderr, "tavo-dbsetup: %s\n", qPrintable(error));
        return 1;
    }
    std::fprintf(stdout, "Created %s with the administrator \"%s\".\n", qPrintable(path), name.c_str());
    return 0;
}
