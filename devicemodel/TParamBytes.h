#pragma once
// The bytes of one parameter: up to eight held in place (most parameters), more on the heap. The
// owner keeps the size (it is set once, when the parameter is built), so that the bytes take no
// more room than a pointer.

#include <QByteArray>

#include <cstring>

class TParamBytes {
public:
    static constexpr int InlineSize = 8;

    TParamBytes() { std::memset(FInline, 0, sizeof(FInline)); }
    TParamBytes(const TParamBytes&) = delete;
    TParamBytes& operator=(const TParamBytes&) = delete;

    // Sets up Size bytes, all Fill; the holder must be empty (size 0).
    void Allocate(int Size, char Fill) {
        if (Size > InlineSize)
            FHeap = new char[static_cast<size_t>(Size)];
        if (Size > 0)
            std::memset(Data(Size), Fill, static_cast<size_t>(Size));
    }
    // Frees what Allocate took; the holder is empty again.
    void Release(int Size) {
        if (Size > InlineSize)
            delete[] FHeap;
        std::memset(FInline, 0, sizeof(FInline));
    }
    const char* Data(int Size) const { return Size > InlineSize ? FHeap : FInline; }
    char* Data(int Size) { return Size > InlineSize ? FHeap : FInline; }
    QByteArray ToByteArray(int Size) const { return QByteArray(Data(Size), Size); }
    // Stores the first Size bytes of Bytes (which must hold that many); true when any changed.
    bool Store(int Size, const char* Bytes) {
        const bool changed = std::memcmp(Data(Size), Bytes, static_cast<size_t>(Size)) != 0;
        std::memcpy(Data(Size), Bytes, static_cast<size_t>(Size));
        return changed;
    }
    void Fill(int Size, char Value) { std::memset(Data(Size), Value, static_cast<size_t>(Size)); }

private:
    union {
        char FInline[InlineSize];
        char* FHeap;
    };
};
