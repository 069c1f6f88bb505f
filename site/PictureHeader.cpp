#include "PictureHeader.h"

#include <QtEndian>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// The bytes of one file, every read checked against its length.
class TBytes {
public:
    explicit TBytes(const QByteArray& Data)
        : FData(reinterpret_cast<const uchar*>(Data.constData())), FSize(Data.size()) {}
    bool Has(qint64 At, qint64 Count) const { return At >= 0 && Count >= 0 && At + Count <= FSize; }
    uchar At(qint64 I) const { return FData[I]; }
    quint16 Le16(qint64 I) const { return qFromLittleEndian<quint16>(FData + I); }
    quint32 Le32(qint64 I) const { return qFromLittleEndian<quint32>(FData + I); }
    quint16 Be16(qint64 I) const { return qFromBigEndian<quint16>(FData + I); }
    quint32 Be32(qint64 I) const { return qFromBigEndian<quint32>(FData + I); }
    bool Starts(const char* Magic, qint64 Length) const {
        return Has(0, Length) && std::memcmp(Magic, FData, static_cast<size_t>(Length)) == 0;
    }

private:
    const uchar* FData;
    qint64 FSize;
};

bool fail(QString* Error, const QString& Why) {
    if (Error)
        *Error = Why;
    return false;
}

// "BM", the 14-byte file header, then an info header that starts with its own size: 12 bytes
// (16-bit sides) or 40 and more (32-bit sides; a negative height stores the rows from the top).
bool readBmp(const TBytes& B, TPictureHeader* H, QString* Error) {
    if (!B.Has(14, 4))
        return fail(Error, QStringLiteral("BMP header cut short"));
    const quint32 InfoSize = B.Le32(14);
    if (InfoSize == 12) {
        if (!B.Has(18, 4))
            return fail(Error, QStringLiteral("BMP header cut short"));
        H->Width = B.Le16(18);
        H->Height = B.Le16(20);
    } else if (InfoSize >= 40) {
        if (!B.Has(18, 8))
            return fail(Error, QStringLiteral("BMP header cut short"));
        H->Width = static_cast<qint32>(B.Le32(18));
        H->Height = std::abs(static_cast<qint64>(static_cast<qint32>(B.Le32(22))));
    } else {
        return fail(Error, QStringLiteral("BMP info header of %1 bytes has no known layout").arg(InfoSize));
    }
    H->Format = "bmp";
    return true;
}

// The signature, then the first chunk, which must be IHDR: width and height, 32 bits each.
bool readPng(const TBytes& B, TPictureHeader* H, QString* Error) {
    if (!B.Has(8, 16) || B.Be32(12) != 0x49484452) // "IHDR"
        return fail(Error, QStringLiteral("PNG without its header chunk"));
    H->Width = B.Be32(16);
    H->Height = B.Be32(20);
    H->Format = "png";
    return true;
}

// Markers from the start of image to the first frame header (SOF0 to SOF15 but DHT, JPG and
// DAC), whose segment holds the height and the width. Segments between are skipped by their
// length; bytes between segments are passed over up to the next marker, as the decoder does.
bool readJpeg(const TBytes& B, TPictureHeader* H, QString* Error) {
    qint64 I = 2;
    for (;;) {
        while (B.Has(I, 1) && B.At(I) != 0xFF)
            ++I;
        while (B.Has(I, 1) && B.At(I) == 0xFF)
            ++I;
        if (!B.Has(I, 1))
            return fail(Error, QStringLiteral("JPEG without a frame header"));
        const uchar Marker = B.At(I++);
        if (Marker == 0x00 || Marker == 0x01 || (Marker >= 0xD0 && Marker <= 0xD8))
            continue; // a stuffed byte or a marker without a segment
        if (Marker == 0xD9 || Marker == 0xDA)
            return fail(Error, QStringLiteral("JPEG without a frame header before its image data"));
        if (!B.Has(I, 2) || B.Be16(I) < 2)
            return fail(Error, QStringLiteral("JPEG segment cut short"));
        const bool Frame =
            Marker >= 0xC0 && Marker <= 0xCF && Marker != 0xC4 && Marker != 0xC8 && Marker != 0xCC;
        if (Frame) {
            if (!B.Has(I, 7))
                return fail(Error, QStringLiteral("JPEG frame header cut short"));
            H->Height = B.Be16(I + 3);
            H->Width = B.Be16(I + 5);
            H->Format = "jpeg";
            return true;
        }
        I += B.Be16(I);
    }
}

// The logical screen, an optional global colour table, then extensions up to the first image
// descriptor. The decoder's picture is the screen, or the first image's extent on a side where
// the screen is 0; the larger of both is taken.
bool readGif(const TBytes& B, TPictureHeader* H, QString* Error) {
    if (!B.Has(6, 7))
        return fail(Error, QStringLiteral("GIF header cut short"));
    const qint64 ScreenW = B.Le16(6);
    const qint64 ScreenH = B.Le16(8);
    const uchar Flags = B.At(10);
    qint64 I = 13;
    if (Flags & 0x80)
        I += 3LL << ((Flags & 7) + 1);
    while (B.Has(I, 1)) {
        const uchar Block = B.At(I);
        if (Block == 0x2C) { // image descriptor
            if (!B.Has(I, 10))
                break;
            H->Width = std::max(ScreenW, static_cast<qint64>(B.Le16(I + 1)) + B.Le16(I + 5));
            H->Height = std::max(ScreenH, static_cast<qint64>(B.Le16(I + 3)) + B.Le16(I + 7));
            H->Format = "gif";
            return true;
        }
        if (Block != 0x21) // an extension; anything else (the trailer) ends the file
            break;
        I += 2;
        while (B.Has(I, 1) && B.At(I) != 0)
            I += 1 + B.At(I);
        ++I;
    }
    return fail(Error, QStringLiteral("GIF without an image"));
}

} // namespace

bool ReadPictureHeader(const QByteArray& Data, TPictureHeader* Header, QString* Error) {
    const TBytes B(Data);
    TPictureHeader H;
    bool Ok = false;
    if (B.Starts("BM", 2))
        Ok = readBmp(B, &H, Error);
    else if (B.Starts("\x89PNG\r\n\x1A\n", 8))
        Ok = readPng(B, &H, Error);
    else if (B.Starts("\xFF\xD8", 2))
        Ok = readJpeg(B, &H, Error);
    else if (B.Starts("GIF87a", 6) || B.Starts("GIF89a", 6))
        Ok = readGif(B, &H, Error);
    else
        return fail(Error, QStringLiteral("neither BMP, PNG, JPEG nor GIF"));
    if (Ok && Header)
        *Header = H;
    return Ok;
}
