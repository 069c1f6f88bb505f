/*
 * Exercises the loading of a site's resource files. It covers folders named in common.ini, seed
 * files moved into place, and name matching with and without case. It covers the 32-bit ".b32"
 * bitmap layout and the conversion of PNG, JPEG, BMP and GIF pictures into a ".b32" copy that
 * replaces its source. It also covers pictures embedded as text in scheme XML and the lists of
 * state pictures and sounds. Each test writes files into a site folder (TSiteFolder) or program
 * folder (TTestProgramFolder), calls the loaders, then checks which files exist afterwards and
 * what the error log says. Within a test the order of calls matters: a first load converts a
 * picture, and later loads read the copy it left.
 */
#include <gtest/gtest.h>

#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtEndian>

#include "PictureBytes.h"
#include "ResourceFiles.h"
#include "SiteTestSupport.h"
#include "TFakeMapView.h"
#include "TMainComponent.h"
#include "TZoneItem.h"
#include "uUtils.h"

#include <cstring>

namespace {
// Reads an unaligned little-endian field at byte offset At of a B32 file. At plus the field's
// width must lie inside B, so callers read fields only after checking that the header is all
// there.
quint32 le32(const QByteArray& B, int At) {
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(B.constData()) + At);
}
quint16 le16(const QByteArray& B, int At) {
    return qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(B.constData()) + At);
}
} // namespace

// A ".init" seed is moved onto the missing ".xml" by the first load. The second load finds the
// ".xml" itself, so the move happens once.
TEST(ResourceFiles, SeedIsMovedToTheMissingFileOnceAndEmptyFilesFail) {
    TSiteFolder F(false);
    F.WriteFile(QStringLiteral("mapobjects.init"), "<objects/>");
    QByteArray S;
    EXPECT_TRUE(LoadSchemeFolderFile(QStringLiteral("mapobjects.xml"), &S));
    EXPECT_EQ(S, QByteArray("<objects/>"));
    // After the move only the ".xml" is left, and it holds the seed's bytes.
    EXPECT_FALSE(F.Exists(QStringLiteral("mapobjects.init")));
    EXPECT_TRUE(F.Exists(QStringLiteral("mapobjects.xml")));
    EXPECT_TRUE(LoadSchemeFolderFile(QStringLiteral("mapobjects.xml"), &S));

    F.WriteFile(QStringLiteral("empty.xml"), QByteArray());
    // An empty file counts as a failure, and S is left empty rather than keeping the text of the
    // previous load.
    EXPECT_FALSE(LoadFileToStream(QStringLiteral("empty.xml"), &S));
    EXPECT_TRUE(S.isEmpty());
    EXPECT_FALSE(LoadFileToStream(QStringLiteral("missing.xml"), &S));
    // A null output is refused even for a file that exists.
    EXPECT_FALSE(LoadFileToStream(QStringLiteral("empty.xml"), nullptr));
}

TEST(ResourceFiles, FoldersComeFromCommonIniAndDefaultToTheProgramFolder) {
    TTestProgramFolder F;
    // No common.ini at all: the program folder itself, never the filesystem root.
    EXPECT_EQ(ResourceFolder(QStringLiteral("IMAGES")), F.Path());
    // A relative value with a backslash is resolved against the program folder and given forward
    // slashes and a trailing slash. An absolute value is kept as written. The lines end in CRLF.
    F.WriteFile(QStringLiteral("common.ini"), "[PATHS]\r\nCONFIG=.\\cfg\r\nSCHEME=/abs/scheme/\r\n");
    EXPECT_EQ(ResourceFolder(QStringLiteral("CONFIG")), F.Path() + QStringLiteral("cfg/"));
    EXPECT_EQ(ResourceFolder(QStringLiteral("SCHEME")), QStringLiteral("/abs/scheme/"));
    F.WriteFile(QStringLiteral("cfg/tavo_spy.xml"), "<x/>");
    QByteArray S;
    EXPECT_TRUE(LoadConfigFolderFile(QStringLiteral("tavo_spy.xml"), &S));
}

TEST(ResourceFiles, FileNamesMatchExactlyFirstThenWithoutCase) {
    TTestProgramFolder F;
    F.WriteFile(QStringLiteral("Data.XML"), "upper");
    QByteArray S;
    // Only "Data.XML" exists yet, so the lookup falls back to a match that ignores case.
    ASSERT_TRUE(LoadFileToStream(QStringLiteral("data.xml"), &S));
    EXPECT_EQ(S, QByteArray("upper"));
    // Once a file of exactly the asked name exists it wins over the one that differs in case.
    F.WriteFile(QStringLiteral("data.xml"), "exact");
    ASSERT_TRUE(LoadFileToStream(QStringLiteral("data.xml"), &S));
    EXPECT_EQ(S, QByteArray("exact"));
}

// The B32 layout is a 14-byte file header and a 40-byte info header, 54 bytes in all, followed by
// 4 bytes a pixel. A 3 x 2 picture has 24 bytes of pixels and a file of 78 bytes.
TEST(ResourceFiles, B32LayoutIsATopDown32BitBitmap) {
    QImage I(3, 2, QImage::Format_ARGB32);
    I.setPixel(0, 0, qRgba(1, 2, 3, 4));
    I.setPixel(2, 1, qRgba(0x10, 0x20, 0x30, 0x40));
    const QByteArray B = EncodeB32(I);
    ASSERT_EQ(B.size(), 54 + 4 * 3 * 2);
    EXPECT_EQ(B.left(2), QByteArray("BM"));
    EXPECT_EQ(le32(B, 2), 54u + 24u);
    EXPECT_EQ(le32(B, 6), 0u);
    EXPECT_EQ(le32(B, 10), 54u);
    EXPECT_EQ(le32(B, 14), 40u);
    EXPECT_EQ(le32(B, 18), 3u);
    // A negative height marks rows stored top row first, so -2 means two rows read downwards.
    EXPECT_EQ(static_cast<qint32>(le32(B, 22)), -2);
    EXPECT_EQ(le16(B, 26), 1);
    EXPECT_EQ(le16(B, 28), 32);
    EXPECT_EQ(le32(B, 30), 0u);
    // The image size field holds the pixel bytes only: 4 x 3 x 2 = 24.
    EXPECT_EQ(le32(B, 34), 24u);
    EXPECT_EQ(B.mid(38, 16), QByteArray(16, '\0'));
    // First pixel of the top row: blue, green, red, alpha.
    EXPECT_EQ(B.mid(54, 4), QByteArray("\x03\x02\x01\x04", 4));
    // Last pixel of the bottom row.
    EXPECT_EQ(B.mid(54 + 4 * 5, 4), QByteArray("\x30\x20\x10\x40", 4));
    QImage Back;
    ASSERT_TRUE(DecodeB32(B, &Back));
    // The round trip keeps alpha as well as colour, since equality compares every pixel in ARGB32.
    EXPECT_EQ(Back, I);
}

// Each case patches one header field of a valid 4 x 4 copy of 118 bytes (54 + 64). Decoding must
// then fail with a reason and allocate nothing.
TEST(ResourceFiles, B32HeaderIsValidatedBeforeAllocating) {
    const QByteArray Good = EncodeB32(SolidPicture(4, 4, 0xFF000000, 0xFFFFFFFF));
    struct {
        const char* Name;
        int At;
        quint32 Value;
    } Cases[] = {{"huge width", 18, 0x7FFFFFFF},  {"zero width", 18, 0},
                 {"huge height", 22, 0x80000001}, {"24 bits", 28, 24},
                 {"compressed", 30, 3},           {"pixels past end", 10, 1000}};
    for (const auto& C : Cases) {
        QByteArray B = Good;
        // Offset 28 is the 16-bit bit count, so it is written with two bytes. The other fields are
        // 32-bit.
        if (C.At == 28)
            qToLittleEndian<quint16>(static_cast<quint16>(C.Value),
                                     reinterpret_cast<uchar*>(B.data()) + C.At);
        else
            qToLittleEndian<quint32>(C.Value, reinterpret_cast<uchar*>(B.data()) + C.At);
        QImage I;
        QString Error;
        EXPECT_FALSE(DecodeB32(B, &I, &Error)) << C.Name;
        EXPECT_FALSE(Error.isEmpty()) << C.Name;
    }
    QImage I;
    // 60 bytes is the header plus 6 of the 64 pixel bytes. "BM" alone lacks even the header.
    EXPECT_FALSE(DecodeB32(Good.left(60), &I));
    EXPECT_FALSE(DecodeB32(QByteArray("BM"), &I));
}

