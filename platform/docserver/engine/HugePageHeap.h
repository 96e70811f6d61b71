#pragma once

#include <string>

namespace docserver {

/** Loading a large catalogue is bound by page faults, one per 4 KiB of heap.
    glibc backs its heap with transparent huge pages when the tunable
    glibc.malloc.hugetlb=1 is set, which it reads only at process start: so
    this re-executes the program once, with the same process id and
    arguments, with the tunable added to GLIBC_TUNABLES (see
    serverHeapTunables for the others it adds). It returns at once when the
    hugetlb tunable is already there, and when re-executing fails. Call it
    first thing in main, before any thread or open file matters. */
void reexecWithHugePageHeap(char** argv);

/** GLIBC_TUNABLES for the server's heap: `existing` (the environment's
    value, or nullptr) with glibc.malloc.hugetlb=1, a larger per-thread
    cache of freed blocks (glibc.malloc.tcache_count) and fewer heaps
    (glibc.malloc.arena_max) added. A tunable that `existing` already sets
    is left as it is.

    Why the larger cache: a thread that applies a large write allocates
    blocks that stay (index entries among them) beside temporary ones, so its heap ends
    up holding a hundred thousand small free holes spread over gigabytes.
    glibc's small bins hand out their oldest holes first, and the default
    cache keeps only seven freed blocks of a size, so afterwards each single
    operation's allocations came from those far-apart holes (a cache miss or
    two per allocation), and a single upsert or lookup on a million-document
    catalogue cost about twice its CPU time on a small one. With room for
    512 freed blocks of each size (sizes up to 1,032 bytes) the blocks an
    operation frees serve the next one from memory that is still in cache.

    Why at most eight heaps (glibc.malloc.arena_max): glibc gives threads
    heaps of their own, up to eight per core, and a heap keeps the memory its
    thread once touched (huge pages make that 2 MiB at a time) after the
    blocks in it are freed. The start-up's loading, index and text threads,
    the preparing threads and the connections each left such a heap behind,
    about 20 in all; with a cap the threads reuse each other's freed memory.
    Four were too few for a bulk write: its preparing threads and the thread
    that applies the statements take blocks beyond their caches from their
    heaps, and with four heaps for those five busy threads (and the others)
    they waited on each other's heap locks. Eight leave them room (the
    server blocked on a heap's lock about 280 times where it did 7,300 in a
    20,000-record store write), and after a start-up on a million documents
    the server's resident set stayed at 1.26 times the documents' BSON. */
std::string serverHeapTunables(const char* existing);

} // namespace docserver
