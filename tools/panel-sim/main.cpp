// panel-sim: a simulated panel on 127.0.0.1 for trying the programs and the device model by hand.
//   panel-sim --description FILE [--port N] [--memory FILE] [--fault MODE] [--connections N]
// Prints "listening on PORT" when ready, "write HEX BYTES" for every write it receives and
// "ignored HEX BYTES: REASON" for every request it ignores; ends cleanly on SIGTERM or SIGINT.
// While it runs its memory can be changed: a line "ADDRESS: HEX BYTES" on standard input writes
// those bytes, "reload" on standard input or the signal SIGHUP makes the memory anew from the
// memory file, and "fault MODE" switches the fault mode (a panel that falls silent and comes back).

#include "TCommandLine.h"
#include "TPanelSimulator.h"

#include <QString>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

// Printed for help and, after the missing-description message, on a usage error; it lists the same
// options and ranges that main parses below.
const char* Usage =
    "usage: panel-sim --description FILE [--port N] [--memory FILE] [--fault MODE] [--connections N]\n"
    "  --description FILE  device description whose EXCHANGE gives the framing\n"
    "  --port N            listen on 127.0.0.1 port N (0, the default, picks a free port)\n"
    "  --memory FILE       panel memory, lines \"ADDRESS: HEX BYTES\"\n"
    "  --fault MODE        none, wrong-first-byte, bad-crc, short, short-data, silence, slow, refuse\n"
    "  --connections N     connections served at once (default 64)\n"
    "Prints \"listening on PORT\", then \"write HEX BYTES\" for every write and \"ignored HEX BYTES:\n"
    "REASON\" for every request it ignores; SIGTERM or SIGINT ends it.\n"
    "While it runs, a line \"ADDRESS: HEX BYTES\" on standard input writes the memory; \"reload\" on\n"
    "standard input or SIGHUP makes it anew from the memory file; \"fault MODE\" switches the fault\n"
    "mode (\"fault silence\", then \"fault none\").\n";

// Longest command line taken from standard input.
constexpr qsizetype MaxCommandLine = 64 * 1024;

// Each byte becomes two upper-case hex digits, joined by single spaces: bytes 0x01 0xAB give "01
// AB", and an empty array gives an empty string.
QString hexLine(const QByteArray& Bytes) {
    QStringList pairs;
    for (char c : Bytes)
        pairs << QStringLiteral("%1").arg(static_cast<unsigned char>(c), 2, 16, QLatin1Char('0')).toUpper();
    return pairs.join(u' ');
}

} // namespace