TEST(ResourceFiles, PicturesInPngJpegAndBmpLoadAsThirtyTwoBitBitmaps) {
    TSiteFolder F;
    // sub.jpg is copied into the site's images folder beside the pictures the site already holds.
    CopySiteFixture(F, QStringLiteral("site/images/sub.jpg"), QStringLiteral("images/sub.jpg"));
    struct {
        const char* File;
        QSize Size;
    } Cases[] = {
        {"images/map.png", {40, 30}}, {"images/sub.jpg", {20, 16}}, {"images/SENSORS/DEFAULT.bmp", {8, 8}}};
    for (const auto& C : Cases) {
        QImage I;
        QString Error;
        ASSERT_TRUE(LoadBitmap32(F.Path() + QLatin1String(C.File), &I, &Error))
            << C.File << Error.toStdString();
        EXPECT_EQ(I.size(), C.Size) << C.File;
        // Every source format comes out as ARGB32 and opaque, whatever layout its decoder
        // produced.
        EXPECT_EQ(I.format(), QImage::Format_ARGB32) << C.File;
        EXPECT_EQ(qAlpha(I.pixel(0, 0)), 255) << C.File;
    }
}

TEST(ResourceFiles, LoadingAPictureReplacesItByItsB32CopyWhichLaterLoadsRead) {
    TSiteFolder F;
    CopySiteFixture(F, QStringLiteral("site/images/sub.jpg"), QStringLiteral("pics/map.jpg"));
    QByteArray S;
    // Loading a stream converts the JPEG: the source is deleted, and the ".b32" beside it holds
    // exactly the bytes returned.
    ASSERT_TRUE(LoadPictureStream(QStringLiteral("pics/map.jpg"), &S));
    EXPECT_FALSE(F.Exists(QStringLiteral("pics/map.jpg")));
    ASSERT_TRUE(F.Exists(QStringLiteral("pics/map.b32")));
    EXPECT_EQ(F.ReadFile(QStringLiteral("pics/map.b32")), S);
    // The height field is -16, so the copy is top-down with the 16 rows of the 20 x 16 source.
    EXPECT_EQ(static_cast<qint32>(le32(S, 22)), -16);

    // A second picture of the same name shares the copy: the first one loaded wins.
    CopySiteFixture(F, QStringLiteral("site/images/map.png"), QStringLiteral("pics/map.png"));
    QImage I;
    // map.png is 40 x 30, yet the load gives 20 x 16. The existing pics/map.b32 is found by base
    // name and read instead, so the PNG is neither converted nor deleted.
    ASSERT_TRUE(LoadPicture(QStringLiteral("pics/map.png"), &I));
    EXPECT_EQ(I.size(), QSize(20, 16));
    EXPECT_TRUE(F.Exists(QStringLiteral("pics/map.png")));
    // A copy named in other letters is not converted onto itself.
    F.WriteFile(QStringLiteral("pics/UP.B32"), F.ReadFile(QStringLiteral("pics/map.b32")));
    // A file that is already a ".b32" copy is read as it is, even with its extension in capitals,
    // and it stays in place.
    ASSERT_TRUE(LoadPicture(QStringLiteral("pics/UP.B32"), &I));
    EXPECT_TRUE(F.Exists(QStringLiteral("pics/UP.B32")));
}

TEST(ResourceFiles, AFileThatIsNotAPictureIsLoggedAndKept) {
    TSiteFolder F;
    F.WriteFile(QStringLiteral("pics/bad.png"), "not a picture");
    QImage I;
    // Data that decodes as no picture makes the load fail. The file is left for someone to look
    // at, and the log names it.
    EXPECT_FALSE(LoadPicture(QStringLiteral("pics/bad.png"), &I));
    EXPECT_TRUE(F.Exists(QStringLiteral("pics/bad.png")));
    EXPECT_TRUE(F.ErrorLog().contains(QStringLiteral("bad.png")));
}

TEST(ResourceFiles, ACacheThatCannotBeWrittenOrReadStillGivesThePicture) {
    TSiteFolder F;
    // A folder where the copy should go blocks the write whatever the rights of the test.
    CopySiteFixture(F, QStringLiteral("site/images/map.png"), QStringLiteral("ro/map.png"));
    // A directory at the copy's path makes the write of the copy fail.
    QDir().mkpath(F.Path() + QStringLiteral("ro/map.b32"));
    QImage I;
    // The picture still comes from the source. The source is kept, because no copy reads back, and
    // the log names the copy.
    ASSERT_TRUE(LoadPicture(QStringLiteral("ro/map.png"), &I));
    EXPECT_EQ(I.size(), QSize(40, 30));
    EXPECT_TRUE(F.Exists(QStringLiteral("ro/map.png")));
    EXPECT_TRUE(F.ErrorLog().contains(QStringLiteral("map.b32")));

    // A damaged copy beside its source: the source is converted again and replaces it.
    CopySiteFixture(F, QStringLiteral("site/images/map.png"), QStringLiteral("dmg/map.png"));
    F.WriteFile(QStringLiteral("dmg/map.b32"), QByteArray("BM, cut short"));
    // The damaged copy does not decode, so the source is converted again. The new copy replaces
    // the damaged one and the source goes.
    ASSERT_TRUE(LoadPicture(QStringLiteral("dmg/map.png"), &I));
    EXPECT_EQ(I.size(), QSize(40, 30));
    EXPECT_FALSE(F.Exists(QStringLiteral("dmg/map.png")));
    QImage Copy;
    EXPECT_TRUE(DecodeB32(F.ReadFile(QStringLiteral("dmg/map.b32")), &Copy));
    // Without its source a damaged copy gives no picture.
    F.WriteFile(QStringLiteral("dmg/map.b32"), QByteArray("BM, cut short"));
    // The source is gone by now, so a damaged copy alone gives no picture.
    EXPECT_FALSE(LoadPicture(QStringLiteral("dmg/map.png"), &I));

    // An embedded picture whose folder cannot be written is shown from memory.
    F.WriteFile(QStringLiteral("common.ini"), "[PATHS]\r\nIMAGES=blocker\r\n");
    F.WriteFile(QStringLiteral("blocker"), "a file, not a folder");
    pugi::xml_document Doc;
    pugi::xml_node Z = Doc.append_child("zone");
    QFile In(SiteFixturePath(QStringLiteral("site/images/sub.jpg")));
    ASSERT_TRUE(In.open(QIODevice::ReadOnly));
    Z.append_child("image").text().set(EncodeEmbeddedBytes(In.readAll()).toUtf8().constData());
    ASSERT_TRUE(ExtractEmbeddedPicture(QStringLiteral("hall.jpg"), Z, &I));
    EXPECT_EQ(I.size(), QSize(20, 16));
}

// Each byte becomes two characters from ' ' (0x20) to '/' (0x2F), high half first. 0x4D gives ' '
// + 4 = '$' and ' ' + 13 = '-', and 0xFF gives "//".
TEST(ResourceFiles, EmbeddedTextEncodesEachByteAsTwoCharactersFromBlankToSlash) {
    const QByteArray Bytes("\x00\x4D\xFF", 3);
    const QString Text = EncodeEmbeddedBytes(Bytes);
    EXPECT_EQ(Text, QStringLiteral("  $-//"));
    EXPECT_EQ(DecodeEmbeddedText(Text), Bytes);
    QByteArray All;
    // All 256 byte values survive the round trip.
    for (int b = 0; b < 256; ++b)
        All.append(static_cast<char>(b));
    EXPECT_EQ(DecodeEmbeddedText(EncodeEmbeddedBytes(All)), All);
}

