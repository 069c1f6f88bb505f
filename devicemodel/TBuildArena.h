#pragma once
// One block of memory for the many small objects of one device model (parameters, entities and
// their sub-item arrays): while a TBuildArena::TScope is active on a thread, those objects are
// carved from its arena instead of taking one heap allocation each. Outside a scope the same
// objects come from the heap as usual.
//
// The objects carry no mark of where their memory came from: the arenas' chunks are recorded
// in a table of their own, and deleting an object looks its address up there (an arena object
// gives nothing back, its memory goes with the arena as a whole; a heap object is freed). Every
// object made from an arena must be deleted before the arena goes: the arena counts the objects
// it holds and asserts that none is left when it is destroyed.

#include <atomic>
#include <cstddef>
#include <vector>

class TBuildArena {
public:
    // Objects are carved at this alignment: a class made through the arena must need no more
    // (each one asserts it next to its definition).
    static constexpr std::size_t Alignment = alignof(void*);
    // Larger objects always come from the heap.
    static constexpr std::size_t MaxObject = 1024;

    TBuildArena() = default;
    ~TBuildArena();
    TBuildArena(const TBuildArena&) = delete;
    TBuildArena& operator=(const TBuildArena&) = delete;

    // Makes the arena the calling thread's current one until destroyed (then the previous one is).
    class TScope {
    public:
        explicit TScope(TBuildArena* Arena);
        ~TScope();
        TScope(const TScope&) = delete;
        TScope& operator=(const TScope&) = delete;

    private:
        TBuildArena* FPrevious;
    };

    // For the classes' operator new and delete: from the current arena when there is one.
    static void* New(std::size_t Size);
    static void Delete(void* Pointer) noexcept;

    // Objects made from this arena and not deleted yet.
    std::size_t LiveObjects() const { return FLive.load(std::memory_order_relaxed); }

private:
    void* Take(std::size_t Size);
    // The chunk holding Pointer, searched from the last one found (objects are mostly deleted in
    // the order they were made).
    bool Holds(const void* Pointer) const noexcept;
    void Released() noexcept;

    std::vector<char*> FChunks;
    char* FNext = nullptr;
    std::size_t FLeft = 0;
    std::atomic<std::size_t> FLive{0};
    mutable std::size_t FLastFound = 0;
};

// Gives a class (and its subclasses) operator new and delete through TBuildArena.
#define TAVO_BUILD_ARENA_ALLOCATED                                                                           \
    static void* operator new(std::size_t Size) {                                                            \
        return TBuildArena::New(Size);                                                                       \
    }                                                                                                        \
    static void operator delete(void* Pointer) noexcept {                                                    \
        TBuildArena::Delete(Pointer);                                                                        \
    }

// Asserts that objects of a class made through the arena fit its alignment.
#define TAVO_ASSERT_ARENA_ALIGNMENT(Class)                                                                   \
    static_assert(alignof(Class) <= TBuildArena::Alignment,                                                  \
                  #Class " needs more alignment than the arena gives")
