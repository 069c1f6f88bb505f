#include "TBuildArena.h"

#include <cstdint>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

namespace {
thread_local TBuildArena* CurrentArena = nullptr;

// Every object is preceded by a header telling where its memory came from; the header keeps the
// object aligned for any type.
constexpr std::size_t HeaderSize = alignof(std::max_align_t) > sizeof(std::size_t) ? alignof(std::max_align_t)
                                                                                   : sizeof(std::size_t);
constexpr std::size_t FromHeap = 0;
constexpr std::size_t FromArena = 1;
constexpr std::size_t ChunkSize = 64 * 1024;
// Larger objects always come from the heap.
constexpr std::size_t MaxArenaObject = 1024;

std::size_t RoundUp(std::size_t Size) {
    return (Size + HeaderSize - 1) / HeaderSize * HeaderSize;
}
} // namespace

TBuildArena::~TBuildArena() {
    for (char* c : FChunks)
        ::operator delete(c);
}

TBuildArena::TScope::TScope(TBuildArena* Arena) : FPrevious(CurrentArena) {
    CurrentArena = Arena;
}

TBuildArena::TScope::~TScope() {
    CurrentArena = FPrevious;
}

void* TBuildArena::Take(std::size_t Size) {
    if (Size > FLeft) {
        if (FChunks.size() == FChunks.capacity()) // nothing may throw once the chunk is taken
            FChunks.reserve(FChunks.size() * 2 + 8);
        char* chunk = static_cast<char*>(::operator new(ChunkSize));
        // The model's memory is written right away: its pages are made at once, which costs far
        // less than a page fault per page (a system that cannot do it leaves them to the faults).
        const std::uintptr_t pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
        const std::uintptr_t from =
            (reinterpret_cast<std::uintptr_t>(chunk) + pageSize - 1) / pageSize * pageSize;
        const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(chunk) + ChunkSize) / pageSize * pageSize;
        if (to > from)
            madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
        FChunks.push_back(chunk);
        FNext = chunk;
        FLeft = ChunkSize;
    }
    void* p = FNext;
    FNext += Size;
    FLeft -= Size;
    return p;
}

void* TBuildArena::New(std::size_t Size) {
    const std::size_t total = HeaderSize + RoundUp(Size);
    char* block;
    std::size_t origin;
    if (CurrentArena && total <= MaxArenaObject) {
        block = static_cast<char*>(CurrentArena->Take(total));
        origin = FromArena;
    } else {
        block = static_cast<char*>(::operator new(total));
        origin = FromHeap;
    }
    *reinterpret_cast<std::size_t*>(block) = origin;
    return block + HeaderSize;
}

void TBuildArena::Delete(void* Pointer) noexcept {
    if (!Pointer)
        return;
    char* block = static_cast<char*>(Pointer) - HeaderSize;
    if (*reinterpret_cast<const std::size_t*>(block) == FromHeap)
        ::operator delete(block);
    // Arena memory goes back with the arena.
}
