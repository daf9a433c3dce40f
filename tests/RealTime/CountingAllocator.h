#pragma once

// Counts the allocations made on the calling thread while a scope is open:
// every global operator new, and every malloc-family call of the code linked
// statically into the test (the engine, the plug-in layer, PFFFT), which the
// link wraps. Other threads and the time outside a scope are not counted.

namespace CountingAllocator {

class Scope {
public:
    Scope();
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    // Allocations since the scope opened.
    long count() const;

private:
    long mStart;
};

} // namespace CountingAllocator