TEST(ResourceFiles, EmbeddedPictureIsWrittenOutOnceUntilEmbeddedAgain) {
    TSiteFolder F;
    CopySiteFixture(F, QStringLiteral("site/images/sub.jpg"), QStringLiteral("new/hall.jpg"));
    pugi::xml_document Doc;
    pugi::xml_node Z = Doc.append_child("zone");
    // Embedding stores the file's bytes as encoded text in an "image" child of the zone.
    ASSERT_TRUE(EmbedImageFile(F.Path() + QStringLiteral("new/hall.jpg"), Z));
    ASSERT_TRUE(Z.child("image"));

    // Serialised and parsed again, the text comes back unchanged (blanks and '&' included).
    std::ostringstream Out;
    // The zone is saved and parsed again, so the embedded text must survive pugixml's escaping
    // unchanged.
    Doc.save(Out);
    pugi::xml_document Doc2;
    ASSERT_TRUE(Doc2.load_string(Out.str().c_str()));
    pugi::xml_node Z2 = Doc2.child("zone");
    EXPECT_STREQ(Z2.child("image").text().get(), Z.child("image").text().get());

    QImage I;
    // Extraction writes the picture into the images folder and converts it. Only hall.b32 remains
    // there.
    ASSERT_TRUE(ExtractEmbeddedPicture(QStringLiteral("hall.jpg"), Z2, &I));
    EXPECT_EQ(I.size(), QSize(20, 16));
    EXPECT_TRUE(F.Exists(QStringLiteral("images/hall.b32")));
    EXPECT_FALSE(F.Exists(QStringLiteral("images/hall.jpg")));

    // A changed embedded text is not written out while the copy exists.
    const std::string Other = EncodeEmbeddedBytes(F.ReadFile(QStringLiteral("images/map.png"))).toStdString();
    // The text now encodes the 40 x 30 map. The 20 x 16 copy still exists, so it is read and the
    // new text is ignored.
    Z2.child("image").text().set(Other.c_str());
    ASSERT_TRUE(ExtractEmbeddedPicture(QStringLiteral("hall.jpg"), Z2, &I));
    EXPECT_EQ(I.size(), QSize(20, 16));

    // Embedding again deletes the copy, so the next extraction takes the new picture.
    CopySiteFixture(F, QStringLiteral("site/images/map.png"), QStringLiteral("new/hall.png"));
    // Embedding deletes the copy of that name. The next extraction writes the new picture out.
    ASSERT_TRUE(EmbedImageFile(F.Path() + QStringLiteral("new/hall.png"), Z2));
    EXPECT_FALSE(F.Exists(QStringLiteral("images/hall.b32")));
    ASSERT_TRUE(ExtractEmbeddedPicture(QStringLiteral("hall.png"), Z2, &I));
    EXPECT_EQ(I.size(), QSize(40, 30));

    // Without an "image" child there is nothing to extract, and the call fails.
    RemoveEmbeddedImage(Z2);
    EXPECT_FALSE(Z2.child("image"));
    EXPECT_FALSE(ExtractEmbeddedPicture(QStringLiteral("hall.png"), Z2, &I));
}

TEST(ResourceFiles, PictureNamesWithAPathAreRefusedAndNothingIsWrittenOutside) {
    TSiteFolder F;
    pugi::xml_document Doc;
    pugi::xml_node Z = Doc.append_child("zone");
    Z.append_child("image").text().set(
        EncodeEmbeddedBytes(F.ReadFile(QStringLiteral("images/map.png"))).toUtf8().constData());
    // Names with either kind of slash, an absolute path or ".." alone are all refused before
    // anything is written.
    for (const char* Name : {"../evil.png", "sub/evil.png", "..\\evil.png", "/tmp/evil.png", ".."}) {
        QImage I;
        EXPECT_FALSE(ExtractEmbeddedPicture(QLatin1String(Name), Z, &I)) << Name;
    }
    EXPECT_FALSE(F.Exists(QStringLiteral("evil.png")));
    EXPECT_FALSE(F.Exists(QStringLiteral("evil.b32")));
    EXPECT_FALSE(F.Exists(QStringLiteral("images/sub/evil.png")));
    // The first refused name appears in the log as it was given.
    EXPECT_TRUE(F.ErrorLog().contains(QStringLiteral("../evil.png")));
}

TEST(ResourceFiles, CacheMapBitmapCopiesIntoTheImagesFolderAndKeepsTheSource) {
    TSiteFolder F;
    CopySiteFixture(F, QStringLiteral("site/images/sub.jpg"), QStringLiteral("incoming/Floor.jpg"));
    QString Name = F.Path() + QStringLiteral("incoming/Floor.jpg");
    // CacheMapBitmap rewrites Name to the path of the copy in the images folder. The source in
    // "incoming" is kept.
    ASSERT_TRUE(CacheMapBitmap(Name));
    EXPECT_EQ(Name, F.Path() + QStringLiteral("images/Floor.b32"));
    EXPECT_TRUE(F.Exists(QStringLiteral("incoming/Floor.jpg")));
    QString Missing = F.Path() + QStringLiteral("incoming/none.jpg");
    // A missing source gives false.
    EXPECT_FALSE(CacheMapBitmap(Missing));

    // Without an IMAGES key the copy goes to the program folder.
    TTestProgramFolder P;
    P.WriteFile(QStringLiteral("x/Floor.jpg"), F.ReadFile(QStringLiteral("incoming/Floor.jpg")));
    QString N2 = P.Path() + QStringLiteral("x/Floor.jpg");
    // In a program folder with no IMAGES key the copy lands at the folder's root.
    ASSERT_TRUE(CacheMapBitmap(N2));
    EXPECT_EQ(N2, P.Path() + QStringLiteral("Floor.b32"));
}

TEST(ResourceFiles, SensorPicturesAndSoundsAreListedByNameWithoutExtension) {
    TSiteFolder F;
    F.WriteFile(QStringLiteral("images/SENSORS/broken.png"), "no picture here");
    F.WriteFile(QStringLiteral("images/SENSORS/.hidden.png"), "hidden");
    TPictureList Pictures;
    // broken.png fails to decode and .hidden.png is not listed. The site's own pictures remain,
    // named without their extension.
    LoadSensorImages(Pictures);
    QStringList Names;
    for (int i = 0; i < Pictures.Count(); ++i)
        Names << Pictures.At(i).Name;
    EXPECT_EQ(Names, QStringList({"ALARM", "DEFAULT", "SENSOR", "WARNING"}));
    EXPECT_TRUE(F.ErrorLog().contains(QStringLiteral("broken.png")));
    // Find matches "default" against the stored name "DEFAULT", so the lookup ignores case.
    ASSERT_NE(Pictures.Find(QStringLiteral("default")), nullptr);
    EXPECT_EQ(Pictures.Find(QStringLiteral("default"))->size(), QSize(8, 8));

    TSoundList Sounds;
    LoadSoundStreams(Sounds);
    ASSERT_NE(Sounds.Find(QStringLiteral("ALARM")), nullptr);
    EXPECT_EQ(*Sounds.Find(QStringLiteral("ALARM")), F.ReadFile(QStringLiteral("sounds/ALARM.wav")));
    // The site folder holds three sounds, and each stream is the file's bytes unchanged.
    EXPECT_EQ(Sounds.Count(), 3);
}

TEST(ResourceFiles, WithoutFolderKeysThePlainFilesOfTheProgramFolderAreUsed) {
    TTestProgramFolder F;
    F.WriteFile(QStringLiteral("ALARM.wav"), "wave");
    F.WriteFile(QStringLiteral("empty.wav"), "");
    TSoundList Sounds;
    // With no folder keys the sounds come from the plain files of the program folder.
    LoadSoundStreams(Sounds);
    ASSERT_NE(Sounds.Find(QStringLiteral("ALARM")), nullptr);
    ASSERT_NE(Sounds.Find(QStringLiteral("empty")), nullptr);
    // An empty sound file is still listed, with an empty stream.
    EXPECT_TRUE(Sounds.Find(QStringLiteral("empty"))->isEmpty());

    // The state pictures are then the program folder's files; those that are not pictures are
    // skipped with a log line instead of ending the loading.
    F.WriteFile(QStringLiteral("DEFAULT.bmp"), EncodeB32(SolidPicture(2, 2, 0xFF000000, 0xFFFFFFFF)));
    TPictureList Pictures;
    LoadSensorImages(Pictures);
    EXPECT_NE(Pictures.Find(QStringLiteral("DEFAULT")), nullptr);
    // ALARM exists only as a ".wav", so no picture of that name is made.
    EXPECT_EQ(Pictures.Find(QStringLiteral("ALARM")), nullptr);
}

