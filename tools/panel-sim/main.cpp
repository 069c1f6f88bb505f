// panel-sim: a simulated panel on 127.0.0.1 for trying the programs and the device model by hand.
//   panel-sim --description FILE [--port N] [--memory FILE] [--fault MODE]
// Prints "listening on PORT" when ready and "write HEX BYTES" for every write it receives;
// ends cleanly on SIGTERM or SIGINT.

#include "TPanelSimulator.h"

#include <QString>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <mutex>
#include <pthread.h>

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: panel-sim --description FILE [--port N] [--memory FILE] [--fault MODE]\n"
                 "fault modes: none, wrong-first-byte, bad-crc, short, short-data, silence, slow, refuse\n");
}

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
        } else {
            usage();
            return 2;
        }
    }
    if (description.isEmpty()) {
        usage();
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

    // Signals are taken by sigwait below; every thread started from here on blocks them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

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
    int received = 0;
    sigwait(&stopSignals, &received);
    sim.Stop();
    return 0;
}
