// Scheme benchmark: what the editor's change check and its saving cost on a large scheme.
//
//   bench_scheme [--zones N] [--picture BYTES] [--sensors N] [--runs N]
//
// Builds in memory a scheme of N zones (default 100), each with an embedded map picture of BYTES
// bytes (default 500,000: twice as many characters in the scheme) and N sensors (default 50), then
// times, as the mean of --runs runs (default 10):
//  - the change check (SchemeContentDigest, what NeedSave computes while nothing has changed; the
//    map frame asks four times a second): target under 10 ms, so an idle editor stays idle;
//  - the whole text of the scheme (what a check reading every character would cost);
//  - writing "mapobjects.xml" (SaveSchemaDocument into a temporary program folder).

#include "ResourceFiles.h"
#include "SchemeFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

#include <pugixml.hpp>

namespace {

int Option(const QStringList& Args, const char* Name, int Default) {
    const int i = static_cast<int>(Args.indexOf(QLatin1String(Name)));
    return i >= 0 && i + 1 < Args.size() ? Args.at(i + 1).toInt() : Default;
}

double MeanMs(int Runs, const std::function<void()>& Fn) {
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < Runs; ++i)
        Fn();
    return static_cast<double>(t.nsecsElapsed()) / 1e6 / Runs;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const char* usage = "bench_scheme [--zones N] [--picture BYTES] [--sensors N] [--runs N]\n";
    if (args.contains(QStringLiteral("--help"))) {
        std::printf("%s", usage);
        return 0;
    }
    for (int i = 1; i < args.size(); i += 2) {
        const QStringList known = {"--zones", "--picture", "--sensors", "--runs"};
        bool number = false;
        if (i + 1 < args.size())
            args.at(i + 1).toInt(&number);
        if (!known.contains(args.at(i)) || !number) {
            std::fprintf(stderr, "bench_scheme: bad argument \"%s\"\n%s", qPrintable(args.at(i)), usage);
            return 2;
        }
    }
    const int zones = Option(args, "--zones", 100);
    const int pictureBytes = Option(args, "--picture", 500000);
    const int sensors = Option(args, "--sensors", 50);
    const int runs = Option(args, "--runs", 10);
    if (zones < 0 || pictureBytes < 0 || sensors < 0 || runs < 1) {
        std::fprintf(stderr, "bench_scheme: the numbers must not be negative (--runs at least 1)\n");
        return 2;
    }

    QTemporaryDir dir;
    qputenv("TAVO_PROGRAM_DIR", dir.path().toLocal8Bit());

    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("objects");
    root.append_child("devices").append_child("device").append_attribute("path").set_value("{P}");
    pugi::xml_node main = root.append_child("zone");
    main.append_attribute("name").set_value("Site");
    pugi::xml_node subZones = main.append_child("zones");
    QByteArray picture(pictureBytes, '\0');
    for (char& c : picture)
        c = static_cast<char>(QRandomGenerator::global()->bounded(256));
    const QByteArray embedded = EncodeEmbeddedBytes(picture).toUtf8();
    for (int z = 0; z < zones; ++z) {
        pugi::xml_node zone = subZones.append_child("zone");
        zone.append_attribute("name").set_value(QStringLiteral("Building %1").arg(z).toUtf8().constData());
        zone.append_attribute("image").set_value("plan.jpg");
        zone.append_child("image").text().set(embedded.constData());
        pugi::xml_node list = zone.append_child("sensors");
        for (int s = 0; s < sensors; ++s) {
            pugi::xml_node sensor = list.append_child("sensor");
            sensor.append_attribute("name").set_value(
                QStringLiteral("Detector %1").arg(s).toUtf8().constData());
            sensor.append_attribute("path").set_value(
                QStringLiteral("{P}:LOOP1.SENSOR:%1").arg(s).toUtf8().constData());
            pugi::xml_node place = sensor.append_child("place");
            place.append_attribute("left").set_value(s % 90);
            place.append_attribute("top").set_value(s % 80);
            place.append_attribute("right").set_value(s % 90 + 5);
            place.append_attribute("bottom").set_value(s % 80 + 5);
        }
    }

    qsizetype textSize = 0;
    const double digestMs = MeanMs(runs, [&] { SchemeContentDigest(root); });
    const double textMs = MeanMs(runs, [&] { textSize = SchemeDocumentText(doc).size(); });
    QString error;
    bool saved = true;
    const double saveMs = MeanMs(runs, [&] { saved = SaveSchemaDocument(doc, &error) && saved; });
    if (!saved) {
        std::fprintf(stderr, "bench_scheme: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("scheme: %d zones, %d sensors each, %.1f MB of text\n", zones, sensors,
                static_cast<double>(textSize) / 1e6);
    std::printf("change check (digest): %.2f ms\n", digestMs);
    std::printf("whole text:             %.2f ms\n", textMs);
    std::printf("save mapobjects.xml:    %.2f ms\n", saveMs);
    return 0;
}