TEST(ResourceFiles, AnEmbeddedTextThatIsNoPictureLeavesThePictureFileOfItsNameAlone) {
    TSiteFolder F;
    const QByteArray Original = F.ReadFile(QStringLiteral("images/map.png"));
    pugi::xml_document Doc;
    pugi::xml_node Z = Doc.append_child("zone");
    // Neither the empty text nor this one decodes to a picture. Each extraction must fail and
    // leave map.png and the images folder as they were.
    for (const char* Text : {"", "!!!!\"\"##"}) {
        Z.remove_child("image");
        Z.append_child("image").text().set(Text);
        QImage I;
        EXPECT_FALSE(ExtractEmbeddedPicture(QStringLiteral("map.png"), Z, &I)) << Text;
        EXPECT_EQ(F.ReadFile(QStringLiteral("images/map.png")), Original) << Text;
        EXPECT_FALSE(F.Exists(QStringLiteral("images/map.b32")));
    }
    EXPECT_TRUE(F.ErrorLog().contains(QStringLiteral("map.png")));

    // A zone reading such an element takes the picture file instead and keeps the element.
    TFakeMapView View; // outlives the model
    pugi::xml_document Scheme;
    pugi::xml_node Root = Scheme.append_child("objects");
    pugi::xml_node Main = Root.append_child("zone");
    Main.append_attribute("image").set_value("map.png");
    Main.append_child("image").text().set("!!!!");
    // The zone names map.png and also carries an embedded "image" element that decodes to nothing.
    TMainComponent M(Root, std::make_unique<TRecordingSound>(std::make_shared<QVector<TSoundCall>>()));
    M.SetMapImage(&View);
    // The picture shown is the 40 x 30 map.png file, and the element that failed stays in the
    // scheme.
    EXPECT_EQ(View.PictureSize(), QSize(40, 30));
    EXPECT_TRUE(Main.child("image"));
}

TEST(ResourceFiles, ADamagedCopyOfAnEmbeddedPictureIsMadeAnewFromTheScheme) {
    TSiteFolder F;
    pugi::xml_document Doc;
    pugi::xml_node Z = Doc.append_child("zone");
    ASSERT_TRUE(EmbedImageFile(F.Path() + QStringLiteral("images/map.png"), Z));
    F.WriteFile(QStringLiteral("images/hall.b32"), QByteArray("BM and nothing more"));
    QImage I;
    // The damaged copy is ignored. The zone's embedded text is decoded again, giving 40 x 30.
    ASSERT_TRUE(ExtractEmbeddedPicture(QStringLiteral("hall.png"), Z, &I));
    EXPECT_EQ(I.size(), QSize(40, 30));
    QImage Again;
    ASSERT_TRUE(DecodeB32(F.ReadFile(QStringLiteral("images/hall.b32")), &Again));
    // The remade copy decodes to the same picture that was returned, and no PNG is left in the
    // images folder.
    EXPECT_EQ(Again, I);
    EXPECT_FALSE(F.Exists(QStringLiteral("images/hall.png")));
}

TEST(ResourceFiles, AnEmbeddedPictureNeverReplacesAFileThatIsNotAPicture) {
    // Pictures and scheme in one folder; the scheme's embedded pictures are named after the
    // scheme itself and after a text file.
    TSiteFolder F(false);
    // IMAGES and SCHEME both point at the site folder, so the scheme and the pictures share one
    // folder.
    F.WriteFile(QStringLiteral("common.ini"), "[PATHS]\r\nIMAGES=.\r\nSCHEME=.\r\n");
    ASSERT_TRUE(CopySiteFixture(F, QStringLiteral("site/review/picture-named-like-other-files.xml"),
                                QStringLiteral("mapobjects.xml")));
    F.WriteFile(QStringLiteral("notes.png"), "plain text, no picture");
    const QByteArray Scheme = F.ReadFile(QStringLiteral("mapobjects.xml"));
    {
        QByteArray Xml;
        ASSERT_TRUE(LoadSchemeFolderFile(QStringLiteral("mapobjects.xml"), &Xml));
        pugi::xml_document Doc;
        TFakeMapView View;
        TMainComponent M(LoadXml(Doc, Xml),
                         std::make_unique<TRecordingSound>(std::make_shared<QVector<TSoundCall>>()));
        M.SetMapImage(&View);
        // Switching to the first sub-zone tries to extract its embedded pictures, named after
        // mapobjects.xml and notes.png. Both are refused, so nothing is shown.
        M.MainZone()->SwitchToZone(M.MainZone()->Zones().at(0), false);
        EXPECT_TRUE(View.Picture().isNull());
    }
    // Neither file on disk is overwritten or converted.
    EXPECT_EQ(F.ReadFile(QStringLiteral("mapobjects.xml")), Scheme);
    EXPECT_EQ(F.ReadFile(QStringLiteral("notes.png")), QByteArray("plain text, no picture"));
    EXPECT_FALSE(F.Exists(QStringLiteral("mapobjects.b32")));
    EXPECT_FALSE(F.Exists(QStringLiteral("notes.b32")));
    EXPECT_TRUE(F.ErrorLog().contains(
        QStringLiteral("mapobjects.xml not extracted: the name has no picture extension")));
    EXPECT_TRUE(F.ErrorLog().contains(QStringLiteral("notes.png exists and is not a picture")));

    // Loading a file without a picture extension never converts (and so never deletes) it.
    QImage I;
    // A load of a name without a picture extension is refused before any conversion, so the scheme
    // is never deleted.
    EXPECT_FALSE(LoadPicture(QStringLiteral("mapobjects.xml"), &I));
    EXPECT_EQ(F.ReadFile(QStringLiteral("mapobjects.xml")), Scheme);
    // A missing picture file of such a name is still written out and converted.
    pugi::xml_document Doc;
    pugi::xml_node Z = Doc.append_child("zone");
    ASSERT_TRUE(EmbedImageFile(SiteFixturePath(QStringLiteral("site/images/map.png")), Z));
    // fresh.png does not exist, so it is written out and converted, leaving only fresh.b32.
    EXPECT_TRUE(ExtractEmbeddedPicture(QStringLiteral("fresh.png"), Z, &I));
    EXPECT_TRUE(F.Exists(QStringLiteral("fresh.b32")));
}

TEST(ResourceFiles, BlankFolderKeysMeanTheProgramFolderAndOnlySoundFilesAreSounds) {
    TTestProgramFolder F;
    // An empty value and a value of one blank both count as no folder.
    F.WriteFile(QStringLiteral("common.ini"), "[PATHS]\r\nIMAGES=\r\nSOUNDS= \r\n");
    EXPECT_EQ(ResourceFolder(QStringLiteral("IMAGES")), F.Path());
    EXPECT_EQ(ResourceFolder(QStringLiteral("SOUNDS")), F.Path());
    EXPECT_EQ(ResourceFolderFile(QStringLiteral("IMAGES"), QStringLiteral("map.png")), F.File("map.png"));

    // The program folder holds the programs, their settings and logs beside the sounds.
    F.WriteFile(QStringLiteral("TAVOMON"), QByteArray("\x7F"
                                                      "ELF and more",
                                                      13));
    F.WriteFile(QStringLiteral("TAVOMON.ini"), "[LOGGING]\r\nLOGLEVEL=0\r\n");
    F.WriteFile(QStringLiteral("ALARM.wav"), "wave");
    F.WriteFile(QStringLiteral("Warning.WAV"), "wave too");
    QFile Big(F.File("huge.wav"));
    ASSERT_TRUE(Big.open(QIODevice::WriteOnly));
    // One byte over MaxSoundFileBytes makes the file too large to be a sound.
    ASSERT_TRUE(Big.resize(MaxSoundFileBytes + 1));
    Big.close();
    TSoundList Sounds;
    LoadSoundStreams(Sounds);
    QStringList Names;
    for (int i = 0; i < Sounds.Count(); ++i)
        Names << Sounds.At(i).Name;
    // Only files with a sound extension and an allowed size are kept. The extension test ignores
    // case, so "Warning.WAV" counts.
    EXPECT_EQ(Names, QStringList({"ALARM", "Warning"}));
    const QString Log = QString::fromUtf8(F.ReadFile(QStringLiteral("TAVOMON.err")));
    // The skipped files are summarised in one log line with their count and their names,
    // comma-separated.
    EXPECT_TRUE(Log.contains(QRegularExpression(QStringLiteral("Sounds in .*: 4 files skipped: "))))
        << Log.toStdString();
    EXPECT_TRUE(Log.contains(QStringLiteral("huge.wav")));
    EXPECT_TRUE(Log.contains(QStringLiteral("TAVOMON, TAVOMON.ini")));

    // State pictures from "SENSORS" in the program folder: files without a picture extension are
    // not read.
    F.WriteFile(QStringLiteral("SENSORS/DEFAULT.bmp"), EncodeB32(SolidPicture(2, 2, 0xFF000000, 0xFFFFFFFF)));
    F.WriteFile(QStringLiteral("SENSORS/readme.txt"), "notes");
    TPictureList Pictures;
    LoadSensorImages(Pictures);
    // readme.txt has no picture extension, so it is skipped and logged rather than decoded.
    ASSERT_EQ(Pictures.Count(), 1);
    EXPECT_EQ(Pictures.At(0).Name, QStringLiteral("DEFAULT"));
    EXPECT_TRUE(
        QString::fromUtf8(F.ReadFile(QStringLiteral("TAVOMON.err"))).contains(QStringLiteral("readme.txt")));
}

