#pragma once

namespace qorb {

// Hands the whole free pages of the allocator's heaps back to the system. Freed memory
// between live blocks otherwise stays resident; worth it after a large set of objects goes.
// Does nothing where the C library offers no such call.
void returnFreedMemory();

} // namespace qorb
