#pragma once
// One block of memory for the many small objects of one device model (parameters, display
// processors, entities): while a TBuildArena::TScope is active on a thread, those objects are
// carved from its arena instead of taking one heap allocation each. The arena's owner must
// outlive every object made from it; such an object's memory is given back with the arena as a
// whole. Outside a scope the same objects come from the heap as usual.

#include <cstddef>
#include <vector>

class TBuildArena {
public:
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

private:
    void* Take(std::size_t Size);

    std::vector<char*> FChunks;
    char* FNext = nullptr;
    std::size_t FLeft = 0;
};

// For containers whose elements are made with their owner while a model is built.
template <class T> struct TBuildArenaAllocator {
    static_assert(alignof(T) <= alignof(std::max_align_t));
    using value_type = T;
    TBuildArenaAllocator() = default;
    template <class U> TBuildArenaAllocator(const TBuildArenaAllocator<U>&) {}
    T* allocate(std::size_t Count) { return static_cast<T*>(TBuildArena::New(Count * sizeof(T))); }
    void deallocate(T* Pointer, std::size_t) noexcept { TBuildArena::Delete(Pointer); }
    friend bool operator==(const TBuildArenaAllocator&, const TBuildArenaAllocator&) { return true; }
};

// Gives a class (and its subclasses) operator new and delete through TBuildArena.
#define TAVO_BUILD_ARENA_ALLOCATED                                                                           \
    static void* operator new(std::size_t Size) {                                                            \
        return TBuildArena::New(Size);                                                                       \
    }                                                                                                        \
    static void operator delete(void* Pointer) noexcept {                                                    \
        TBuildArena::Delete(Pointer);                                                                        \
    }