TEST(ResourceFiles, LargeBuildingPlansLoadAndRefusedPicturesSayWhy) {
    TTestProgramFolder F;
    // A plan of 6000 x 6000 pixels: more than Qt decodes by default.
    QImage Plan(6000, 6000, QImage::Format_Grayscale8);
    Plan.fill(200);
    ASSERT_TRUE(Plan.save(F.File("plan.jpg"), "JPEG", 10));
    // The 6000 x 6000 plan is released before the load so that two large images are not held at
    // once.
    Plan = QImage();
    QImage I;
    QString Error;
    EXPECT_TRUE(LoadBitmap32(F.File("plan.jpg"), &I, &Error)) << Error.toStdString();
    EXPECT_EQ(I.size(), QSize(6000, 6000));
    I = QImage();

    // Beyond the bounds: refused before decoding, with the size in the reason.
    ASSERT_TRUE(QImage(MaxPictureSide + 1, 1, QImage::Format_Mono).save(F.File("strip.png")));
    EXPECT_FALSE(LoadBitmap32(F.File("strip.png"), &I, &Error));
    EXPECT_TRUE(
        Error.contains(QStringLiteral("%1 x 1 pixels is larger than the limit").arg(MaxPictureSide + 1)))
        << Error.toStdString();
    // LoadPicture refuses the strip too and logs the file with the reason.
    EXPECT_FALSE(LoadPicture(QStringLiteral("strip.png"), &I));
    EXPECT_TRUE(QString::fromUtf8(F.ReadFile(QStringLiteral("TAVOMON.err")))
                    .contains(QStringLiteral("strip.png not loaded: picture of")));
    // Data that is no picture names the decoder's reason.
    F.WriteFile(QStringLiteral("text.png"), "no picture");
    EXPECT_FALSE(LoadBitmap32(F.File("text.png"), &I, &Error));
    // A refusal by the decoder is prefixed "not a picture (" with the decoder's reason inside.
    EXPECT_TRUE(Error.startsWith(QStringLiteral("not a picture ("))) << Error.toStdString();

    // The bounds cover each side and the area. MaxPictureSide x 2048 and 8192 x 8192 pass, while
    // one more row over 8192 x 8192 fails. A zero or negative side always fails.
    const struct {
        qint64 W, H;
        bool Allowed;
    } Sizes[] = {{1, 1, true},        {MaxPictureSide, 2048, true},   {8192, 8192, true},
                 {8192, 8193, false}, {MaxPictureSide + 1, 1, false}, {0, 5, false},
                 {5, -1, false}};
    for (const auto& S : Sizes)
        EXPECT_EQ(PictureSizeAllowed(S.W, S.H), S.Allowed) << S.W << " x " << S.H;
}

TEST(ResourceFiles, APictureIsConvertedOnlyWhenItsCopyReadsBack) {
    TTestProgramFolder F;
    // Tall strips at and beyond the bound: the converter and the copy's reader agree.
    const struct {
        int H;
        bool Converted;
    } Cases[] = {{MaxPictureSide, true}, {MaxPictureSide + 1, false}, {524285, false}};
    for (const auto& C : Cases) {
        const QString Name = QStringLiteral("strip%1.bmp").arg(C.H);
        QImage Strip(4, C.H, QImage::Format_RGB888);
        Strip.fill(QColor(10, 200, 30));
        ASSERT_TRUE(Strip.save(F.File(Name), "BMP"));
        QImage I;
        // LoadPicture succeeds only when the copy was written and decodes again.
        EXPECT_EQ(LoadPicture(Name, &I), C.Converted) << C.H;
        const QString Copy = ChangeFileExt(Name, QStringLiteral(".b32"));
        EXPECT_EQ(QFile::exists(F.File(Copy)), C.Converted) << C.H;
        // The source goes only when its copy is there and reads back; else it stays.
        EXPECT_EQ(QFile::exists(F.File(Name)), !C.Converted) << C.H;
        if (C.Converted) {
            QImage Back;
            ASSERT_TRUE(DecodeB32(F.ReadFile(Copy), &Back)) << C.H;
            EXPECT_EQ(Back.size(), QSize(4, C.H));
            // The source is gone, so this load can only come from the copy.
            EXPECT_TRUE(LoadPicture(Name, &I)); // the copy is read from now on
        }
    }
}

