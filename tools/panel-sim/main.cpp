// panel-sim: a simulated panel on 127.0.0.1 for trying the programs and the device model by hand.
//   panel-sim --description FILE [--port N] [--memory FILE] [--fault MODE] [--connections N]
// Prints "listening on PORT" when ready, "write HEX BYTES" for every write it receives and
// "ignored HEX BYTES: REASON" for every request it ignores; ends cleanly on SIGTERM or SIGINT.

#include "TCommandLine.h"
#include "TPanelSimulator.h"

#include <QString>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <mutex>
#include <pthread.h>

namespace {

const char* Usage =
    "usage: panel-sim --description FILE [--port N] [--memory FILE] [--fault MODE] [--connections N]\n"
    "  --description FILE  device description whose EXCHANGE gives the framing\n"
    "  --port N            listen on 127.0.0.1 port N (0, the default, picks a free port)\n"
    "  --memory FILE       panel memory, lines \"ADDRESS: HEX BYTES\"\n"
    "  --fault MODE        none, wrong-first-byte, bad-crc, short, short-data, silence, slow, refuse\n"
    "  --connections N     connections served at once (default 64)\n"
    "Prints \"listening on PORT\", then \"write HEX BYTES\" for every write and \"ignored HEX BYTES:\n"
    "REASON\" for every request it ignores; SIGTERM or SIGINT ends it.\n";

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
    args.Number(QStringLiteral("--port"), 0, 65535, port);
    args.Number(QStringLiteral("--connections"), 1, 4096, connections);
    if (!args.Finish())
        return args.Refuse();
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
    sim.SetConnectionLimit(connections);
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
        std::printf("listening on %u\n", static_cast<unsigned>(sim.Port()));
        std::fflush(stdout);
    }
    int received = 0;
    sigwait(&stopSignals, &received);
    sim.Stop();
    return 0;
}
