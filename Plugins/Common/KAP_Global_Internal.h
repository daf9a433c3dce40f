#pragma once

// Shared by the plug-in layer's source files; not part of its interface.

#include "KAP_Global.h"

#include <mutex>

namespace KAPInternal {

// One lock for s_kap_globals. Recursive, because exported functions call one
// another and a ray-cast callback may call back into the layer.
std::recursive_mutex& stateMutex();

// Runs the work under the state lock. A failed lock or a failed allocation in
// the engine raises an exception; it turns into the given result here so that
// it never crosses an exported function.
template <typename Result, typename Work> Result guarded(Result onException, Work&& work) noexcept {
    try {
        std::lock_guard<std::recursive_mutex> lock(stateMutex());
        return work();
    } catch (...) {
        return onException;
    }
}

template <typename Work> void guardedVoid(Work&& work) noexcept {
    try {
        std::lock_guard<std::recursive_mutex> lock(stateMutex());
        work();
    } catch (...) {
    }
}

// The number of pool slots and drain entries scanned, kept inside the arrays.
int32_t scannedSlots();

// Whether the pointer is one of the pool's slots (a foreign pointer is never
// dereferenced).
bool isPoolSlot(const KAPSpatializerInstance* c);

// The slot is a pool slot in use and a context exists.
bool validForEngine(const KAPSpatializerInstance* c);

// Whether the pointer is one of the nine ambisonic instances.
bool isAmbisonicInstance(const KAPAmbisonicInstance* asi);

} // namespace KAPInternal
