#pragma once
// A memory stream of bytes with a position: requests and answers of the framings, and the
// packets the parameters read from and write into.

#include <QByteArray>

class TByteStream {
public:
    TByteStream() = default;
    explicit TByteStream(const QByteArray& Data) : FData(Data) {}

    const QByteArray& Data() const { return FData; }
    qsizetype Size() const { return FData.size(); }
    qsizetype Position() const { return FPosition; }
    void SetPosition(qsizetype Position);
    qsizetype Remaining() const { return FData.size() - FPosition; }
    void Rewind() { FPosition = 0; }
    // Empties the stream.
    void Clear();
    // Replaces the content and rewinds.
    void SetData(const QByteArray& Data);

    // Reads up to Count bytes from the position on and moves the position past them.
    QByteArray Read(qsizetype Count);
    bool ReadByte(quint8& Value);
    // Writes at the position (overwriting, growing the stream as needed) and moves past them.
    void Write(const QByteArray& Bytes);
    void WriteByte(quint8 Value);

private:
    QByteArray FData;
    qsizetype FPosition = 0;
};