namespace {
// Picture files a site may hold (tests/data/site/pictures): two 70-byte bitmaps whose headers
// give 16711684 x 3 pixels (top-down and bottom-up), a PNG strip of 40000 x 8, a text named as
// a picture, a PNG whose pixel data is damaged and an ordinary 3 x 2 top-down 24-bit bitmap.
struct TPictureCase {
    // File is a name under site/pictures; Loads tells whether every loader accepts it.
    const char* File;
    bool Loads;
    const char* Reason; // part of the refusal
    bool FromHeader;    // refused from the header, before any decoding
};
const TPictureCase PictureCases[] = {
    {"topdown-huge.bmp", false, "16711684 x 3 pixels is larger than the limit", true},
    {"bottomup-huge.bmp", false, "16711684 x 3 pixels is larger than the limit", true},
    {"wide-40000x8.png", false, "40000 x 8 pixels is larger than the limit", true},
    {"not-a-picture.png", false, "not a picture (neither BMP, PNG, JPEG nor GIF)", true},
    {"damaged.png", false, "not a picture (", false},
    {"topdown-small.bmp", true, "", false},
};
const char* const HeaderRefusal = "refused from its header, nothing decoded";

// Returns the fixture's bytes, or empty after recording a failure when the file cannot be opened.
QByteArray pictureFixture(const char* File) {
    QFile In(SiteFixturePath(QStringLiteral("site/pictures/") + QLatin1String(File)));
    EXPECT_TRUE(In.open(QIODevice::ReadOnly)) << File;
    return In.readAll();
}

// The first line of Log that holds Needle ("" when none).
QString logLine(const QString& Log, const QString& Needle) {
    for (const QString& Line : Log.split(u'\n'))
        if (Line.contains(Needle))
            return Line;
    return QString();
}

// The 3 x 2 top-down fixture: red, green, blue over white, black, grey.
void expectSmallTopDown(const QImage& I) {
    ASSERT_EQ(I.size(), QSize(3, 2));
    EXPECT_EQ(I.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(I.pixel(2, 0), qRgb(0, 0, 255));
    EXPECT_EQ(I.pixel(0, 1), qRgb(255, 255, 255));
    EXPECT_EQ(I.pixel(2, 1), qRgb(128, 128, 128));
}
} // namespace

// Each fixture goes into three folders: "plain" for LoadBitmap32 and LoadPicture, "stream" for
// LoadPictureStream, and SENSORS for the state pictures. No loader can then see another's copy.
TEST(ResourceFiles, EveryLoaderBoundsAPictureFromItsHeaderWhateverTheSignOfItsHeight) {
    TSiteFolder F(false);
    for (const TPictureCase& C : PictureCases) {
        SCOPED_TRACE(C.File);
        const QString Name = QLatin1String(C.File);
        const QByteArray Bytes = pictureFixture(C.File);
        ASSERT_TRUE(F.WriteFile(QStringLiteral("plain/") + Name, Bytes));
        ASSERT_TRUE(F.WriteFile(QStringLiteral("stream/") + Name, Bytes));
        ASSERT_TRUE(F.WriteFile(QStringLiteral("images/SENSORS/") + Name, Bytes));

        QImage I;
        QString Error;
        EXPECT_EQ(LoadBitmap32(F.File(QStringLiteral("plain/") + Name), &I, &Error), C.Loads);
        EXPECT_TRUE(Error.contains(QLatin1String(C.Reason))) << Error.toStdString();
        // The header refusal phrase appears exactly for the cases refused before decoding, so
        // damaged.png must reach the decoder.
        EXPECT_EQ(Error.contains(QLatin1String(HeaderRefusal)), C.FromHeader) << Error.toStdString();
        if (C.Loads)
            expectSmallTopDown(I);

        // The loaders that keep a ".b32" copy: a refused file stays as it is, no copy is made,
        // and the log names the file and the reason.
        EXPECT_EQ(LoadPicture(QStringLiteral("plain/") + Name, &I), C.Loads);
        QByteArray Stream;
        EXPECT_EQ(LoadPictureStream(QStringLiteral("stream/") + Name, &Stream), C.Loads);
        for (const QString& Folder : {QStringLiteral("plain/"), QStringLiteral("stream/")}) {
            const QString Copy = Folder + ChangeFileExt(Name, QStringLiteral(".b32"));
            EXPECT_EQ(F.Exists(Copy), C.Loads) << Copy.toStdString();
            EXPECT_EQ(F.Exists(Folder + Name), !C.Loads) << "a converted file goes, a refused one stays";
        }
        if (C.Loads) {
            expectSmallTopDown(I);
            QImage Back;
            // The stream returned is the B32 copy, which decodes to the same 3 x 2 pixels.
            ASSERT_TRUE(DecodeB32(Stream, &Back));
            expectSmallTopDown(Back);
        } else {
            const QString Line = logLine(F.ErrorLog(), QStringLiteral("stream/%1 not loaded: ").arg(Name));
            EXPECT_TRUE(Line.contains(QLatin1String(C.Reason))) << F.ErrorLog().toStdString();
        }
    }
    // The state pictures beside the installation's own: the refused files are left out, each
    // named with its reason.
    TPictureList Pictures;
    LoadSensorImages(Pictures);
    for (const TPictureCase& C : PictureCases) {
        // State pictures are listed under the file name without its extension.
        const QString Name = QFileInfo(QLatin1String(C.File)).completeBaseName();
        const QImage* Picture = Pictures.Find(Name);
        EXPECT_EQ(Picture != nullptr, C.Loads) << C.File;
        if (Picture)
            expectSmallTopDown(*Picture);
        else
            EXPECT_TRUE(logLine(F.ErrorLog(), QStringLiteral("%1 skipped: ").arg(QLatin1String(C.File)))
                            .contains(QLatin1String(C.Reason)))
                << C.File;
    }
    // The refused files do not stop the list: the installation's DEFAULT is still there.
    EXPECT_TRUE(Pictures.Find(QStringLiteral("DEFAULT")));
}

TEST(ResourceFiles, AnEmbeddedPictureIsBoundedFromItsHeaderAndNothingIsWritten) {
    TSiteFolder F(false);
    for (const TPictureCase& C : PictureCases) {
        SCOPED_TRACE(C.File);
        pugi::xml_document Doc;
        pugi::xml_node Zone = Doc.append_child("zone");
        Zone.append_child("image").text().set(
            EncodeEmbeddedBytes(pictureFixture(C.File)).toUtf8().constData());
        const QString Name = QLatin1String(C.File);
        QImage I;
        // The embedded bytes pass the same header and data checks as a file. A refused picture
        // leaves no copy.
        EXPECT_EQ(ExtractEmbeddedPicture(Name, Zone, &I), C.Loads);
        EXPECT_EQ(F.Exists(QStringLiteral("images/") + ChangeFileExt(Name, QStringLiteral(".b32"))), C.Loads);
        // Even a picture that loads is written out only to be converted, so its source never
        // remains in the images folder.
        EXPECT_FALSE(F.Exists(QStringLiteral("images/") + Name)) << "extracted only to be converted";
        if (C.Loads)
            expectSmallTopDown(I);
        else
            EXPECT_TRUE(logLine(F.ErrorLog(), QStringLiteral("Embedded picture %1 not used: ").arg(Name))
                            .contains(QLatin1String(C.Reason)))
                << F.ErrorLog().toStdString();
    }
}

namespace {
// Every pixel of A and B, in ARGB32, the same (colour spaces aside).
bool samePixels(const QImage& A, const QImage& B) {
    // Converting both images to ARGB32 removes format differences. The colour space is not
    // compared, so only the stored pixel values count.
    if (A.size() != B.size())
        return false;
    const QImage a = A.convertToFormat(QImage::Format_ARGB32);
    const QImage b = B.convertToFormat(QImage::Format_ARGB32);
    // Rows are compared over 4 x width bytes, the pixels of one ARGB32 row.
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), 4 * static_cast<size_t>(a.width())) != 0)
            return false;
    return true;
}

// A 32-bit BI_RGB bitmap of 2 x 1 pixels, bottom-up: red, then blue, their fourth bytes as given.
// InfoSize 40 or 124 (no masks); Bitfields: a 124-byte header with bit fields and an alpha mask.
QByteArray bitmap32(int InfoSize, bool Bitfields, uchar Alpha0, uchar Alpha1) {
    // The info header holds its size, 2 x 1 pixels, one plane and 32 bits, compression 3 when
    // Bitfields, and 8 bytes of pixel data, followed by 16 zero bytes.
    QByteArray Info = FieldBytes(InfoSize, 4) + FieldBytes(2, 4) + FieldBytes(1, 4) + FieldBytes(1, 2) +
                      FieldBytes(32, 2) + FieldBytes(Bitfields ? 3 : 0, 4) + FieldBytes(8, 4) +
                      QByteArray(16, '\0');
    // A 124-byte header carries four 32-bit masks after the first 40 bytes. Without Bitfields they
    // stay zero.
    if (InfoSize > 40)
        Info += Bitfields ? FieldBytes(0x00FF0000, 4) + FieldBytes(0x0000FF00, 4) +
                                FieldBytes(0x000000FF, 4) + FieldBytes(0xFF000000, 4)
                          : QByteArray(16, '\0');
    // Zeros pad the header to InfoSize.
    Info.append(InfoSize - Info.size(), '\0');
    const QByteArray Pixels = QByteArray("\x00\x00\xFF", 3) + static_cast<char>(Alpha0) +
                              QByteArray("\xFF\x00\x00", 3) + static_cast<char>(Alpha1);
    // The file is 14 + InfoSize + 8 bytes, and the pixels start right after the header: offset 54
    // for InfoSize 40.
    return QByteArray("BM") + FieldBytes(14 + InfoSize + 8, 4) + FieldBytes(0, 4) +
           FieldBytes(14 + InfoSize, 4) + Info + Pixels;
}

// A GIF as an image program writes it: a screen of Sw x Sh with a global table of four colours
// (black, red, green, blue), one image at (L, T) of W x H. Its pixels (colour indexes, Coded of
// them; the image may hold more) are coded with a clear code before every second one, so that
// every code is 3 bits wide, then the end code, in sub-blocks of at most 255 bytes.
QByteArray gifFile(int Sw, int Sh, int L, int T, int W, int H, const QVector<int>& Coded) {
    QVector<int> Codes;
    // A clear code before every second pixel keeps the coder's table from growing, so no code ever
    // needs more than 3 bits.
    for (qsizetype i = 0; i < Coded.size(); ++i) {
        if (i % 2 == 0)
            Codes << 4; // clear
        Codes << Coded[i];
    }
    Codes << 5; // end
    QByteArray Data;
    quint32 Bits = 0;
    int Held = 0;
    for (const int Code : Codes) {
        // Codes are packed least significant bit first. For the codes 4, 1, 2: Bits is 4, then 12,
        // then 140 with 9 bits held. The byte 140 is emitted and 1 bit stays held.
        Bits |= static_cast<quint32>(Code) << Held;
        Held += 3;
        while (Held >= 8) {
            Data.append(static_cast<char>(Bits & 0xFF));
            Bits >>= 8;
            Held -= 8;
        }
    }
    // The last, partly filled byte is flushed with its high bits zero.
    if (Held > 0)
        Data.append(static_cast<char>(Bits & 0xFF));
    QByteArray Blocks;
    // Data is cut into sub-blocks of at most 255 bytes, each preceded by its length.
    for (qsizetype At = 0; At < Data.size(); At += 255) {
        const QByteArray Block = Data.mid(At, 255);
        Blocks += static_cast<char>(Block.size()) + Block;
    }
    return QByteArray("GIF89a") + FieldBytes(Sw, 2) + FieldBytes(Sh, 2) + QByteArray("\x81\x00\x00", 3) +
           QByteArray("\x00\x00\x00\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF", 12) + QByteArray(1, '\x2C') +
           FieldBytes(L, 2) + FieldBytes(T, 2) + FieldBytes(W, 2) + FieldBytes(H, 2) + QByteArray(1, '\0') +
           QByteArray(1, '\x02') + Blocks + QByteArray("\x00\x3B", 2);
}

