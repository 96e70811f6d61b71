#include "HugePageHeap.h"

#include <gtest/gtest.h>

namespace docserver {
namespace {

TEST(HugePageHeap, ServerTunablesAreAddedBesideTheEnvironmentsOwnWhichWin)
{
    const std::string ours = "glibc.malloc.hugetlb=1:glibc.malloc.tcache_count=512:glibc.malloc.arena_max=8";
    struct Case
    {
        const char* existing;
        std::string expected;
    };
    const Case cases[] = {
        {nullptr, ours},
        {"", ours},
        {"glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1:glibc.malloc.tcache_count=512"},
        // a value chosen by whoever started the server is kept
        {"glibc.malloc.tcache_count=7", "glibc.malloc.tcache_count=7:glibc.malloc.hugetlb=1:glibc.malloc.arena_max=8"},
        {"glibc.malloc.hugetlb=0:glibc.malloc.tcache_count=64", "glibc.malloc.hugetlb=0:glibc.malloc.tcache_count=64:glibc.malloc.arena_max=8"},
        // a name that only starts like ours is another tunable
        {"glibc.malloc.tcache_count_x=1", "glibc.malloc.tcache_count_x=1:" + ours},
    };
    for (const auto& c : cases)
        EXPECT_EQ(serverHeapTunables(c.existing), c.expected) << (c.existing != nullptr ? c.existing : "(none)");
}

} // namespace
} // namespace docserver
