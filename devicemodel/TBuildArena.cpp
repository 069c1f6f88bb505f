#include "TBuildArena.h"

#include <cassert>
#include <cstdint>
#include <map>
#include <mutex>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

namespace {
thread_local TBuildArena* CurrentArena = nullptr;

constexpr std::size_t ChunkSize = 64 * 1024;

std::size_t RoundUp(std::size_t Size) {
    return (Size + TBuildArena::Alignment - 1) / TBuildArena::Alignment * TBuildArena::Alignment;
}

// The chunks of every arena alive, by address: where an object's memory came from.
class TChunkTable {
public:
    void Add(const char* Chunk, TBuildArena* Arena) {
        std::lock_guard<std::mutex> lock(FLock);
        FChunks.emplace(reinterpret_cast<std::uintptr_t>(Chunk), Arena);
    }
    void Remove(const char* Chunk) {
        std::lock_guard<std::mutex> lock(FLock);
        FChunks.erase(reinterpret_cast<std::uintptr_t>(Chunk));
    }
    // The arena whose chunk holds Pointer, nullptr for memory of the heap.
    TBuildArena* Find(const void* Pointer) {
        const auto a = reinterpret_cast<std::uintptr_t>(Pointer);
        std::lock_guard<std::mutex> lock(FLock);
        auto it = FChunks.upper_bound(a);
        if (it == FChunks.begin())
            return nullptr;
        --it;
        return a - it->first < ChunkSize ? it->second : nullptr;
    }

private:
    std::mutex FLock;
    std::map<std::uintptr_t, TBuildArena*> FChunks;
};

TChunkTable& Chunks() {
    static TChunkTable* table = new TChunkTable; // never destroyed: arenas may outlive statics
    return *table;
}
} // namespace

TBuildArena::~TBuildArena() {
    // Everything made here must be gone: its memory goes now.
    assert(LiveObjects() == 0 && "an object made in a build arena outlives it");
    for (char* c : FChunks) {
        Chunks().Remove(c);
        ::operator delete(c);
    }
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
        try {
            Chunks().Add(chunk, this);
        } catch (...) {
            ::operator delete(chunk);
            throw;
        }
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
    FLive.fetch_add(1, std::memory_order_relaxed);
    return p;
}

bool TBuildArena::Holds(const void* Pointer) const noexcept {
    const auto a = reinterpret_cast<std::uintptr_t>(Pointer);
    const std::size_t n = FChunks.size();
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = (FLastFound + k) % n;
        if (a - reinterpret_cast<std::uintptr_t>(FChunks[i]) < ChunkSize) {
            FLastFound = i;
            return true;
        }
    }
    return false;
}

void TBuildArena::Released() noexcept {
    [[maybe_unused]] const std::size_t before = FLive.fetch_sub(1, std::memory_order_relaxed);
    assert(before > 0);
}

void* TBuildArena::New(std::size_t Size) {
    const std::size_t size = RoundUp(Size == 0 ? 1 : Size);
    if (CurrentArena && size <= MaxObject)
        return CurrentArena->Take(size);
    return ::operator new(size);
}

void TBuildArena::Delete(void* Pointer) noexcept {
    if (!Pointer)
        return;
    // Objects are mostly deleted with the arena current that made them (the model's teardown).
    TBuildArena* arena = CurrentArena && CurrentArena->Holds(Pointer) ? CurrentArena : Chunks().Find(Pointer);
    if (arena)
        arena->Released(); // its memory goes with the arena
    else
        ::operator delete(Pointer);
}