// A picture with detail in every row (a JPEG of it has a scan of some length).
QImage noise(int W, int H) {
    QImage Image(W, H, QImage::Format_RGB32);
    quint32 Seed = 12345;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // The fixed seed makes the same pixels on every run. The unsigned arithmetic wraps
            // modulo 2^32.
            Seed = Seed * 1103515245u + 12345u;
            Image.setPixel(x, y, qRgb((Seed >> 16) & 0xFF, (Seed >> 8) & 0xFF, x * 4 & 0xFF));
        }
    return Image;
}

// A PNG chunk with its length and CRC.
QByteArray pngChunk(const char* Type, const QByteArray& Data) {
    const QByteArray Body = QByteArray(Type, 4) + Data;
    // The PNG chunk CRC-32, bit-reflected with polynomial 0xEDB88320, is taken over the type and
    // data but not the length.
    quint32 Crc = 0xFFFFFFFFu;
    for (const char c : Body) {
        Crc ^= static_cast<uchar>(c);
        for (int k = 0; k < 8; ++k)
            Crc = (Crc & 1) ? 0xEDB88320u ^ (Crc >> 1) : Crc >> 1;
    }
    // The length field counts the data only.
    return FieldBytes(Data.size(), 4, true) + Body + FieldBytes(Crc ^ 0xFFFFFFFFu, 4, true);
}
} // namespace

TEST(ResourceFiles, PicturesWithAColourSpaceAreCachedAsTheirPixels) {
    // PNGs with the chunks image programs write (sRGB and gAMA; gAMA and cHRM) and a JPEG with
    // an ICC profile, each of 6 x 4 pixels.
    TSiteFolder F(false);
    for (const char* File : {"colour-srgb.png", "colour-chrm.png", "colour-icc.jpg"}) {
        SCOPED_TRACE(File);
        const QByteArray Bytes = pictureFixture(File);
        QImage Decoded;
        ASSERT_TRUE(Decoded.loadFromData(Bytes));
        // A fixture that lost its colour space would test nothing, so that is checked first.
        ASSERT_TRUE(Decoded.colorSpace().isValid()) << "the fixture has a colour space";
        const QString Name = QStringLiteral("plans/") + QLatin1String(File);
        const QString Copy = ChangeFileExt(Name, QStringLiteral(".b32"));
        ASSERT_TRUE(F.WriteFile(Name, Bytes));

        QImage First;
        ASSERT_TRUE(LoadPicture(Name, &First));
        // The loaded pixels equal the decoder's own output, so no colour conversion is applied
        // between the file and the map.
        EXPECT_TRUE(samePixels(First, Decoded)) << "the pixels as the file holds them";
        ASSERT_TRUE(F.Exists(Copy)) << F.ErrorLog().toStdString();
        EXPECT_FALSE(F.Exists(Name)) << "the copy replaces the picture file";
        QImage Cached;
        ASSERT_TRUE(DecodeB32(F.ReadFile(Copy), &Cached));
        EXPECT_TRUE(samePixels(Cached, Decoded));
        QImage Second;
        ASSERT_TRUE(LoadPicture(Name, &Second));
        // The second load reads the copy and must match the first, so neither path converts
        // colours.
        EXPECT_EQ(Second, First) << "the same picture from the copy";

        // The same picture embedded in a zone: written out once, its copy kept.
        pugi::xml_document Doc;
        pugi::xml_node Zone = Doc.append_child("zone");
        Zone.append_child("image").text().set(EncodeEmbeddedBytes(Bytes).toUtf8().constData());
        QImage Shown;
        // The embedded copy of the same bytes goes through the same conversion.
        ASSERT_TRUE(ExtractEmbeddedPicture(QLatin1String(File), Zone, &Shown));
        EXPECT_TRUE(samePixels(Shown, Decoded));
        EXPECT_TRUE(
            F.Exists(QStringLiteral("images/") + ChangeFileExt(QLatin1String(File), QStringLiteral(".b32"))));
        EXPECT_FALSE(F.Exists(QStringLiteral("images/") + QLatin1String(File)));
    }
    // No copy failed to decode again during any of the loads.
    EXPECT_FALSE(F.ErrorLog().contains(QStringLiteral("does not read back"))) << F.ErrorLog().toStdString();
}

