// The ZDF panel data file: the value encodings as a table, the document's paths on a fixture
// written for the tests, and files that are refused with their name.

#include "TZdfFile.h"
#include "TestProgramFolder.h"

#include <QDir>

#include <gtest/gtest.h>

#include <atomic>

#if defined(__SANITIZE_ADDRESS__)
#define TAVO_ALLOCATION_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVO_ALLOCATION_HOOKS 1
#endif
#endif

#ifdef TAVO_ALLOCATION_HOOKS
// The address sanitizer's allocation hooks (its header is not shipped with every compiler).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*Malloc)(const volatile void*, size_t),
                                                         void (*Free)(const volatile void*));
#endif

namespace {

#ifdef TAVO_ALLOCATION_HOOKS
// The largest single allocation made while Watching is set.
std::atomic<bool> Watching{false};
std::atomic<size_t> Largest{0};
void onMalloc(const volatile void*, size_t Size) {
    if (!Watching.load(std::memory_order_relaxed))
        return;
    size_t seen = Largest.load(std::memory_order_relaxed);
    while (Size > seen && !Largest.compare_exchange_weak(seen, Size, std::memory_order_relaxed)) {
    }
}
void onFree(const volatile void*) {}
#endif

QString zdf(const char* Name) {
    return TestDataPath(QStringLiteral("editor/") + QString::fromLatin1(Name));
}

QString hex(const QByteArray& Bytes) {
    return QString::fromLatin1(Bytes.toHex(' ').toUpper());
}

QStringList ids(const std::vector<pugi::xml_node>& Nodes) {
    QStringList out;
    for (const pugi::xml_node& n : Nodes)
        out << QString::fromUtf8(n.attribute("ID").value());
    return out;
}

} // namespace

TEST(ZdfValues, DecodeByTheirGroups) {
    struct TCase {
        const char* Kind;
        const char* Value;
        QString Expected; // text, or the bytes in hex
    };
    const QList<TCase> cases = {
        {"Name", "4100420043004400", QStringLiteral("ABCD")},
        {"Name", "410042", QStringLiteral("AB")}, // a last group of two
        {"Name", "41000000", QStringLiteral("A") + QChar(0)},
        {"Name", "1F04", QString(QChar(0x041F))}, // low byte first
        {"Name", "", QString()},
        {"HostIP", "0A000001", QStringLiteral("10.0.0.1")},
        {"HostIP", "c0a80114", QStringLiteral("192.168.1.20")},
        {"HostIP", "0A0", QStringLiteral("10.0")}, // one digit left: its own value
        {"Port", "581B", QStringLiteral("7000")},
        {"Port", "5000", QStringLiteral("80")},
        {"Port", "", QString()},
        {"Bytes", "48616c6c", QStringLiteral("48 61 6C 6C")},
        {"Zone", "01", QStringLiteral("00")},
        {"Zone", "00", QStringLiteral("FF")},
        {"Zone", "0A02", QStringLiteral("09 01")},
    };
    for (const TCase& c : cases) {
        const QString v = QString::fromLatin1(c.Value);
        QString got;
        if (qstrcmp(c.Kind, "Name") == 0)
            got = ZdfValue::DecodeName(v);
        else if (qstrcmp(c.Kind, "HostIP") == 0)
            got = ZdfValue::DecodeHostIP(v);
        else if (qstrcmp(c.Kind, "Port") == 0)
            got = ZdfValue::DecodePort(v);
        else if (qstrcmp(c.Kind, "Bytes") == 0)
            got = hex(ZdfValue::DecodeBytes(v));
        else
            got = hex(ZdfValue::DecodeZone(v));
        EXPECT_EQ(got, c.Expected) << c.Kind << " " << c.Value;
    }
    for (const char* bad : {"4G00", "-1", "$41", " 41", "4100 "})
        EXPECT_THROW(ZdfValue::DecodeName(QString::fromLatin1(bad)), EZdfError) << bad;
    EXPECT_THROW(ZdfValue::DecodeBytes(QStringLiteral("zz")), EZdfError);
}

