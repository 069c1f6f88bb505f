/*
 * Copies a loaded ZDF file's values into a panel's device model. PanelSettings decodes the network
 * name, host address and port. FillDeviceLists fills the "ZONE" list's names and then, for loops 1
 * to 4, the sensor and module lists' NAME, TYPE, ZONE and STATE, pairing the n-th file element
 * with the n-th entity. give hands each value over as a byte packet. The first error stops the
 * fill and leaves earlier entities filled, and file elements that have no entity are logged once
 * at the end.
 */
#include "TZdfImport.h"

#include "TByteStream.h"
#include "TDeviceClass.h"
#include "TMBEntities.h"
#include "TMBEntity.h"
#include "TMBEntityList.h"
#include "TMBTypeClass.h"
#include "TZdfFile.h"
#include "uUtils.h"

#include <QFileInfo>
#include <QStringList>

namespace {

// Hands Bytes to the entity's parameter as a packet; a list whose entities lack it is an error.
void give(TMBEntity* Entity, const char* Parameter, const QByteArray& Bytes, const TZdfFile& File,
          const QString& Place) {
    // A parameter missing from an entity throws, which ends FillDeviceLists with that message.
    TMBTypeClass* p = Entity->GetParam(QString::fromLatin1(Parameter));
    if (!p)
        throw EZdfError(File.Fault(QStringLiteral("the entities of list %1 have no parameter \"%2\"")
                                       .arg(Entity->Name(), QLatin1String(Parameter)),
                                   Place));
    // The decoded bytes reach the parameter only as a packet, which it parses by its own rules.
    TByteStream packet(Bytes);
    p->GetDataFromPacket(packet);
}

} // namespace

TZdfPanelSettings TZdfImport::PanelSettings(const TZdfFile& File) {
    TZdfPanelSettings s;
    // EZdfError is not caught here: a missing network element or a bad value reaches the caller,
    // and the later properties are then not read.
    s.Name = File.NetworkName();
    s.IpAddr = File.NetworkHostIP();
    s.DesignPort = File.NetworkPort();
    return s;
}

bool TZdfImport::FillDeviceLists(const TZdfFile& File, TDeviceClass* Model, QString* Error,
                                 const std::function<void()>& Pump) {
    TMBEntities* lists = Model ? Model->Entities() : nullptr;
    // With no model, nothing is read from the file.
    if (!lists) {
        if (Error)
            *Error = QStringLiteral("ZDF file \"%1\": the panel has no device model")
                         .arg(QFileInfo(File.FileName()).fileName());
        return false;
    }
    QStringList beyond;
    const auto note = [&](const TMBEntityList* List, qsizetype Elements) {
        // Only surplus is recorded, e.g. "LOOP1.SENSOR: 130 of 125"; fewer elements than entities
        // leave the remaining entities untouched.
        if (Elements > List->Count())
            beyond << QStringLiteral("%1: %2 of %3").arg(List->Name()).arg(Elements).arg(List->Count());
    };
    bool ok = true;
    try {
        if (TMBEntityList* zones = lists->Find(QStringLiteral("ZONE"))) {
            const std::vector<pugi::xml_node> elements = File.Zones();
            note(zones, static_cast<qsizetype>(elements.size()));
            // Pairing stops at the shorter of the two counts.
            for (size_t n = 0; n < elements.size() && n < static_cast<size_t>(zones->Count()); ++n) {
                // Pump runs once per element, before that element is read.
                if (Pump)
                    Pump();
                const QString place = TZdfFile::ZonePlace(static_cast<int>(n));
                give(zones->GetItem(static_cast<int>(n)), "NAME", File.ZoneName(elements[n], place), File,
                     place);
            }
        }
        // The order is loop 1 sensors, loop 1 modules, and so on up to loop 4 modules.
        for (int L = 1; L <= 4; ++L) {
            for (const bool sensors : {true, false}) {
                const QString name = QStringLiteral("LOOP%1.%2")
                                         .arg(L)
                                         .arg(sensors ? QStringLiteral("SENSOR") : QStringLiteral("MODULE"));
                TMBEntityList* list = lists->Find(name);
                const pugi::xml_node loop = File.Loop(L);
                // A missing list or loop is skipped before note, so it never appears in the log.
                if (!list || !loop)
                    continue;
                const std::vector<pugi::xml_node> devices = sensors ? File.Sensors(loop) : File.Modules(loop);
                note(list, static_cast<qsizetype>(devices.size()));
                for (size_t n = 0; n < devices.size() && n < static_cast<size_t>(list->Count()); ++n) {
                    if (Pump)
                        Pump();
                    const QString place = TZdfFile::DevicePlace(L, sensors, static_cast<int>(n));
                    // All four values are decoded before any is handed over, so a decoding error
                    // leaves this entity untouched, while a failing give can leave it partly
                    // filled.
                    const TZdfFile::TDeviceValues v = File.DeviceValues(devices[n], place);
                    TMBEntity* entity = list->GetItem(static_cast<int>(n));
                    give(entity, "NAME", v.Name, File, place);
                    give(entity, "TYPE", v.Type, File, place);
                    give(entity, "ZONE", v.Zone, File, place);
                    give(entity, "STATE", v.State, File, place);
                }
            }
        }
    } catch (const std::exception& e) {
        // Any std::exception ends the fill; entities filled before it keep their values.
        ok = false;
        if (Error)
            *Error = QString::fromUtf8(e.what());
    }
    if (!beyond.isEmpty())
        WriteErrorLog(QStringLiteral("ZDF file \"%1\": elements beyond the "
                                     "entities of their list left out (%2)")
                          .arg(QFileInfo(File.FileName()).fileName(), beyond.join(QStringLiteral(", "))));
    return ok;
}
