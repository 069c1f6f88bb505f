// panel-sim: a simulated panel on 127.0.0.1 for trying the programs and the device model by hand.
//   panel-sim --description FILE [--port N] [--memory FILE] [--fault MODE]
// Prints "listening on PORT" when ready and "write HEX BYTES" for every write it receives;
// ends cleanly on SIGTERM or SIGINT. While it runs its memory can be changed: a line
// "ADDRESS: HEX BYTES" on standard input writes those bytes, "reload" on standard input or the
// signal SIGHUP makes the memory anew from the memory file.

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

void usage(FILE* To) {
    std::fprintf(To,
                 "usage: panel-sim --description FILE [--port N] [--memory FILE] [--fault MODE]\n"
                 "fault modes: none, wrong-first-byte, bad-crc, short, short-data, silence, slow, refuse\n"
                 "while running: a line \"ADDRESS: HEX BYTES\" on standard input writes the memory;\n"
                 "\"reload\" on standard input or SIGHUP makes it anew from the memory file\n");
}

// Longest command line taken from standard input.
constexpr qsizetype MaxCommandLine = 64 * 1024;

QString hexLine(const QByteArray& Bytes) {
    QStringList pairs;
    for (char c : Bytes)
        pairs << QStringLiteral("%1").arg(static_cast<unsigned char>(c), 2, 16, QLatin1Char('0')).toUpper();
    return pairs.join(u' ');
}

} // namespace

int main(int argc, char** argv) {
    QString description, memory, faultText;
    int port = 0;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        const bool hasValue = i + 1 < argc;
        if (arg == QLatin1String("--description") && hasValue)
            description = QString::fromLocal8Bit(argv[++i]);
        else if (arg == QLatin1String("--memory") && hasValue)
            memory = QString::fromLocal8Bit(argv[++i]);
        else if (arg == QLatin1String("--fault") && hasValue)
            faultText = QString::fromLocal8Bit(argv[++i]);
        else if (arg == QLatin1String("--port") && hasValue) {
            bool ok = false;
            port = QString::fromLocal8Bit(argv[++i]).toInt(&ok);
            if (!ok || port < 0 || port > 65535) {
                std::fprintf(stderr, "panel-sim: bad port\n");
                return 2;
            }
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            usage(stdout);
            return 0;
        } else {
            usage(stderr);
            return 2;
        }
    }
    if (description.isEmpty()) {
        usage(stderr);
        return 2;
    }
    TPanelSimExchange exchange;
    QString error;
    if (!TPanelSimExchange::FromDescriptionFile(description, exchange, &error)) {
        std::fprintf(stderr, "panel-sim: %s\n", qPrintable(error));
        return 1;
    }
    TPanelSimFault fault = TPanelSimFault::None;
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
    pthread_sigmask(SIG_BLOCK, &handled, nullptr);
    const int signalFd = signalfd(-1, &handled, SFD_CLOEXEC);
    if (signalFd < 0) {
        std::fprintf(stderr, "panel-sim: no signal descriptor\n");
        return 1;
    }

    TPanelSimulator sim(exchange);
    if (!memory.isEmpty() && !sim.LoadMemoryFile(memory, &error)) {
        std::fprintf(stderr, "panel-sim: %s\n", qPrintable(error));
        return 1;
    }
    std::mutex out;
    sim.SetOnWrite([&out](const QByteArray& Bytes) {
        std::lock_guard<std::mutex> lock(out);
        std::printf("write %s\n", qPrintable(hexLine(Bytes)));
        std::fflush(stdout);
    });
    if (!sim.Start(static_cast<quint16>(port))) {
        std::fprintf(stderr, "panel-sim: cannot listen on port %d\n", port);
        return 1;
    }
    sim.SetFault(fault);
    {
        std::lock_guard<std::mutex> lock(out);
        std::printf("listening on %u\n", static_cast<unsigned>(sim.Port()));
        std::fflush(stdout);
    }
    auto say = [&out](FILE* To, const QString& Text) {
        std::lock_guard<std::mutex> lock(out);
        std::fprintf(To, "%s\n", qPrintable(Text));
        std::fflush(To);
    };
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
    auto command = [&](const QString& Line) {
        const QString line = Line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            return;
        if (line == QLatin1String("reload")) {
            reload();
            return;
        }
        QString why;
        if (sim.LoadMemoryText(line, &why))
            say(stdout, QStringLiteral("memory set"));
        else
            say(stderr, QStringLiteral("panel-sim: %1").arg(why));
    };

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
            if (n <= 0) {
                stdinOpen = false; // no more commands; signals still count
                continue;
            }
            pending.append(buffer, n);
            qsizetype end = 0;
            while ((end = pending.indexOf('\n')) >= 0) {
                command(QString::fromUtf8(pending.left(end)));
                pending.remove(0, end + 1);
            }
            if (pending.size() > MaxCommandLine) {
                say(stderr,
                    QStringLiteral("panel-sim: a command line is longer than %1 bytes").arg(MaxCommandLine));
                pending.clear();
            }
        }
    }
    ::close(signalFd);
    sim.Stop();
    return 0;
}
