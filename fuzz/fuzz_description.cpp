// A device description, as the panel link loads it: parsed, then built into a panel's device
// model. Rules:
// - a description is either refused with one of the device model's own errors (never another
//   exception, never a crash) or it builds;
// - a built model has at most the parameters its profile allows, lists within the bounds of a
//   description (at most 65535 entities), entity keys "<panel>:<list>:<index>" in order;
// - every entity takes a packet of its own length: its bytes keep their length afterwards, and
//   every parameter shows a value or refuses it with a device model error;
// - map-item extensions named by the description are looked up without an error leaving.

#include "FuzzSupport.h"

#include "TByteStream.h"
#include "TDescriptionXml.h"
#include "TDeviceClass.h"
#include "TDeviceModelErrors.h"
#include "TMBCommands.h"
#include "TMBComponent.h"
#include "TMBEntities.h"
#include "TMBEntity.h"
#include "TMBEntityList.h"

#include <memory>

namespace {

constexpr int MaxEntitiesLooked = 64; // per list: enough to reach every kind of parameter

// A packet of Length bytes filled from the input, so that the fuzzer chooses the values.
QByteArray packetFrom(const QByteArray& Input, int Length) {
    QByteArray packet(Length, '\0');
    for (int i = 0; i < Length && !Input.isEmpty(); ++i)
        packet[i] = Input[(i * 7 + Length) % Input.size()];
    return packet;
}

void lookAtParameter(TMBTypeClass* Param, int Depth) {
    FUZZ_CHECK(Depth < 64, QStringLiteral("parameters nested %1 deep").arg(Depth));
    try {
        (void)Param->GetValue();
    } catch (const EPlainError&) {
        // A value that cannot be shown (an address of three bytes) is refused by its own error.
    }
    for (int i = 0; i < Param->GetItemsCount(); ++i) {
        TMBTypeClass* sub = Param->FindSubItem(Param->GetItemName(i));
        if (sub)
            lookAtParameter(sub, Depth + 1);
    }
}

void lookAtModel(TDeviceClass& Device, const QByteArray& Input) {
    TMBEntities* entities = Device.Entities();
    if (!entities)
        return;
    qint64 entityCount = 0;
    for (int l = 0; l < entities->Count(); ++l) {
        TMBEntityList* list = entities->GetItem(l);
        FUZZ_CHECK(list, QStringLiteral("list %1 of %2 missing").arg(l).arg(entities->Count()));
        FUZZ_CHECK(list->Count() <= 65535,
                   QStringLiteral("list %1 has %2 entities").arg(list->Name()).arg(list->Count()));
        entityCount += list->Count();
        for (int e = 0; e < list->Count() && e < MaxEntitiesLooked; ++e) {
            TMBEntity* entity = list->GetItem(e);
            const QString key = QStringLiteral("K:%1:%2").arg(list->Name()).arg(e);
            FUZZ_CHECK(entity->Key() == key,
                       QStringLiteral("entity key %1, expected %2").arg(entity->Key(), key));
            TMBComponent* component = entity->Component();
            if (!component)
                continue;
            const int length = component->DataLength();
            FUZZ_CHECK(length >= 0 && length <= 65535 * 4096,
                       QStringLiteral("entity %1 is %2 bytes long").arg(key).arg(length));
            if (length > 1 << 20)
                continue;
            TByteStream packet(packetFrom(Input, length));
            try {
                entity->GetDataFromPacket(packet);
            } catch (const EPlainError&) {
                continue;
            }
            const QByteArray bytes = entity->GetData();
            FUZZ_CHECK(bytes.size() == length, QStringLiteral("entity %1 holds %2 bytes after a packet of %3")
                                                   .arg(key)
                                                   .arg(bytes.size())
                                                   .arg(length));
            lookAtParameter(component, 0);
            try {
                (void)entity->Commands();
            } catch (const EPlainError&) {
            }
        }
    }
    FUZZ_CHECK(entityCount <= Device.Env()->Profile().MaxParameters,
               QStringLiteral("%1 entities built").arg(entityCount));
    if (TMBCommands* commands = Device.Commands())
        (void)commands->CmdList();

    // Every extension the description names, for every list it names.
    const pugi::xml_node extensions = Device.CfgNode().child("COMPONENT_EXTENTIONS");
    int lookups = 0;
    for (pugi::xml_node ext = extensions.first_child(); ext && lookups < 32; ext = ext.next_sibling()) {
        for (pugi::xml_node component = ext.child("COMPONENTS").first_child(); component && lookups < 32;
             component = component.next_sibling()) {
            for (pugi::xml_node entry = ext.child("ENTITIES").first_child(); entry && lookups < 32;
                 entry = entry.next_sibling(), ++lookups) {
                for (const char* index : {"0", "1", "-1", "x"}) {
                    TMBEntity* found = nullptr;
                    if (Device.ExtentionExists(NodeName(entry), QLatin1String(index), NodeName(component),
                                               found))
                        FUZZ_CHECK(found, QStringLiteral("an extension was found without its entity"));
                }
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* Argc, char*** Argv) {
    TavoFuzz::Initialize(Argc, Argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const QByteArray input(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size));
    std::shared_ptr<pugi::xml_document> document;
    try {
        document = ParseDeviceDescription(input);
    } catch (const EDescriptionParseError&) {
        return 0;
    }
    FUZZ_CHECK(document && document->document_element(), QStringLiteral("a parsed description without root"));
    try {
        TDeviceClass device(QStringLiteral("K"), document);
        lookAtModel(device, input);
    } catch (const EPlainError&) {
        // Refused with the model's own error, as the panel link expects.
    }
    TavoFuzz::ResetProgramFolder();
    return 0;
}
