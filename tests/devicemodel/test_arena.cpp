#include "TBuildArena.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

struct TSmall {
    TAVO_BUILD_ARENA_ALLOCATED
    explicit TSmall(int v) : Value(v) { std::memset(Fill, v & 0xFF, sizeof(Fill)); }
    virtual ~TSmall() = default;
    int Value;
    unsigned char Fill[40];
};

struct TLarge : TSmall {
    explicit TLarge(int v) : TSmall(v) { std::memset(Big, v & 0xFF, sizeof(Big)); }
    unsigned char Big[4000];
};

bool Intact(const TSmall& s) {
    for (unsigned char c : s.Fill)
        if (c != (s.Value & 0xFF))
            return false;
    return true;
}

} // namespace

TEST(BuildArena, ObjectsAcrossChunksStayIntactUntilTheArenaGoes) {
    TBuildArena arena;
    std::vector<std::unique_ptr<TSmall>> made;
    {
        TBuildArena::TScope scope(&arena);
        for (int i = 0; i < 5000; ++i) // several chunks
            made.push_back(std::make_unique<TSmall>(i));
        // Larger objects and subclasses go through the same operators (from the heap).
        made.push_back(std::make_unique<TLarge>(7));
    }
    // Made after the scope ended: from the heap, freed on its own (the leak checker would tell).
    made.push_back(std::make_unique<TSmall>(9));
    for (size_t i = 0; i < made.size(); ++i)
        ASSERT_TRUE(Intact(*made[i])) << i;
    // Deleting in any order, also half of them early, leaves the others intact.
    for (size_t i = 0; i < made.size(); i += 2)
        made[i].reset();
    for (size_t i = 1; i < made.size(); i += 2)
        ASSERT_TRUE(Intact(*made[i])) << i;
    made.clear();
}

TEST(BuildArena, InnerScopeEndsBackInTheOuterOne) {
    TBuildArena outer;
    TBuildArena inner;
    std::unique_ptr<TSmall> a, b, c;
    {
        TBuildArena::TScope s1(&outer);
        a = std::make_unique<TSmall>(1);
        {
            TBuildArena::TScope s2(&inner);
            b = std::make_unique<TSmall>(2);
        }
        c = std::make_unique<TSmall>(3);
    }
    // a and c were carved one after the other from the outer arena, b from the inner one.
    const auto step = reinterpret_cast<const char*>(c.get()) - reinterpret_cast<const char*>(a.get());
    EXPECT_GT(step, 0);
    EXPECT_LT(step, 256);
    EXPECT_TRUE(Intact(*a) && Intact(*b) && Intact(*c));
    EXPECT_EQ(outer.LiveObjects(), 2u);
    EXPECT_EQ(inner.LiveObjects(), 1u);
    {
        // An object deleted while another arena is current is counted off its own arena.
        TBuildArena::TScope s2(&inner);
        a.reset();
        EXPECT_EQ(outer.LiveObjects(), 1u);
        EXPECT_EQ(inner.LiveObjects(), 1u);
        b.reset();
        EXPECT_EQ(inner.LiveObjects(), 0u);
    }
    EXPECT_TRUE(Intact(*c));
    c.reset();
    EXPECT_EQ(outer.LiveObjects(), 0u);
}
