#pragma once

namespace vantrel {

// The C library keeps freed heap memory for reuse. A long-lived process that does a burst of work now and
// then (a policy pull of a large catalog) would otherwise keep that burst's pages resident for good.

// Hands the pages of freed heap memory back to the system.
void returnFreedHeapMemory();

// At most `count` heap arenas. Each thread that allocates otherwise gets an arena of its own, and a few
// short-lived worker threads leave as many partly used heaps behind. Call before other threads start.
void limitHeapArenas(int count);

} // namespace vantrel
