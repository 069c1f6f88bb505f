#pragma once
// The size of a picture read from the first bytes of its file, before anything is decoded: the
// decoders allocate the whole picture from these fields, so they are bounded first. Reads the
// formats the programs decode (BMP, PNG, JPEG, GIF), recognised by their content, not by a name.

#include <QByteArray>
#include <QString>

struct TPictureHeader {
    // The Qt image format that decodes the file: "bmp", "png", "jpeg" or "gif".
    QByteArray Format;
    // The size the decoder allocates, or more; never negative (a top-down bitmap's negative
    // height is taken as its magnitude). Not yet checked against any bound.
    qint64 Width = 0;
    qint64 Height = 0;
};

// Reads the format and the size from Data; false with the reason in *Error when the content is
// none of the formats above or its header does not hold a size (too short, an unknown header
// layout, a JPEG without a frame header before its scan, a GIF without an image).
bool ReadPictureHeader(const QByteArray& Data, TPictureHeader* Header, QString* Error = nullptr);
