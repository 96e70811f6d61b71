#pragma once

namespace docserver {

/** Loading a large catalogue is bound by page faults, one per 4 KiB of heap.
    glibc backs its heap with transparent huge pages when the tunable
    glibc.malloc.hugetlb=1 is set, which it reads only at process start: so
    this re-executes the program once, with the same process id and
    arguments, with the tunable added to GLIBC_TUNABLES. It returns at once
    when the tunable is already there, and when re-executing fails. Call it
    first thing in main, before any thread or open file matters. */
void reexecWithHugePageHeap(char** argv);

} // namespace docserver
