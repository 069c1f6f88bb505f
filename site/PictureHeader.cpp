#include "PictureHeader.h"

#include <QtEndian>

#include <algorithm>
#include <array>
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
    qint64 Size() const { return FSize; }
    // The first byte Byte at or after From, or Size() when there is none.
    qint64 Find(uchar Byte, qint64 From) const {
        if (From >= FSize)
            return FSize;
        const void* Hit = std::memchr(FData + From, Byte, static_cast<size_t>(FSize - From));
        return Hit ? static_cast<const uchar*>(Hit) - FData : FSize;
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
        const qint32 Width = static_cast<qint32>(B.Le32(18));
        if (Width < 0)
            return fail(Error, QStringLiteral("BMP width %1 is negative").arg(Width));
        H->Width = Width;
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
// descriptor, whose place in the file is returned (-1 when there is none).
qint64 findGifImage(const TBytes& B) {
    if (!B.Has(6, 7))
        return -1;
    const uchar Flags = B.At(10);
    qint64 I = 13;
    if (Flags & 0x80)
        I += 3LL << ((Flags & 7) + 1);
    while (B.Has(I, 1)) {
        const uchar Block = B.At(I);
        if (Block == 0x2C) // image descriptor
            return B.Has(I, 10) ? I : -1;
        if (Block != 0x21) // an extension; anything else (the trailer) ends the file
            break;
        I += 2;
        while (B.Has(I, 1) && B.At(I) != 0)
            I += 1 + B.At(I);
        ++I;
    }
    return -1;
}

// The picture is the first image: the decoder is given the image's own size as its screen
// (FitGifScreenToImage), the screen around it holding no pixels.
bool readGif(const TBytes& B, TPictureHeader* H, QString* Error) {
    if (!B.Has(6, 7))
        return fail(Error, QStringLiteral("GIF header cut short"));
    const qint64 Image = findGifImage(B);
    if (Image < 0)
        return fail(Error, QStringLiteral("GIF without an image"));
    H->Width = B.Le16(Image + 5);
    H->Height = B.Le16(Image + 7);
    H->Format = "gif";
    return true;
}

// --- does the data hold the pixels --------------------------------------------------------

QString sizeText(const TPictureHeader& H) {
    return QStringLiteral("%1 x %2 pixels").arg(H.Width).arg(H.Height);
}

// Uncompressed rows are all in the file; run-length data (RLE8, RLE4) takes at least 2 bytes
// for a run of 255 pixels. Other encodings are left to the decoder, which refuses them.
bool bmpHolds(const TBytes& B, const TPictureHeader& H, QString* Error) {
    const quint32 InfoSize = B.Le32(14);
    if (!B.Has(14, InfoSize == 12 ? 12 : 20))
        return fail(Error, QStringLiteral("BMP header cut short"));
    const qint64 Bits = InfoSize == 12 ? B.Le16(24) : B.Le16(28);
    const quint32 Compression = InfoSize == 12 ? 0 : B.Le32(30);
    const qint64 PixelsAt = std::max<qint64>(B.Le32(10), 14LL + InfoSize);
    const qint64 Held = std::max<qint64>(0, B.Size() - PixelsAt);
    if (Compression == 0 || Compression == 3 || Compression == 6) {
        if (Bits <= 0 || Bits > 64)
            return true;
        const qint64 Needed = (H.Width * Bits + 31) / 32 * 4 * H.Height;
        if (Held < Needed)
            return fail(Error, QStringLiteral("BMP pixels cut short: %1 of %2 bytes for %3")
                                   .arg(Held)
                                   .arg(Needed)
                                   .arg(sizeText(H)));
    } else if (Compression == 1 || Compression == 2) {
        if (Held * 255 < 2 * H.Width * H.Height)
            return fail(
                Error,
                QStringLiteral("BMP run-length data of %1 bytes cannot hold %2").arg(Held).arg(sizeText(H)));
    }
    return true;
}

// The image data chunks (IDAT) against the pixels' bytes: deflate makes at most 1032 bytes of
// one (a match of 258 bytes in two bits). A stream cut in the middle is refused by the decoder.
bool pngHolds(const TBytes& B, const TPictureHeader& H, QString* Error) {
    if (!B.Has(24, 2))
        return fail(Error, QStringLiteral("PNG header cut short"));
    static const int Channels[7] = {1, 1, 3, 1, 2, 1, 4}; // by colour type
    const uchar Type = B.At(25);
    const qint64 Bits = static_cast<qint64>(B.At(24)) * (Type < 7 ? Channels[Type] : 1);
    qint64 Data = 0;
    for (qint64 I = 8; B.Has(I, 8);) {
        const qint64 Length = B.Be32(I);
        const quint32 Chunk = B.Be32(I + 4);
        if (Chunk == 0x49444154) // "IDAT"
            Data += std::min(Length, B.Size() - (I + 8));
        if (Chunk == 0x49454E44) // "IEND"
            break;
        I += 12 + Length;
    }
    const qint64 PixelBytes = (H.Width * H.Height * Bits + 7) / 8;
    if (Data * 1032 < PixelBytes)
        return fail(Error,
                    QStringLiteral("PNG image data of %1 bytes cannot hold %2").arg(Data).arg(sizeText(H)));
    return true;
}

// Markers from the start of the image to its end (EOI), each scan's entropy-coded data counted
// up to the marker that ends it (restart markers and stuffed bytes belong to it).
bool jpegHolds(const TBytes& B, const TPictureHeader& H, QString* Error) {
    const auto cut = [Error] {
        return fail(Error, QStringLiteral("JPEG cut short before its end of image"));
    };
    qint64 Coded = 0;
    qint64 I = 2;
    for (;;) {
        I = B.Find(0xFF, I);
        while (B.Has(I, 1) && B.At(I) == 0xFF)
            ++I;
        if (!B.Has(I, 1))
            return cut();
        const uchar Marker = B.At(I++);
        if (Marker == 0x00 || Marker == 0x01 || (Marker >= 0xD0 && Marker <= 0xD8))
            continue;
        if (Marker == 0xD9)
            break;
        if (Marker >= 0xC9 && Marker <= 0xCF && Marker != 0xCC)
            return fail(Error, QStringLiteral("arithmetic-coded JPEG not taken"));
        if (!B.Has(I, 2) || B.Be16(I) < 2 || !B.Has(I, B.Be16(I)))
            return cut();
        I += B.Be16(I);
        if (Marker != 0xDA)
            continue;
        const qint64 Start = I;
        for (;;) {
            I = B.Find(0xFF, I);
            if (!B.Has(I, 2))
                return cut();
            const uchar Next = B.At(I + 1);
            if (Next == 0x00 || (Next >= 0xD0 && Next <= 0xD7))
                I += 2;
            else if (Next == 0xFF)
                ++I;
            else
                break;
        }
        Coded += I - Start;
    }
    const qint64 Blocks = (H.Width + 7) / 8 * ((H.Height + 7) / 8);
    if (Coded * 8 < Blocks)
        return fail(Error,
                    QStringLiteral("JPEG image data of %1 bytes cannot hold %2").arg(Coded).arg(sizeText(H)));
    return true;
}

// The bytes of a GIF image's data sub-blocks, one after another, up to the empty block.
class TGifData {
public:
    TGifData(const TBytes& B, qint64 At) : FB(B), FAt(At) {}
    bool Next(uchar* Byte) {
        while (FLeft == 0) {
            if (!FB.Has(FAt, 1) || FB.At(FAt) == 0)
                return false;
            FLeft = FB.At(FAt++);
        }
        if (!FB.Has(FAt, 1))
            return false;
        --FLeft;
        *Byte = FB.At(FAt++);
        return true;
    }

private:
    const TBytes& FB;
    qint64 FAt;
    int FLeft = 0;
};

// How many pixels the LZW codes of the image at Image yield, counted up to Wanted: the length of
// every table entry is kept, not its pixels. Codes stop at the end code, at the end of the data
// and at a code the table does not hold.
qint64 gifPixels(const TBytes& B, qint64 Image, qint64 Wanted) {
    const uchar Flags = B.At(Image + 9);
    qint64 At = Image + 10;
    if (Flags & 0x80)
        At += 3LL << ((Flags & 7) + 1);
    if (!B.Has(At, 1))
        return 0;
    const int MinCode = B.At(At);
    if (MinCode < 1 || MinCode > 11)
        return 0;
    TGifData Data(B, At + 1);
    const int Clear = 1 << MinCode;
    const int End = Clear + 1;
    std::array<quint16, 4096> Length;
    Length.fill(1);
    int Width = MinCode + 1;
    int Free = End + 1;
    int Previous = -1;
    quint32 Bits = 0;
    int Held = 0;
    qint64 Pixels = 0;
    while (Pixels < Wanted) {
        while (Held < Width) {
            uchar Byte;
            if (!Data.Next(&Byte))
                return Pixels;
            Bits |= static_cast<quint32>(Byte) << Held;
            Held += 8;
        }
        const int Code = static_cast<int>(Bits & ((1u << Width) - 1));
        Bits >>= Width;
        Held -= Width;
        if (Code == Clear) {
            Width = MinCode + 1;
            Free = End + 1;
            Previous = -1;
            continue;
        }
        if (Code == End)
            break;
        if (Previous < 0) {
            if (Code > Clear)
                break;
            Pixels += 1;
        } else if (Code < Free || (Code == Free && Free < 4096)) {
            if (Free < 4096) {
                Length[Free] = static_cast<quint16>(Length[Previous] + 1);
                if (++Free == (1 << Width) && Width < 12)
                    ++Width;
            }
            Pixels += Length[Code];
        } else {
            break;
        }
        Previous = Code;
    }
    return Pixels;
}

bool gifHolds(const TBytes& B, const TPictureHeader& H, QString* Error) {
    const qint64 Image = findGifImage(B);
    const qint64 Wanted = H.Width * H.Height;
    const qint64 Pixels = Image < 0 ? 0 : gifPixels(B, Image, Wanted);
    if (Pixels < Wanted)
        return fail(Error, QStringLiteral("GIF image data ends after %1 of %2").arg(Pixels).arg(sizeText(H)));
    return true;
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

bool PictureDataHoldsPixels(const QByteArray& Data, const TPictureHeader& Header, QString* Error) {
    // Every picture taken is far smaller; below this the sums of the checks stay within 64 bits.
    constexpr qint64 MaxJudgedSide = 1 << 24;
    if (Header.Width < 0 || Header.Height < 0 || Header.Width > MaxJudgedSide ||
        Header.Height > MaxJudgedSide)
        return fail(Error, QStringLiteral("%1 beyond any picture taken").arg(sizeText(Header)));
    const TBytes B(Data);
    if (Header.Format == "bmp")
        return bmpHolds(B, Header, Error);
    if (Header.Format == "png")
        return pngHolds(B, Header, Error);
    if (Header.Format == "jpeg")
        return jpegHolds(B, Header, Error);
    if (Header.Format == "gif")
        return gifHolds(B, Header, Error);
    return fail(Error, QStringLiteral("unknown picture format"));
}

bool FitGifScreenToImage(QByteArray* Data) {
    const TBytes B(*Data);
    if (!B.Starts("GIF", 3))
        return false;
    const qint64 Image = findGifImage(B);
    if (Image < 0 || (B.Le16(6) == B.Le16(Image + 5) && B.Le16(8) == B.Le16(Image + 7) &&
                      B.Le16(Image + 1) == 0 && B.Le16(Image + 3) == 0))
        return false;
    uchar* P = reinterpret_cast<uchar*>(Data->data());
    std::memcpy(P + 6, P + Image + 5, 4); // the screen: the image's width and height
    std::memset(P + Image + 1, 0, 4);     // the image at the screen's corner
    return true;
}