int main(int argc, char** argv) {
    TCommandLine args(QStringLiteral("panel-sim"), QString::fromLatin1(Usage),
                      TCommandLine::FromMain(argc, argv));
    if (args.HelpRequested())
        return args.ShowHelp();
    QString description, memory, faultText;
    int port = 0;
    int connections = 64;
    args.Text(QStringLiteral("--description"), description);
    args.Text(QStringLiteral("--memory"), memory);
    args.Text(QStringLiteral("--fault"), faultText);
    // Port 0 lets Start pick a free port; the chosen one is printed in "listening on PORT", so a
    // script should read that line and not assume the option's value.
    args.Number(QStringLiteral("--port"), 0, 65535, port);
    args.Number(QStringLiteral("--connections"), 1, 4096, connections);
    if (!args.Finish())
        return args.Refuse();
    // The framing comes only from the description, so there is no default; usage errors exit with
    // 2 and failing files with 1.
    if (description.isEmpty()) {
        std::fprintf(stderr, "panel-sim: --description is required\n%s", Usage);
        return 2;
    }
    TPanelSimExchange exchange;
    QString error;
    if (!TPanelSimExchange::FromDescriptionFile(description, exchange, &error)) {
        std::fprintf(stderr, "panel-sim: %s\n", qPrintable(error));
        return 1;
    }
    TPanelSimFault fault = TPanelSimFault::None;
    // An empty --fault keeps None; an unknown name is a usage error, caught before anything
    // listens.
    if (!faultText.isEmpty() && !ParsePanelSimFault(faultText, fault)) {
        std::fprintf(stderr, "panel-sim: unknown fault mode %s\n", qPrintable(faultText));
        return 2;
    }

    // Signals are taken through a signal descriptor below; every thread started from here on
    // blocks them.
    sigset_t handled;
    sigemptyset(&handled);
    sigaddset(&handled, SIGTERM);
    sigaddset(&handled, SIGINT);
    sigaddset(&handled, SIGHUP);
    // Threads inherit the mask of the thread that creates them, so this must come before the
    // simulator starts its threads; a thread that left these signals unblocked could take their
    // default action and end the process without Stop.
    pthread_sigmask(SIG_BLOCK, &handled, nullptr);
    // Blocked signals wait here as records to be read, so the poll loop below handles them as
    // ordinary input.
    const int signalFd = signalfd(-1, &handled, SFD_CLOEXEC);
    if (signalFd < 0) {
        std::fprintf(stderr, "panel-sim: no signal descriptor\n");
        return 1;
    }

    TPanelSimulator sim(exchange);
    sim.SetConnectionLimit(connections);
    // A bad memory file at start is fatal; later reloads only report the error and keep the old
    // memory.
    if (!memory.isEmpty() && !sim.LoadMemoryFile(memory, &error)) {
        std::fprintf(stderr, "panel-sim: %s\n", qPrintable(error));
        return 1;
    }
    // The write and ignored handlers run on the simulator's threads and the loop below prints too;
    // this lock keeps each line whole, and the flush lets a reader on a pipe see it at once.
    std::mutex out;
    sim.SetOnWrite([&out](const QByteArray& Bytes) {
        std::lock_guard<std::mutex> lock(out);
        std::printf("write %s\n", qPrintable(hexLine(Bytes)));
        std::fflush(stdout);
    });
    sim.SetOnIgnored([&out](const TPanelSimRequest& Request) {
        std::lock_guard<std::mutex> lock(out);
        std::printf("ignored %s: %s\n", qPrintable(hexLine(Request.Raw)), qPrintable(Request.Reason));
        std::fflush(stdout);
    });
    if (!sim.Start(static_cast<quint16>(port))) {
        std::fprintf(stderr, "panel-sim: cannot listen on port %d\n", port);
        return 1;
    }
    sim.SetFault(fault);
    {
        std::lock_guard<std::mutex> lock(out);
        // Printed only after Start succeeded, so a script that waits for this line can connect at
        // once.
        std::printf("listening on %u\n", static_cast<unsigned>(sim.Port()));
        std::fflush(stdout);
    }
    auto say = [&out](FILE* To, const QString& Text) {
        std::lock_guard<std::mutex> lock(out);
        std::fprintf(To, "%s\n", qPrintable(Text));
        std::fflush(To);
    };
    // ReplaceMemoryFromFile builds the whole memory first and swaps it in, so a failure leaves the
    // memory as it was; bytes written since the last load are dropped.
    auto reload = [&] {
        if (memory.isEmpty()) {
            say(stderr, QStringLiteral("panel-sim: no memory file to reload"));
            return;
        }
        QString why;
        if (sim.ReplaceMemoryFromFile(memory, &why))
            say(stdout, QStringLiteral("memory reloaded"));
        else
            say(stderr, QStringLiteral("panel-sim: %1; the memory is unchanged").arg(why));
    };
    // Input is trimmed, so a trailing carriage return is harmless; blank lines and lines starting
    // with '#' are skipped, and anything that is not a command is taken as a memory line, where a
    // bad line changes nothing.
    auto command = [&](const QString& Line) {
        const QString line = Line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            return;
        if (line == QLatin1String("reload")) {
            reload();
            return;
        }
        // The space keeps a line such as "faulty" out of this branch; mid(5) takes what follows
        // "fault".
        if (line == QLatin1String("fault") || line.startsWith(QLatin1String("fault "))) {
            const QString mode = line.mid(5).trimmed();
            TPanelSimFault next = TPanelSimFault::None;
            if (!ParsePanelSimFault(mode, next)) {
                say(stderr,
                    QStringLiteral("panel-sim: unknown fault mode \"%1\"; the mode is unchanged").arg(mode));
                return;
            }
            sim.SetFault(next);
            say(stdout, QStringLiteral("fault %1").arg(PanelSimFaultName(next)));
            return;
        }
        QString why;
        if (sim.LoadMemoryText(line, &why))
            say(stdout, QStringLiteral("memory set"));
        else
            say(stderr, QStringLiteral("panel-sim: %1").arg(why));
    };

    // Once standard input has ended, only the signal descriptor is polled, because a closed input
    // would report itself ready on every call.
    bool stdinOpen = true;
    QByteArray pending;
    for (;;) {
        pollfd fds[2] = {{signalFd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (::poll(fds, stdinOpen ? 2 : 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            // A short read is skipped; SIGHUP reloads, and the only other signals in the set,
            // SIGTERM and SIGINT, leave the loop to stop cleanly.
            if (::read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                if (info.ssi_signo == SIGHUP)
                    reload();
                else
                    break;
            }
        }
        if (stdinOpen && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            char buffer[4096];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            // Zero means end of input and a negative value a read error; either way no more
            // commands are read.
            if (n <= 0) {
                stdinOpen = false; // no more commands; signals still count
                continue;
            }
            // A read may end in the middle of a line, so bytes are kept until a newline arrives
            // and each complete line goes to command without its newline.
            pending.append(buffer, n);
            qsizetype end = 0;
            while ((end = pending.indexOf('\n')) >= 0) {
                command(QString::fromUtf8(pending.left(end)));
                pending.remove(0, end + 1);
            }
            // Bounds the buffer for a line that never ends; what was gathered of it is dropped.
            if (pending.size() > MaxCommandLine) {
                say(stderr,
                    QStringLiteral("panel-sim: a command line is longer than %1 bytes").arg(MaxCommandLine));
                pending.clear();
            }
        }
    }
    ::close(signalFd);
    // Stop ends the simulator's waits and threads before sim goes out of scope.
    sim.Stop();
    return 0;
}
