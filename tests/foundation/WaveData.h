#pragma once
// Builds small wave images for the sound tests.

#include <QByteArray>
#include <QtEndian>

inline void appendLe32(QByteArray& b, quint32 v) {
    char d[4];
    qToLittleEndian(v, d);
    b.append(d, 4);
}
inline void appendLe16(QByteArray& b, quint16 v) {
    char d[2];
    qToLittleEndian(v, d);
    b.append(d, 2);
}

// 16-bit mono PCM silence of Ms milliseconds at Rate; ExtraChunk puts a "LIST" chunk of odd length
// before the data.
inline QByteArray MakeWave(int Ms, int Rate = 8000, bool ExtraChunk = false, char Fill = 0) {
    const quint32 dataSize = static_cast<quint32>(Rate) * 2 * static_cast<quint32>(Ms) / 1000;
    QByteArray fmt;
    appendLe16(fmt, 1);
    appendLe16(fmt, 1);
    appendLe32(fmt, static_cast<quint32>(Rate));
    appendLe32(fmt, static_cast<quint32>(Rate) * 2);
    appendLe16(fmt, 2);
    appendLe16(fmt, 16);
    QByteArray body("WAVE");
    body += "fmt ";
    appendLe32(body, static_cast<quint32>(fmt.size()));
    body += fmt;
    if (ExtraChunk) {
        body += "LIST";
        appendLe32(body, 3);
        body += QByteArray("abc") + '\0'; // padded to an even length
    }
    body += "data";
    appendLe32(body, dataSize);
    body += QByteArray(static_cast<qsizetype>(dataSize), Fill);
    QByteArray wave("RIFF");
    appendLe32(wave, static_cast<quint32>(body.size()));
    return wave + body;
}