TEST(ZdfFile, ReadsNetworkZonesLoopsAndDevices) {
    TZdfFile file;
    QString error;
    ASSERT_TRUE(file.Load(zdf("panel.zdf"), &error)) << error.toStdString();
    EXPECT_EQ(file.NetworkName(), QStringLiteral("Panel AB"));
    EXPECT_EQ(file.NetworkHostIP(), QStringLiteral("192.168.1.20"));
    EXPECT_EQ(file.NetworkPort(), QStringLiteral("7000"));

    const std::vector<pugi::xml_node> zones = file.Zones();
    ASSERT_EQ(zones.size(), 2u);
    EXPECT_EQ(file.ZoneName(zones[0]), QByteArray("Hall"));
    EXPECT_EQ(file.ZoneName(zones[1]), QByteArray("Store"));

    // Loop 1: sensors and modules below their groups.
    const pugi::xml_node loop1 = file.Loop(1);
    EXPECT_EQ(ids(file.Sensors(loop1)), (QStringList{"SENSOR1", "SENSOR2"}));
    EXPECT_EQ(ids(file.Modules(loop1)), (QStringList{"MODULE1"}));
    const TZdfFile::TDeviceValues s1 = file.DeviceValues(file.Sensors(loop1)[0]);
    EXPECT_EQ(s1.Name, QByteArray("D1"));
    EXPECT_EQ(hex(s1.Type), "01");
    EXPECT_EQ(hex(s1.Zone), "00"); // 01 in the file: the first zone
    EXPECT_EQ(hex(s1.State), "00");
    EXPECT_EQ(hex(file.DeviceValues(file.Sensors(loop1)[1]).Zone), "FF");

    // Loop 2: no sensor group, so every element below the loop is a sensor; no modules.
    const pugi::xml_node loop2 = file.Loop(2);
    EXPECT_EQ(ids(file.Sensors(loop2)), (QStringList{"SENSOR1", "SENSOR2"}));
    EXPECT_TRUE(file.Modules(loop2).empty());
    EXPECT_EQ(file.DeviceValues(file.Sensors(loop2)[0]).Name, QByteArray("E3"));
    // A value that is not hexadecimal stops the reading there, with the file and property named.
    try {
        file.DeviceValues(file.Sensors(loop2)[1]);
        ADD_FAILURE() << "no error";
    } catch (const EZdfError& e) {
        const QString message = QString::fromUtf8(e.what());
        EXPECT_TRUE(message.contains(QStringLiteral("panel.zdf")) &&
                    message.contains(QStringLiteral("\"TYPE\"")))
            << e.what();
    }
    // Loops the file lacks.
    EXPECT_FALSE(file.Loop(3));
    EXPECT_FALSE(file.Loop(0));
    EXPECT_FALSE(file.Loop(5));
}

TEST(ZdfFile, MissingPartsRaiseWithTheirName) {
    TZdfFile file;
    ASSERT_TRUE(file.LoadData("<Z><ELEMENT ID=\"TAVO_ZONE\"><PROPERTIES><PROPERTY ID=\"OTHER\" VALUE=\"00\"/>"
                              "</PROPERTIES></ELEMENT></Z>",
                              QStringLiteral("bare.zdf"), nullptr));
    try {
        file.NetworkName();
        ADD_FAILURE() << "no error";
    } catch (const EZdfError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("TAVO_NETWORK"))) << e.what();
    }
    ASSERT_EQ(file.Zones().size(), 1u);
    try {
        file.ZoneName(file.Zones()[0]);
        ADD_FAILURE() << "no error";
    } catch (const EZdfError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("\"ZONENAME\""))) << e.what();
    }
    EXPECT_TRUE(file.Sensors(file.Loop(1)).empty());
}

TEST(ZdfFile, UntrustedFilesAreRefusedWithTheirName) {
    TTestProgramFolder folder;
    struct TCase {
        const char* Name;
        QByteArray Content; // empty: no file
        const char* Reason;
    };
    const QByteArray deep =
        QByteArray(300, 'x').replace("x", "<E>") + QByteArray(300, 'x').replace("x", "</E>");
    const QList<TCase> cases = {
        {"missing.zdf", {}, "does not exist"},
        {"broken.zdf", "<PANELDATA><ELEMENT>", "not well-formed"},
        {"empty.zdf", " ", "not well-formed"},
        {"deep.zdf", deep, "deeper than 256"},
    };
    for (const TCase& c : cases) {
        if (!c.Content.isEmpty())
            folder.WriteFile(QString::fromLatin1(c.Name), c.Content);
        TZdfFile file;
        QString error;
        EXPECT_FALSE(file.Load(folder.File(QString::fromLatin1(c.Name)), &error)) << c.Name;
        EXPECT_TRUE(error.startsWith(QStringLiteral("ZDF file \"%1\": ").arg(QString::fromLatin1(c.Name))))
            << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.Reason))) << error.toStdString();
        EXPECT_FALSE(file.IsLoaded());
    }
    // Entities are never expanded from a document type: a file that declares one reads its
    // reference as nothing, and the file stays small in memory.
    folder.WriteFile(QStringLiteral("entity.zdf"),
                     "<!DOCTYPE Z [<!ENTITY big \"AAAAAAAAAAAAAAAAAAAAAAAA\">]>"
                     "<Z><ELEMENT ID=\"TAVO_NETWORK\"><PROPERTIES><PROPERTY ID=\"Name\" VALUE=\"&big;\"/>"
                     "</PROPERTIES></ELEMENT></Z>");
    TZdfFile withEntity;
    QString error;
    if (withEntity.Load(folder.File(QStringLiteral("entity.zdf")), &error))
        EXPECT_THROW(withEntity.NetworkName(), EZdfError); // "&big;" is not hexadecimal
    else
        EXPECT_TRUE(error.contains(QStringLiteral("entity.zdf")));
}

TEST(ZdfFile, ReadingAFileAllocatesWhatItHolds) {
#ifndef TAVO_ALLOCATION_HOOKS
    GTEST_SKIP() << "allocations are watched in the sanitizer build";
#else
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
    ASSERT_TRUE(installed);
    TZdfFile file;
    Largest = 0;
    Watching = true;
    const bool loaded = file.Load(zdf("site.zdf"), nullptr);
    Watching = false;
    ASSERT_TRUE(loaded);
    // The fixture is 5 KB (its own buffer is the largest block); the bound is 64 MiB.
    EXPECT_GE(Largest.load(), size_t{5000});
    EXPECT_LT(Largest.load(), size_t{1024 * 1024}) << Largest.load();
#endif
}