TEST(ResourceFiles, AThirtyTwoBitBitmapIsOpaqueUnlessItsHeaderOrItsFourthBytesSayAlpha) {
    TSiteFolder F(false);
    const QRgb Red = qRgb(255, 0, 0);
    const QRgb Blue = qRgb(0, 0, 255);
    QImage Transparent(2, 1, QImage::Format_ARGB32);
    Transparent.setPixel(0, 0, qRgba(255, 0, 0, 0));
    Transparent.setPixel(1, 0, qRgba(0, 0, 255, 0));
    const struct {
        const char* Name;
        QByteArray Bytes;
        const char* File;
        QRgb Left, Right;
        bool Usable; // as a map: not fully transparent
    } Cases[] = {
        {"fourth bytes all 0", bitmap32(40, false, 0, 0), "zero.bmp", Red, Blue, true},
        {"the same named as a PNG (the content decides)", bitmap32(40, false, 0, 0), "zero.png", Red, Blue,
         true},
        {"fourth bytes not all 0: alpha", bitmap32(40, false, 0, 0x80), "some.bmp", qRgba(255, 0, 0, 0),
         qRgba(0, 0, 255, 0x80), true},
        {"version 5 header without an alpha mask, fourth bytes all 0", bitmap32(124, false, 0, 0),
         "v5zero.bmp", Red, Blue, true},
        {"version 5 header without an alpha mask, fourth bytes not all 0", bitmap32(124, false, 0x40, 0xFF),
         "v5some.bmp", qRgba(255, 0, 0, 0x40), Blue, true},
        {"alpha mask in the header, alpha all 0", bitmap32(124, true, 0, 0), "masked.bmp",
         qRgba(255, 0, 0, 0), qRgba(0, 0, 255, 0), false},
        {"the cache layout keeps its alpha as stored", EncodeB32(Transparent), "cache.b32",
         qRgba(255, 0, 0, 0), qRgba(0, 0, 255, 0), false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const QString Name = QLatin1String(C.File);
        ASSERT_TRUE(F.WriteFile(Name, C.Bytes));
        // The zone dialog's check: a picture that would show nothing is not a map.
        QString Why;
        // A picture whose every pixel has alpha 0 would show nothing, so it is not usable as a
        // map.
        EXPECT_EQ(PictureFileUsable(Name, &Why), C.Usable) << Why.toStdString();
        if (!C.Usable) {
            EXPECT_TRUE(Why.contains(QStringLiteral("fully transparent"))) << Why.toStdString();
        }
        // The first load converts and the second reads the ".b32". Both must give the same pixels.
        for (const char* Load : {"first", "from the copy"}) {
            SCOPED_TRACE(Load);
            QImage I;
            ASSERT_TRUE(LoadPicture(Name, &I));
            ASSERT_EQ(I.size(), QSize(2, 1));
            // The fourth bytes are taken as alpha only when some are non-zero or a header mask
            // names them. All zero means opaque.
            EXPECT_EQ(I.pixel(0, 0), C.Left) << std::hex << I.pixel(0, 0);
            EXPECT_EQ(I.pixel(1, 0), C.Right) << std::hex << I.pixel(1, 0);
        }
    }
    // The fixture: 4 x 2 pixels as a 32-bit bitmap without alpha is usually stored.
    ASSERT_TRUE(F.WriteFile(QStringLiteral("plan.bmp"), pictureFixture("bmp32-zero-alpha.bmp")));
    QImage I;
    ASSERT_TRUE(LoadPicture(QStringLiteral("plan.bmp"), &I));
    ASSERT_EQ(I.size(), QSize(4, 2));
    EXPECT_EQ(I.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(I.pixel(3, 0), qRgb(255, 255, 255));
    EXPECT_EQ(I.pixel(0, 1), qRgb(0, 0, 0));
    EXPECT_EQ(I.pixel(3, 1), qRgb(0, 255, 255));
}

TEST(ResourceFiles, APictureWhoseDataEndsBeforeItsPixelsIsRefusedOrKeptAtTheSizeItHolds) {
    TSiteFolder F(false);
    const QByteArray Jpeg = SavedPicture(noise(64, 48), "JPEG");
    // Scan is the offset of the first scan marker. The cut case below keeps half of the bytes from
    // there to the end.
    const qsizetype Scan = Jpeg.indexOf("\xFF\xDA");
    const QByteArray Png = SavedPicture(noise(64, 48), "PNG");
    // 5 pixels of 3 bytes make 15 bytes, padded to rows of 16. 3 rows hold 48 bytes, and cutting
    // 10 leaves 38.
    const QByteArray Bmp = SavedPicture(noise(5, 3), "BMP"); // 24 bits, rows of 16 bytes
    QByteArray Arithmetic = pictureFixture("frame-8192.jpg");
    // The first frame marker of the fixture is turned into an arithmetic-coded frame.
    Arithmetic[Arithmetic.indexOf("\xFF\xC0") + 1] = '\xC9'; // the frame: arithmetic coding
    // After the marker's 2 bytes, a 2-byte length and a 1-byte precision, bytes 5 to 6 are the
    // height and bytes 7 to 8 the width, each set to 16.
    Arithmetic[Arithmetic.indexOf("\xFF\xC9") + 5] = '\x00'; // 16 x 16 pixels
    Arithmetic[Arithmetic.indexOf("\xFF\xC9") + 6] = '\x10';
    Arithmetic[Arithmetic.indexOf("\xFF\xC9") + 7] = '\x00';
    Arithmetic[Arithmetic.indexOf("\xFF\xC9") + 8] = '\x10';
    // A PNG of 2048 x 2048 whose image data is a whole zlib stream of 10 bytes of pixels.
    const QByteArray Tiny =
        Png.left(8) +
        pngChunk("IHDR", FieldBytes(2048, 4, true) + FieldBytes(2048, 4, true) + Png.mid(24, 5)) +
        pngChunk("IDAT", qCompress(QByteArray(10, '\0')).mid(4)) + pngChunk("IEND", {});
    // A run-length bitmap of 8192 x 8192 pixels in 8 bytes of data: one run of 255 pixels, the end.
    const QByteArray Rle =
        QByteArray("BM") + FieldBytes(14 + 40 + 8 + 8, 4) + FieldBytes(0, 4) + FieldBytes(14 + 40 + 8, 4) +
        FieldBytes(40, 4) + FieldBytes(8192, 4) + FieldBytes(8192, 4) + FieldBytes(1, 2) + FieldBytes(8, 2) +
        FieldBytes(1, 4) + FieldBytes(8, 4) + QByteArray(8, '\0') + FieldBytes(2, 4) + FieldBytes(0, 4) +
        QByteArray("\x00\x00\x00\x00\xFF\xFF\xFF\x00", 8) + QByteArray("\xFF\x01\x00\x01\x00\x00\x00\x01", 8);
    const QVector<int> Eight{1, 2, 3, 0, 0, 3, 2, 1};
    const struct {
        const char* Name;
        QByteArray Bytes;
        const char* File;
        QSize Size; // empty: refused
        const char* Reason;
    } Cases[] = {
        {"29 bytes: a screen of 8192 x 8192 holding an image of 1 x 1",
         pictureFixture("screen-8192.gif"),
         "screen.gif",
         {1, 1},
         ""},
        {"GIF: an image of 4 x 2 at (3, 5) of a screen of 100 x 100",
         gifFile(100, 100, 3, 5, 4, 2, Eight),
         "off.gif",
         {4, 2},
         ""},
        {"GIF: the codes end after 3 of 8 pixels",
         gifFile(4, 2, 0, 0, 4, 2, Eight.mid(0, 3)),
         "few.gif",
         {},
         "GIF image data ends after 3 of 4 x 2 pixels"},
        {"GIF cut in its image data",
         gifFile(4, 2, 0, 0, 4, 2, Eight).left(39),
         "cut.gif",
         {},
         "GIF image data ends after 3 of 4 x 2 pixels"},
        {"161 bytes: a JPEG frame of 8192 x 8192",
         pictureFixture("frame-8192.jpg"),
         "frame.jpg",
         {},
         "JPEG image data of 21 bytes cannot hold 8192 x 8192 pixels"},
        {"JPEG cut in its scan",
         Jpeg.left(Scan + (Jpeg.size() - Scan) / 2),
         "cut.jpg",
         {},
         "JPEG cut short before its end of image"},
        {"JPEG with arithmetic coding", Arithmetic, "arith.jpg", {}, "arithmetic-coded JPEG not taken"},
        {"PNG of 2048 x 2048 in a few bytes of image data",
         Tiny,
         "tiny.png",
         {},
         "cannot hold 2048 x 2048 pixels"},
        {"PNG cut in its image data", Png.left(Png.size() / 2), "cut.png", {}, "not a picture ("},
        {"bitmap cut in its rows",
         Bmp.left(Bmp.size() - 10),
         "cut.bmp",
         {},
         "BMP pixels cut short: 38 of 48 bytes for 5 x 3 pixels"},
        {"run-length bitmap of 8192 x 8192 in 8 bytes",
         Rle,
         "rle.bmp",
         {},
         "BMP run-length data of 8 bytes cannot hold 8192 x 8192 pixels"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const QString Name = QStringLiteral("plans/") + QLatin1String(C.File);
        const QString Copy = ChangeFileExt(Name, QStringLiteral(".b32"));
        ASSERT_TRUE(F.WriteFile(Name, C.Bytes));
        // An empty Size marks a picture that every path must refuse.
        const bool Loads = !C.Size.isEmpty();
        QString Why;
        EXPECT_EQ(PictureFileUsable(Name, &Why), Loads) << Why.toStdString();
        EXPECT_TRUE(Why.contains(QLatin1String(C.Reason))) << Why.toStdString();
        QImage I;
        EXPECT_EQ(LoadPicture(Name, &I), Loads);
        // A refused load leaves the default image of 0 x 0.
        EXPECT_EQ(I.size(), Loads ? C.Size : QSize(0, 0));
        EXPECT_EQ(F.Exists(Name), !Loads) << "a refused picture stays, a converted one goes";
        // A copy is 54 + 4 bytes a pixel: 86 for 4 x 2. QFileInfo gives 0 for a copy that was
        // never written.
        EXPECT_EQ(QFileInfo(F.File(Copy)).size(), Loads ? 54 + 4 * C.Size.width() * C.Size.height() : 0);
        if (!Loads) {
            const QString Line =
                logLine(F.ErrorLog(), QStringLiteral("%1 not loaded: ").arg(QLatin1String(C.File)));
            EXPECT_TRUE(Line.contains(QLatin1String(C.Reason))) << Line.toStdString();
            // Every refusal except the decoder's own comes from the data-length check, which also
            // says the data ends before its pixels do.
            if (QLatin1String(C.Reason) != QLatin1String("not a picture (")) {
                EXPECT_TRUE(Line.contains(QStringLiteral("data ends before its pixels do")))
                    << Line.toStdString();
            }
        }
    }
    // The image kept at its own size, with its own pixels.
    QImage Off;
    // This load reads the copy. The codes 1, 2, 3, 0 then 0, 3, 2, 1 give red, green, blue and
    // black in the first row, and green at (2, 1) in the second. The picture keeps its own 4 x 2
    // size, not the 100 x 100 screen.
    ASSERT_TRUE(LoadPicture(QStringLiteral("plans/off.gif"), &Off));
    EXPECT_EQ(Off.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(Off.pixel(2, 0), qRgb(0, 0, 255));
    EXPECT_EQ(Off.pixel(3, 0), qRgb(0, 0, 0));
    EXPECT_EQ(Off.pixel(2, 1), qRgb(0, 255, 0));
}
