#pragma once

namespace vantrel {

// The C library keeps freed heap memory for reuse. A long-lived process that does a burst of work now and
// then (a policy pull of a large catalog) would otherwise keep that burst's pages resident for good.

// Hands the pages of freed heap memory back to the system.
void returnFreedHeapMemory();

// Keeps freed heap memory, large blocks included, for reuse until `returnFreedHeapMemory`. By default the C
// library maps each large block afresh and gives the top of the heap back after every free, so a burst of
// work pays for the same pages again and again; the process then returns them once, when the burst is done.
void holdFreedHeapUntilReturned();

// At most `count` heap arenas. Each thread that allocates otherwise gets an arena of its own, and a few
// short-lived worker threads leave as many partly used heaps behind. Call before other threads start.
void limitHeapArenas(int count);

} // namespace vantrel
