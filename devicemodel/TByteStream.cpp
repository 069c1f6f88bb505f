/*
 * Holds a byte array and a cursor. Reads copy bytes from the cursor and advance it; writes
 * overwrite from the cursor and extend the array when they run past its end.
 */
#include "TByteStream.h"

#include <algorithm>

void TByteStream::SetPosition(qsizetype Position) {
    // Pinned to 0..size, so Remaining never goes negative.
    FPosition = std::clamp<qsizetype>(Position, 0, FData.size());
}

void TByteStream::Clear() {
    FData.clear();
    FPosition = 0;
}

void TByteStream::SetData(const QByteArray& Data) {
    FData = Data;
    FPosition = 0;
}

QByteArray TByteStream::Read(qsizetype Count) {
    if (Count <= 0)
        return {};
    const qsizetype n = std::min(Count, Remaining());
    QByteArray out = FData.mid(FPosition, n);
    FPosition += n;
    return out;
}

bool TByteStream::ReadByte(quint8& Value) {
    if (Remaining() < 1)
        return false;
    Value = static_cast<quint8>(FData.at(FPosition));
    ++FPosition;
    return true;
}

void TByteStream::Write(const QByteArray& Bytes) {
    if (Bytes.isEmpty())
        return;
    const qsizetype end = FPosition + Bytes.size();
    // Writing 3 bytes at position 8 of a 10-byte stream replaces bytes 8 and 9 and grows the
    // stream to 11.
    if (end > FData.size())
        FData.resize(end);
    std::copy(Bytes.cbegin(), Bytes.cend(), FData.begin() + FPosition);
    FPosition = end;
}

void TByteStream::WriteByte(quint8 Value) {
    Write(QByteArray(1, static_cast<char>(Value)));
}
