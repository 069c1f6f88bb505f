// The site scheme "mapobjects.xml", loaded as the workstation loads it: through the scheme
// loader into the site model, with a panel link per panel (descriptions from the CONFIG folder,
// transports whose probes never reach anything) and an item link per zone and sensor. Rules:
// - a scheme file of at least one byte gives a site model, or none with the reason kept;
//   nothing else leaves the loader;
// - the model mirrors the document: one panel per "device" of the first "devices", one zone per
//   element of a zone's first "zones", one item per element of its first "sensors", and blank
//   names read as "Zone" and "Sensor";
// - loading writes nothing outside the IMAGES folder (the error log aside) and never touches the
//   state pictures, the sounds, the descriptions, "common.ini" or the scheme itself.

#include "FuzzSupport.h"

#include "IConnectionProbe.h"
#include "TDeviceList.h"
#include "TLinkContext.h"
#include "TMainComponent.h"
#include "TMainThreadDispatcher.h"
#include "TServeItem.h"
#include "TZoneItem.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace {

// Panels are never reached: no connection leaves the process.
class TNeverReached : public IConnectionProbe {
public:
    bool Probe(const QString&, const QString&, int, const std::atomic<bool>&) override { return false; }
};

// The main thread is busy loading: calls posted to it wait in a queue (run once everything is
// closed); a transport that wants an answer gives up at once, as it does when told to stop.
class TBusyMainThread : public IMainThreadDispatcher {
public:
    void Post(std::function<void()> Fn) override {
        std::lock_guard<std::mutex> lock(FLock);
        FQueue.push_back(std::move(Fn));
    }
    bool Send(std::function<void()>, const std::atomic<bool>*) override { return false; }
    void Pump() {
        for (;;) {
            std::function<void()> fn;
            {
                std::lock_guard<std::mutex> lock(FLock);
                if (FQueue.empty())
                    return;
                fn = std::move(FQueue.front());
                FQueue.pop_front();
            }
            fn();
        }
    }

private:
    std::mutex FLock;
    std::deque<std::function<void()>> FQueue;
};

TavoFuzz::TFolderSnapshot* layout = nullptr;

pugi::xml_node firstChild(pugi::xml_node Node, const char* Name) {
    return Node.child(Name);
}

int elementChildren(pugi::xml_node Node) {
    int n = 0;
    for (pugi::xml_node c = Node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element)
            ++n;
    return n;
}

QString attribute(pugi::xml_node Node, const char* Name) {
    return QString::fromUtf8(Node.attribute(Name).value());
}

void checkZone(TZoneItem* Zone, int Depth) {
    FUZZ_CHECK(Depth < 100000, QStringLiteral("zones nested deeper than the scheme could hold"));
    const pugi::xml_node conf = Zone->XmlConf();
    const QString name = attribute(conf, "name");
    if (name.trimmed().isEmpty())
        FUZZ_CHECK(Zone->ItemName() == QLatin1String("Zone"),
                   QStringLiteral("blank zone name read as \"%1\"").arg(Zone->ItemName()));
    const int zones = elementChildren(firstChild(conf, "zones"));
    const int sensors = elementChildren(firstChild(conf, "sensors"));
    FUZZ_CHECK(Zone->Zones().size() == zones, QStringLiteral("zone \"%1\": %2 sub-zones for %3 elements")
                                                  .arg(name)
                                                  .arg(Zone->Zones().size())
                                                  .arg(zones));
    FUZZ_CHECK(Zone->Sensors().size() == sensors, QStringLiteral("zone \"%1\": %2 sensors for %3 elements")
                                                      .arg(name)
                                                      .arg(Zone->Sensors().size())
                                                      .arg(sensors));
    for (TServeItem* sensor : Zone->Sensors()) {
        FUZZ_CHECK(sensor->ParentZone() == Zone,
                   QStringLiteral("a sensor of another zone in \"%1\"").arg(name));
        if (attribute(sensor->XmlConf(), "name").trimmed().isEmpty())
            FUZZ_CHECK(sensor->ItemName() == QLatin1String("Sensor"),
                       QStringLiteral("blank sensor name read as \"%1\"").arg(sensor->ItemName()));
    }
    for (TZoneItem* sub : Zone->Zones())
        checkZone(sub, Depth + 1);
}

