// The size of a picture read from its first bytes: agreeing with what the decoder makes of real
// files of each format, never negative, and refused where the header holds no size. A GIF is its
// first image, whatever its screen.

#include <gtest/gtest.h>

#include <QImage>

#include "PictureBytes.h"
#include "PictureHeader.h"

namespace {

// Little-endian fields, the byte order of BMP and GIF headers: le16(0x1234) gives the bytes 34 12.
QByteArray le16(qint64 V) {
    return FieldBytes(V, 2);
}
QByteArray le32(qint64 V) {
    return FieldBytes(V, 4);
}
// Big-endian fields, the byte order of PNG and JPEG headers: be16(0x1234) gives 12 34.
QByteArray be16(qint64 V) {
    return FieldBytes(V, 2, true);
}
QByteArray be32(qint64 V) {
    return FieldBytes(V, 4, true);
}

// "BM", the file header, then an info header of InfoSize bytes that starts with the sides.
QByteArray bmp(quint32 InfoSize, const QByteArray& Sides) {
    // The info header opens with its own size, then the sides. It is padded with zeros to InfoSize
    // so that the size field holds. qMax keeps the padding at zero when the sides run past
    // InfoSize. For bmp(40, eight bytes of sides), Info is 12 bytes plus 28 zeros.
    QByteArray Info = le32(InfoSize) + Sides;
    Info.append(qMax<qsizetype>(0, InfoSize - Info.size()), '\0');
    // The file size and the pixel offset are both 14 + Info.size(). No pixel data follows, and the
    // offset points at the end: 54 for a 40-byte info header.
    return QByteArray("BM") + le32(14 + Info.size()) + le32(0) + le32(14 + Info.size()) + Info;
}
// The signature comes first, then a chunk length of 13 and the type FirstChunk. The width and
// height follow as 32-bit big-endian fields, then five more bytes. No CRC follows, so only a
// reader that stops after the sides can take the bytes.
QByteArray png(const char* FirstChunk, qint64 W, qint64 H) {
    return QByteArray("\x89PNG\r\n\x1A\n", 8) + be32(13) + FirstChunk + be32(W) + be32(H) +
           QByteArray("\x08\x02\0\0\0", 5);
}
QByteArray jpegSegment(uchar Marker, const QByteArray& Body) {
    // The length counts its own two bytes and the body but not the marker, hence the + 2: a
    // 14-byte body gives a length of 16.
    return QByteArray("\xFF") + static_cast<char>(Marker) + be16(static_cast<int>(Body.size()) + 2) + Body;
}
QByteArray sof(int W, int H) {
    // The height comes before the width, as in a JPEG frame header, so sof(800, 600) stores 600,
    // then 800.
    return QByteArray(1, '\x08') + be16(H) + be16(W) + QByteArray("\x01\x01\x11\x00", 4);
}
const QByteArray Soi("\xFF\xD8", 2);
// A GIF with a screen of Sw x Sh and a colour table of two entries, a comment, then an image at
// (L, T) of W x H.
QByteArray gif(int Sw, int Sh, int L, int T, int W, int H) {
    return QByteArray("GIF89a") + le16(Sw) + le16(Sh) + QByteArray("\x80\x00\x00", 3) +
           QByteArray("\x00\x00\x00\xFF\xFF\xFF", 6) +
           QByteArray("\x21\xFE\x03"
                      "abc\x00",
                      7) +
           QByteArray(1, '\x2C') + le16(L) + le16(T) + le16(W) + le16(H) +
           QByteArray("\x00\x02\x02\x44\x01\x00\x3B", 7);
}

} // namespace

