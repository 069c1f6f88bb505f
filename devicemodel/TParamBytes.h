#pragma once
// The bytes of one parameter: up to eight held in place (most parameters), more on the heap.

#include <QByteArray>

#include <cstring>

class TParamBytes {
public:
    TParamBytes() = default;
    ~TParamBytes() { Release(); }
    TParamBytes(const TParamBytes&) = delete;
    TParamBytes& operator=(const TParamBytes&) = delete;

    void Resize(int Size, char Fill) {
        Release();
        FSize = Size > 0 ? Size : 0;
        if (FSize > InlineSize)
            FHeap = new char[static_cast<size_t>(FSize)];
        std::memset(Data(), Fill, static_cast<size_t>(FSize));
    }
    int Size() const { return FSize; }
    const char* Data() const { return FSize > InlineSize ? FHeap : FInline; }
    char* Data() { return FSize > InlineSize ? FHeap : FInline; }
    QByteArray ToByteArray() const { return QByteArray(Data(), FSize); }
    // Stores the first Size() bytes of Bytes (which must hold that many); true when any changed.
    bool Store(const char* Bytes) {
        const bool changed = std::memcmp(Data(), Bytes, static_cast<size_t>(FSize)) != 0;
        std::memcpy(Data(), Bytes, static_cast<size_t>(FSize));
        return changed;
    }
    void Fill(char Value) { std::memset(Data(), Value, static_cast<size_t>(FSize)); }

private:
    static constexpr int InlineSize = 8;
    void Release() {
        if (FSize > InlineSize)
            delete[] FHeap;
        FSize = 0;
    }

    union {
        char FInline[InlineSize];
        char* FHeap;
    };
    int FSize = 0;
};
