// A panel data file (ZDF), read as the editor and the sharing server read it: loaded, then its
// network settings, zones and the sensors and modules of its four loops decoded. Rules:
// - a file is either loaded or refused with a reason that names it; a loaded file is no deeper
//   than the bound;
// - every reading either gives its value or raises the ZDF error, nothing else;
// - the value decoders give back what the panel maker's encoding holds: the bytes of their
//   hexadecimal digits, each zone byte one less, a name's UTF-16 units low byte first, an
//   address's bytes in decimal joined by points;
// - the editor's import of a loaded file into a panel's device model (the editor's fixture panel)
//   either fills the lists or stops with the ZDF error naming the file; its pump runs at most
//   once per zone and loop device element; a new panel's name holds no NUL.

#include "FuzzSupport.h"

#include "TDescriptionXml.h"
#include "TDeviceClass.h"
#include "TZdfFile.h"
#include "TZdfImport.h"

#include <QStringList>

#include <functional>

namespace {

const QString FileName = QStringLiteral("panel.zdf");
QByteArray panelDescription;

// Runs a reading; the ZDF error is its only way to refuse.
void reading(const char* What, const std::function<void()>& Read) {
    try {
        Read();
    } catch (const EZdfError& e) {
        FUZZ_CHECK(QString::fromUtf8(e.what()).contains(FileName) || std::string(What) == "decoder",
                   QStringLiteral("%1 refused without the file's name: %2")
                       .arg(QLatin1String(What), QString::fromUtf8(e.what())));
    }
}

int depthOf(const pugi::xml_node& Root) {
    int depth = 0, deepest = 0;
    pugi::xml_node n = Root.first_child();
    while (n) {
        if (n.first_child()) {
            n = n.first_child();
            deepest = std::max(deepest, ++depth);
            continue;
        }
        while (n && !n.next_sibling()) {
            n = n.parent();
            --depth;
            if (n == Root)
                return deepest;
        }
        if (n)
            n = n.next_sibling();
    }
    return deepest;
}

QString hex(const QByteArray& Bytes) {
    return QString::fromLatin1(Bytes.toHex());
}

void checkDecoders(const QByteArray& Input) {
    const QByteArray bytes = Input.left(64);
    FUZZ_CHECK(ZdfValue::DecodeBytes(hex(bytes)) == bytes,
               QStringLiteral("bytes do not decode to themselves"));
    FUZZ_CHECK(ZdfValue::DecodeBytes(hex(bytes).toUpper()) == bytes,
               QStringLiteral("upper-case digits decode otherwise"));
    QByteArray plusOne = bytes;
    for (char& b : plusOne)
        b = static_cast<char>(static_cast<uchar>(b) + 1);
    FUZZ_CHECK(ZdfValue::DecodeZone(hex(plusOne)) == bytes, QStringLiteral("zone bytes are not one less"));
    QStringList parts;
    for (char b : bytes)
        parts << QString::number(static_cast<uchar>(b));
    FUZZ_CHECK(ZdfValue::DecodeHostIP(hex(bytes)) == parts.join(u'.'),
               QStringLiteral("an address decodes otherwise"));
    const QString name = QString::fromUtf8(bytes);
    QByteArray units;
    for (QChar c : name)
        units.append(static_cast<char>(c.unicode() & 0xFF)).append(static_cast<char>(c.unicode() >> 8));
    FUZZ_CHECK(ZdfValue::DecodeName(hex(units)) == name,
               QStringLiteral("the name %1 decodes as %2")
                   .arg(TavoFuzz::Shown(name), TavoFuzz::Shown(ZdfValue::DecodeName(hex(units)))));
    // Any text: a value or the ZDF error.
    const QString text = QString::fromLatin1(Input.left(64));
    reading("decoder", [&] { (void)ZdfValue::DecodeName(text); });
    reading("decoder", [&] { (void)ZdfValue::DecodeHostIP(text); });
    reading("decoder", [&] { (void)ZdfValue::DecodePort(text); });
    reading("decoder", [&] { (void)ZdfValue::DecodeBytes(text); });
    reading("decoder", [&] { (void)ZdfValue::DecodeZone(text); });
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* Argc, char*** Argv) {
    TavoFuzz::Initialize(Argc, Argv, TavoFuzz::TAppKind::Core, QStringLiteral("TAVOCFG"));
    panelDescription = TavoFuzz::ReadFixture(QStringLiteral("editor/panel_design.xml"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const QByteArray input(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size));
    checkDecoders(input);

    TZdfFile zdf;
    QString error;
    if (!zdf.LoadData(input, FileName, &error)) {
        FUZZ_CHECK(error.contains(FileName),
                   QStringLiteral("refused without the file's name: %1").arg(error));
        FUZZ_CHECK(!zdf.IsLoaded(), QStringLiteral("a refused file is loaded"));
        return 0;
    }
    FUZZ_CHECK(zdf.IsLoaded(), QStringLiteral("a loaded file has no root"));
    const int depth = depthOf(zdf.Document().document_element());
    FUZZ_CHECK(depth <= TZdfFile::MaxDepth, QStringLiteral("a file %1 deep was loaded").arg(depth));

    reading("network name", [&] { (void)zdf.NetworkName(); });
    reading("network address", [&] { (void)zdf.NetworkHostIP(); });
    reading("network port", [&] { (void)zdf.NetworkPort(); });
    size_t elements = 0;
    for (const pugi::xml_node& zone : zdf.Zones()) {
        reading("zone name", [&] { (void)zdf.ZoneName(zone); });
        ++elements;
    }
    for (int l = 1; l <= 4; ++l) {
        const pugi::xml_node loop = zdf.Loop(l);
        if (!loop)
            continue;
        std::vector<pugi::xml_node> devices = zdf.Sensors(loop);
        for (const pugi::xml_node& module : zdf.Modules(loop))
            devices.push_back(module);
        for (const pugi::xml_node& device : devices)
            reading("device values", [&] {
                const TZdfFile::TDeviceValues v = zdf.DeviceValues(device);
                (void)v;
            });
        elements += devices.size();
    }

    reading("network settings", [&] {
        const TZdfPanelSettings settings = TZdfImport::PanelSettings(zdf);
        FUZZ_CHECK(!settings.Name.contains(QChar(u'\0')), QStringLiteral("a panel name holds a NUL"));
    });
    TDeviceClass model(QStringLiteral("K"), ParseDeviceDescription(panelDescription),
                       MakeDeviceModelEnv(TDeviceModelProfile::Editor()));
    size_t pumped = 0;
    QString importError;
    if (!TZdfImport::FillDeviceLists(zdf, &model, &importError, [&] { ++pumped; }))
        FUZZ_CHECK(importError.contains(FileName),
                   QStringLiteral("the import stopped without the file's name: %1").arg(importError));
    FUZZ_CHECK(pumped <= elements,
               QStringLiteral("the import pumped %1 times for %2 elements").arg(pumped).arg(elements));
    TavoFuzz::ResetProgramFolder();
    return 0;
}
