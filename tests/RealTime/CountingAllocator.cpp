/*
 * Counts heap allocations made on the calling thread while at least one Scope is open. Every
 * wrapped malloc-family entry point calls note() and then the real function, and note() raises the
 * thread's counter only while tOpenScopes is above zero. The global operators new do not count
 * themselves: they reach the counter through std::malloc and posix_memalign, and every operator
 * delete frees with std::free. A Scope records the counter when it opens and count() returns the
 * growth since then, so nested scopes each see their own total.
 */
#include "CountingAllocator.h"

#include <cstddef>
#include <cstdlib>
#include <malloc.h>
#include <new>

// The link renames every malloc-family call of the statically linked code to
// __wrap_<name> (see tests/CMakeLists.txt); __real_<name> is the C library's,
// or the sanitizer's where one intercepts it.
extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);
void* __real_memalign(size_t alignment, size_t size);
int __real_posix_memalign(void** block, size_t alignment, size_t size);
void* __real_aligned_alloc(size_t alignment, size_t size);
}

namespace {

// Plain thread-local values: reading them never allocates.
thread_local int tOpenScopes = 0;
// Never reset; each scope works on the difference from its starting value.
thread_local long tCount = 0;

void note() {
    if (tOpenScopes > 0) {
        ++tCount;
    }
}

// posix_memalign rejects alignments below sizeof(void*), so smaller requests are raised: 4 becomes
// 8 where pointers are 8 bytes. A size of 0 is requested as 1 so a successful new never returns
// null, and any failure throws std::bad_alloc.
void* alignedNew(std::size_t size, std::align_val_t alignment) {
    void* block = nullptr;
    const std::size_t a = static_cast<std::size_t>(alignment);
    if (posix_memalign(&block, a < sizeof(void*) ? sizeof(void*) : a, size ? size : 1) != 0) {
        throw std::bad_alloc();
    }
    return block;
}

void* plainNew(std::size_t size) {
    if (void* block = std::malloc(size ? size : 1)) {
        return block;
    }
    throw std::bad_alloc();
}

} // namespace

extern "C" {
// Each wrapper counts before forwarding, so a call that fails is counted too; releases are not
// counted here.
void* __wrap_malloc(size_t size) {
    note();
    return __real_malloc(size);
}
void* __wrap_calloc(size_t count, size_t size) {
    note();
    return __real_calloc(count, size);
}
void* __wrap_realloc(void* block, size_t size) {
    note();
    return __real_realloc(block, size);
}
void* __wrap_memalign(size_t alignment, size_t size) {
    note();
    return __real_memalign(alignment, size);
}
int __wrap_posix_memalign(void** block, size_t alignment, size_t size) {
    note();
    return __real_posix_memalign(block, alignment, size);
}
void* __wrap_aligned_alloc(size_t alignment, size_t size) {
    note();
    return __real_aligned_alloc(alignment, size);
}
}

// The global operators go through the wrapped functions above, so that each
// allocation is counted once, whichever way it was asked for.
void* operator new(std::size_t size) {
    return plainNew(size);
}
void* operator new[](std::size_t size) {
    return plainNew(size);
}
// The nothrow forms return malloc's null on failure instead of throwing.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size ? size : 1);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return alignedNew(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return alignedNew(size, alignment);
}
// Every delete form frees with std::free, matching the malloc and posix_memalign that every new
// form uses.
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
    std::free(block);
}

namespace CountingAllocator {

// The start is taken before this scope counts as open.
Scope::Scope() : mStart(tCount) {
    ++tOpenScopes;
}

// Closing leaves tCount as it is, so an enclosing scope's count still includes what this one saw.
Scope::~Scope() {
    --tOpenScopes;
}

long Scope::count() const {
    return tCount - mStart;
}

} // namespace CountingAllocator