void checkModel(TMainComponent* Model, const pugi::xml_document* Document) {
    const pugi::xml_node root = Document->document_element();
    FUZZ_CHECK(Model->XmlCfg() == root, QStringLiteral("the model is not built from the document's root"));
    const pugi::xml_node devices = root.child("devices");
    if (!devices) {
        FUZZ_CHECK(!Model->DeviceItems(), QStringLiteral("a panel list without \"devices\""));
    } else {
        int count = 0;
        for (pugi::xml_node d = devices.child("device"); d; d = d.next_sibling("device"))
            ++count;
        FUZZ_CHECK(Model->DeviceItems() && Model->DeviceItems()->Count() == count,
                   QStringLiteral("%1 panels for %2 \"device\" elements")
                       .arg(Model->DeviceItems() ? Model->DeviceItems()->Count() : -1)
                       .arg(count));
    }
    if (root.child("zone")) {
        FUZZ_CHECK(Model->MainZone(), QStringLiteral("no main zone for a \"zone\" element"));
        checkZone(Model->MainZone(), 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* Argc, char*** Argv) {
    using namespace TavoFuzz;
    Initialize(Argc, Argv, TAppKind::Gui);
    bool ok = WriteProgramFile(QStringLiteral("common.ini"),
                               "[PATHS]\r\nIMAGES=images\r\nSOUNDS=sounds\r\nSCHEME=.\r\nCONFIG=config\r\n");
    for (const char* f : {"images/SENSORS/DEFAULT.bmp", "images/SENSORS/SENSOR.png",
                          "images/SENSORS/ALARM.png", "images/SENSORS/WARNING.png", "images/map.png",
                          "images/sub.jpg", "sounds/ALARM.wav", "sounds/ERROR.wav", "sounds/WARNING.wav"})
        ok =
            ok && WriteProgramFile(QLatin1String(f), ReadFixture(QStringLiteral("site/") + QLatin1String(f)));
    ok = ok && WriteProgramFile(QStringLiteral("config/panel.xml"),
                                ReadFixture(QStringLiteral("sitelinks/panel.xml")));
    ok = ok && WriteProgramFile(QStringLiteral("config/tavo_spy.xml"),
                                ReadFixture(QStringLiteral("devices/tavo_spy.xml")));
    ok = ok && WriteProgramFile(QStringLiteral("config/panel_tavo.xml"),
                                ReadFixture(QStringLiteral("transport/panel_tavo.xml")));
    FUZZ_CHECK(ok, QStringLiteral("the program folder could not be laid out"));
    layout = new TFolderSnapshot(TFolderSnapshot::Take(ProgramFolder()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    using namespace TavoFuzz;
    const QByteArray input(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size));
    WriteProgramFile(QStringLiteral("mapobjects.xml"), input);
    const TFolderSnapshot before = TFolderSnapshot::Take(ProgramFolder());
    {
        TBusyMainThread mainThread;
        TLinkEnv env;
        env.Dispatcher = &mainThread;
        env.Probe = std::make_shared<TNeverReached>();
        TLinkContext context(env);
        TMainComponent* model = context.LoadSchemaFile();
        if (!model) {
            FUZZ_CHECK(input.isEmpty() || !context.LastError().isEmpty(),
                       QStringLiteral("a scheme was refused without a reason"));
        } else {
            FUZZ_CHECK(context.SchemeDocument(), QStringLiteral("a model without its document"));
            checkModel(model, context.SchemeDocument());
        }
        context.CloseSchema();
        mainThread.Pump();
    }
    QStringList outside;
    for (const QString& path : TFolderSnapshot::Take(ProgramFolder()).ChangedSince(before)) {
        const bool picture = path.startsWith(QLatin1String("images/")) && path.count(u'/') == 1;
        if (!picture && path != QLatin1String("TAVOMON.err"))
            outside << path;
    }
    FUZZ_CHECK(outside.isEmpty(),
               QStringLiteral("loading changed %1").arg(outside.join(QStringLiteral(", "))));
    layout->Restore();
    return 0;
}