// Qt's own encoders, and a hand-built GIF, give real files. Whatever the header reader says must
// match what QImage decodes from the same bytes.
TEST(PictureHeader, SizesOfRealFilesAgreeWithTheDecoder) {
    QImage Picture(33, 17, QImage::Format_RGB32);
    Picture.fill(Qt::darkCyan);
    // A one-pixel GIF as image programs write it (Qt has no GIF writer).
    const QByteArray Gif = gif(1, 1, 0, 0, 1, 1);
    const struct {
        const char* Format;
        QByteArray Bytes;
    } Cases[] = {{"png", SavedPicture(Picture, "PNG")},
                 {"jpeg", SavedPicture(Picture, "JPEG")},
                 {"bmp", SavedPicture(Picture, "BMP")},
                 {"gif", Gif}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Format);
        // A fresh header each case means a field left unset cannot carry over from the format
        // before.
        TPictureHeader Header;
        QString Error;
        ASSERT_TRUE(ReadPictureHeader(C.Bytes, &Header, &Error)) << Error.toStdString();
        EXPECT_EQ(Header.Format, QByteArray(C.Format));
        QImage Decoded;
        // The format is named, so the decoder reads the bytes as the format the reader reported
        // and not as one it guesses.
        ASSERT_TRUE(Decoded.loadFromData(C.Bytes, C.Format));
        EXPECT_EQ(Header.Width, Decoded.width());
        EXPECT_EQ(Header.Height, Decoded.height());
    }
}

