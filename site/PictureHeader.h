#pragma once
// The size of a picture read from the first bytes of its file, before anything is decoded: the
// decoders allocate the whole picture from these fields, so they are bounded first. Reads the
// formats the programs decode (BMP, PNG, JPEG, GIF), recognised by their content, not by a name.
// Then whether the file's data can hold that many pixels at all: a file cut short, or a few
// bytes whose header claims a large picture, is refused before a decoder fills the picture out.

#include <QByteArray>
#include <QString>

struct TPictureHeader {
    // The Qt image format that decodes the file: "bmp", "png", "jpeg" or "gif".
    QByteArray Format;
    // The size of the picture as the programs load it, never negative (a top-down bitmap's
    // negative height is taken as its magnitude; a GIF is its first image, whatever its screen).
    // Not yet checked against any bound.
    qint64 Width = 0;
    qint64 Height = 0;
};

// Reads the format and the size from Data; false with the reason in *Error when the content is
// none of the formats above or its header does not hold a size (too short, an unknown header
// layout, a negative bitmap width, a JPEG without a frame header before its scan, a GIF without
// an image).
bool ReadPictureHeader(const QByteArray& Data, TPictureHeader* Header, QString* Error = nullptr);

// Whether Data, whose header ReadPictureHeader read as Header, holds every pixel of it, judged
// without decoding and without allocating the picture:
// - BMP: the rows of an uncompressed bitmap are all in the file; run-length data has at least
//   2 bytes for each 255 pixels (the longest run);
// - PNG: the image data chunks hold at least one byte for every 1032 bytes of pixels (deflate's
//   best ratio);
// - JPEG: the image data ends with its end-of-image marker and holds at least one bit for each
//   8 x 8 block of the frame (every Huffman-coded block takes one); arithmetic coding, which has
//   no such bound, is refused;
// - GIF: the first image's compressed data yields every one of its pixels (the codes are
//   counted, no pixel is made).
// False with the reason in *Error; also for a side beyond 2^24 pixels (far beyond any bound of
// the programs), judged before anything is computed from it.
bool PictureDataHoldsPixels(const QByteArray& Data, const TPictureHeader& Header, QString* Error = nullptr);

// GIF: a picture is its first image; its screen, beyond the image, holds no pixels. Rewrites the
// screen to the size of the first image and moves the image to the screen's corner, so that the
// decoder makes the picture the image's size. Returns whether Data changed.
bool FitGifScreenToImage(QByteArray* Data);
