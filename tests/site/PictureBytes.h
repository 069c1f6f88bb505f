#pragma once
// Bytes of picture files as the site tests build them: fields of a header in either byte order,
// and a picture as Qt's writer saves it.

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>

// The low Size bytes of V, least significant first or (BigEndian) last.
inline QByteArray FieldBytes(qint64 V, int Size, bool BigEndian = false) {
    QByteArray B;
    for (int i = 0; i < Size; ++i)
        B.append(static_cast<char>((V >> (8 * i)) & 0xFF));
    if (BigEndian)
        std::reverse(B.begin(), B.end());
    return B;
}

// Image as a file of Format ("PNG", "JPEG", "BMP") written by Qt.
inline QByteArray SavedPicture(const QImage& Image, const char* Format) {
    QByteArray Bytes;
    QBuffer Buffer(&Bytes);
    Buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(Image.save(&Buffer, Format)) << Format;
    return Bytes;
}
