// Pictures: the ".b32" cache reader and the pictures embedded in a scheme, decoded and cached as
// the site model does when an item shows its picture. The input is the picture file's bytes.
// Rules:
// - the ".b32" reader allocates nothing the file does not hold: a decoded picture has at most as
//   many pixels as the file has 4-byte groups; what it decodes, written again, reads back the same;
// - the header reader and the data check take any bytes, whatever sides the header states: a size
//   read is never negative, a refusal has a reason, and a GIF fitted to its first image reads as
//   that image's size and needs no fitting again (its screen is the image);
// - embedding is lossless: the text of any bytes decodes to those bytes; any text decodes to half
//   its length;
// - an embedded picture is either refused with nothing written, or shown and cached: the ".b32"
//   copy in the IMAGES folder reads back as the very picture shown, and the next extraction shows
//   it again (checked up to 16 M pixels); nothing else in the program folder changes (the error
//   log aside).

#include "FuzzSupport.h"

#include "PictureHeader.h"
#include "ResourceFiles.h"

#include <QImage>

#include <pugixml.hpp>

namespace {

constexpr qint64 MaxCheckedPixels = 16 * 1024 * 1024;

const char* const PictureNames[] = {"plan.png", "plan.jpg", "plan.bmp", "plan.gif", "plan.b32", "Plan.JPEG"};

bool samePicture(const QImage& A, const QImage& B) {
    return A.size() == B.size() &&
           A.convertToFormat(QImage::Format_ARGB32) == B.convertToFormat(QImage::Format_ARGB32);
}

void checkCacheReader(const QByteArray& Input) {
    QImage image;
    QString error;
    if (!DecodeB32(Input, &image, &error)) {
        FUZZ_CHECK(!error.isEmpty(), QStringLiteral("a refused cache file without a reason"));
        return;
    }
    FUZZ_CHECK(!image.isNull(), QStringLiteral("a cache file read as no picture"));
    const qint64 pixels = static_cast<qint64>(image.width()) * image.height();
    FUZZ_CHECK(pixels * 4 <= Input.size(), QStringLiteral("%1 x %2 pixels from %3 bytes")
                                               .arg(image.width())
                                               .arg(image.height())
                                               .arg(Input.size()));
    const QByteArray written = EncodeB32(image);
    QImage again;
    FUZZ_CHECK(DecodeB32(written, &again, &error),
               QStringLiteral("a written copy is refused: %1").arg(error));
    FUZZ_CHECK(samePicture(image, again), QStringLiteral("a written copy reads back different"));
}

void checkHeaderReaders(const QByteArray& Input) {
    TPictureHeader header;
    QString error;
    if (!ReadPictureHeader(Input, &header, &error)) {
        FUZZ_CHECK(!error.isEmpty(), QStringLiteral("a refused header without a reason"));
        return;
    }
    FUZZ_CHECK(header.Width >= 0 && header.Height >= 0,
               QStringLiteral("a header read as %1 x %2 pixels").arg(header.Width).arg(header.Height));
    // Before the size bounds, as an outside caller may ask.
    if (!PictureDataHoldsPixels(Input, header, &error))
        FUZZ_CHECK(!error.isEmpty(), QStringLiteral("data refused without a reason"));
    QByteArray fitted = Input;
    if (!FitGifScreenToImage(&fitted))
        return;
    TPictureHeader again;
    FUZZ_CHECK(ReadPictureHeader(fitted, &again, &error) && again.Width == header.Width &&
                   again.Height == header.Height,
               QStringLiteral("a GIF fitted to its image of %1 x %2 reads otherwise: %3")
                   .arg(header.Width)
                   .arg(header.Height)
                   .arg(error));
    FUZZ_CHECK(!FitGifScreenToImage(&fitted), QStringLiteral("a fitted GIF is fitted again"));
}

void checkEmbeddedText(const QByteArray& Input) {
    const QString text = EncodeEmbeddedBytes(Input);
    FUZZ_CHECK(text.size() == 2 * Input.size(),
               QStringLiteral("%1 bytes embedded as %2 characters").arg(Input.size()).arg(text.size()));
    FUZZ_CHECK(DecodeEmbeddedText(text) == Input,
               QStringLiteral("embedded bytes do not decode to themselves"));
    const QString any = QString::fromUtf8(Input);
    FUZZ_CHECK(DecodeEmbeddedText(any).size() == any.size() / 2,
               QStringLiteral("a text of %1 characters decodes to %2 bytes")
                   .arg(any.size())
                   .arg(DecodeEmbeddedText(any).size()));
}

void checkExtraction(const QByteArray& Input) {
    using namespace TavoFuzz;
    // The name (and so the decoder tried first) changes with the length, not with the bytes.
    const QString name = QLatin1String(PictureNames[Input.size() % 6]);
    pugi::xml_document document;
    pugi::xml_node sensor = document.append_child("sensor");
    sensor.append_attribute("image").set_value(name.toUtf8().constData());
    sensor.append_child("image")
        .append_child(pugi::node_pcdata)
        .set_value(EncodeEmbeddedBytes(Input).toUtf8().constData());

    const TFolderSnapshot before = TFolderSnapshot::Take(ProgramFolder());
    QImage shown;
    const bool ok = ExtractEmbeddedPicture(name, sensor, &shown);
    const QStringList changed = TFolderSnapshot::Take(ProgramFolder()).ChangedSince(before);
    const QString copyName =
        QStringLiteral("images/") + name.left(name.lastIndexOf(u'.')) + QStringLiteral(".b32");
    for (const QString& path : changed)
        FUZZ_CHECK(path == QLatin1String("TAVOMON.err") ||
                       (ok && (path == QStringLiteral("images/") + name || path == copyName)),
                   QStringLiteral("extracting %1 (%2) changed %3")
                       .arg(name, ok ? QStringLiteral("shown") : QStringLiteral("refused"), path));
    if (!ok) {
        FUZZ_CHECK(shown.isNull(), QStringLiteral("a refused picture was shown"));
        return;
    }
    FUZZ_CHECK(!shown.isNull(), QStringLiteral("an extracted picture shows nothing"));
    // A few bytes may describe a picture of the largest size taken (64 M pixels, a 256 MB copy):
    // showing it once is the system's cost; reading it twice more would only make the input slow.
    if (static_cast<qint64>(shown.width()) * shown.height() > MaxCheckedPixels)
        return;
    QImage cached;
    QString error;
    FUZZ_CHECK(LoadBitmap32(ProgramFolder() + copyName, &cached, &error),
               QStringLiteral("the cached copy of %1 does not read back: %2").arg(name, error));
    FUZZ_CHECK(samePicture(shown, cached),
               QStringLiteral("the cached copy of %1 differs from the picture shown").arg(name));
    QImage again;
    FUZZ_CHECK(ExtractEmbeddedPicture(name, sensor, &again),
               QStringLiteral("%1 is refused the second time").arg(name));
    FUZZ_CHECK(samePicture(shown, again), QStringLiteral("%1 shows differently the second time").arg(name));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* Argc, char*** Argv) {
    TavoFuzz::Initialize(Argc, Argv, TavoFuzz::TAppKind::Gui);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const QByteArray input(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size));
    TavoFuzz::WriteProgramFile(QStringLiteral("common.ini"), "[PATHS]\r\nIMAGES=images\r\n");
    checkCacheReader(input);
    checkHeaderReaders(input);
    checkEmbeddedText(input);
    checkExtraction(input);
    TavoFuzz::ResetProgramFolder();
    return 0;
}