// A height of -3 reads as 3, since rows stored top-down only flip the sign. INT32_MIN reads as
// 2147483648, which is why the expected sides are qint64, while a negative width is refused. The
// 12-byte info header holds 16-bit sides, so 0xFFFF is 65535. "PNG cut short" keeps 20 bytes,
// ending after the width.
TEST(PictureHeader, SidesAreReadWhateverTheirSignAndHeadersWithoutASizeAreRefused) {
    // A null Format marks a header that must be refused. Reason is then a part of the error, and W
    // and H are unused.
    const struct {
        const char* Name;
        QByteArray Bytes;
        const char* Format; // nullptr: refused
        qint64 W, H;
        const char* Reason;
    } Cases[] = {
        {"top-down bitmap", bmp(40, le32(0x00FF0004) + le32(-3)), "bmp", 16711684, 3, ""},
        {"bottom-up bitmap", bmp(40, le32(4) + le32(3)), "bmp", 4, 3, ""},
        {"lowest height", bmp(124, le32(1) + le32(INT32_MIN)), "bmp", 1, 2147483648LL, ""},
        {"negative width", bmp(40, le32(-5) + le32(3)), nullptr, 0, 0, "BMP width -5 is negative"},
        {"lowest width", bmp(108, le32(INT32_MIN) + le32(3)), nullptr, 0, 0, "width -2147483648 is negative"},
        {"16-bit sides", bmp(12, le16(5) + le16(0xFFFF)), "bmp", 5, 65535, ""},
        {"unknown info header", bmp(20, le32(4) + le32(3)), nullptr, 0, 0, "20 bytes has no known layout"},
        {"bitmap cut short", QByteArray("BM") + le32(70) + le32(0) + le32(54) + le16(40), nullptr, 0, 0,
         "cut short"},
        {"PNG sides beyond 31 bits", png("IHDR", 0xFFFFFFFFLL, 8), "png", 4294967295LL, 8, ""},
        {"PNG without IHDR first", png("tEXt", 8, 8), nullptr, 0, 0, "header chunk"},
        {"PNG cut short", png("IHDR", 8, 8).left(20), nullptr, 0, 0, "header chunk"},
        {"JPEG: segments before the frame",
         Soi + jpegSegment(0xE0, QByteArray(14, 'j')) + jpegSegment(0xDB, QByteArray(65, 'q')) +
             jpegSegment(0xC0, sof(800, 600)),
         "jpeg", 800, 600, ""},
        {"JPEG: fill bytes and stray data before a progressive frame",
         Soi + QByteArray("junk\xFF\xFF\xFF", 7) + jpegSegment(0xC2, sof(65535, 2)), "jpeg", 65535, 2, ""},
        {"JPEG: tables (DHT) are no frame",
         Soi + jpegSegment(0xC4, QByteArray(8, 'h')) + jpegSegment(0xC1, sof(7, 9)), "jpeg", 7, 9, ""},
        {"JPEG: scan before any frame",
         Soi + jpegSegment(0xDA, QByteArray(10, 's')) + jpegSegment(0xC0, sof(7, 9)), nullptr, 0, 0,
         "without a frame header"},
        {"JPEG: segment past the end", Soi + jpegSegment(0xE1, QByteArray(100, 'x')).left(40), nullptr, 0, 0,
         "without a frame header"},
        {"GIF: the first image, whatever the screen", gif(0, 0, 40000, 1, 3000, 5), "gif", 3000, 5, ""},
        {"GIF: an image larger than its screen", gif(10, 100, 0, 0, 20, 20), "gif", 20, 20, ""},
        {"GIF: an image smaller than its screen", gif(8192, 8192, 7000, 9, 1, 1), "gif", 1, 1, ""},
        {"GIF without an image", QByteArray("GIF87a") + le16(4) + le16(4) + QByteArray("\x00\x00\x00\x3B", 4),
         nullptr, 0, 0, "without an image"},
        {"GIF colour table past the end",
         QByteArray("GIF89a") + le16(4) + le16(4) + QByteArray("\x87\x00\x00", 3), nullptr, 0, 0,
         "without an image"},
        {"portable pixmap", QByteArray("P6\n40000 40000\n255\n"), nullptr, 0, 0,
         "neither BMP, PNG, JPEG nor GIF"},
        {"empty", QByteArray(), nullptr, 0, 0, "neither BMP, PNG, JPEG nor GIF"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TPictureHeader Header;
        QString Error;
        const bool Read = ReadPictureHeader(C.Bytes, &Header, &Error);
        // Read must agree with the table first, so a wrong acceptance or refusal stops here
        // instead of comparing the sides of an unfilled header.
        ASSERT_EQ(Read, C.Format != nullptr) << Error.toStdString();
        if (!Read) {
            // Only a part of the message is checked, so its wording around the reason may change.
            EXPECT_TRUE(Error.contains(QLatin1String(C.Reason))) << Error.toStdString();
            continue;
        }
        EXPECT_EQ(Header.Format, QByteArray(C.Format));
        EXPECT_EQ(Header.Width, C.W);
        EXPECT_EQ(Header.Height, C.H);
    }
}

// Each header is accepted by the reader. The data check alone must turn these sides away.
TEST(PictureHeader, TheDataCheckJudgesTheLargestSidesAHeaderCanState) {
    // Sides far beyond the bounds, as an outside file may state them: the check refuses them
    // without computing a product that does not fit in 64 bits.
    QByteArray Png64 = png("IHDR", 0xFFFFFFFFLL, 0xFFFFFFFFLL);
    // Offset 24 is the byte after the height: 8 bytes of signature, 4 of length, 4 of type, 4 of
    // width and 4 of height.
    Png64[24] = 16; // 16 bits a channel,
    Png64[25] = 6;  // red, green, blue and alpha
    const struct {
        const char* Name;
        QByteArray Bytes;
    } Cases[] = {
        {"PNG of 2^32 - 1 a side, 64 bits a pixel", Png64},
        {"bitmap of 2^31 - 1 x 2^31, 64 bits a pixel",
         bmp(40, le32(0x7FFFFFFF) + le32(INT32_MIN) + le16(1) + le16(64))},
        {"run-length bitmap of 2^31 - 1 x 2^31",
         bmp(40, le32(0x7FFFFFFF) + le32(INT32_MIN) + le16(1) + le16(8) + le32(1))},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TPictureHeader Header;
        // No error string is passed here. Reading the header must succeed anyway.
        ASSERT_TRUE(ReadPictureHeader(C.Bytes, &Header));
        QString Error;
        // For the PNG, (2^32 - 1)^2 pixels of 8 bytes come to about 2^67 bytes. For the bitmap,
        // (2^31 - 1) x 2^31 x 8 comes to about 2^65. Both are past the range of a 64-bit integer.
        EXPECT_FALSE(PictureDataHoldsPixels(C.Bytes, Header, &Error));
        EXPECT_TRUE(Error.contains(QStringLiteral("beyond any picture taken"))) << Error.toStdString();
    }
}
