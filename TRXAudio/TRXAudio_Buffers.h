/*
 * Provides aligned storage and row-major indexing for multidimensional sample arrays.
 * AlignedAllocator turns element counts into float counts for the platform's sample allocator.
 * MultiDimensionalBuffer owns a zero-filled block sized as the product of its dimensions. Its
 * operator[] builds a MultiDimensionalView that peels off one dimension per index until, with two
 * dimensions left, a plain T* row remains. Views point into the buffer's data and dimension array,
 * so a view must not be used after the buffer is re-initialised or destroyed.
 */
#pragma once

#include "Platforms/TRXAudio_Platform.h"

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace TrxHQ {

// 16-byte aligned element buffers from the platform's sample allocator.
template <typename T> struct AlignedAllocator {
    static_assert(sizeof(T) % sizeof(float) == 0, "elements must be whole floats");
    static_assert(std::is_trivially_copyable<T>::value, "elements must be plain data");

    static T* alloc(int count) { return allocWith(count, ka_AllocSamples); }
    // Zero-filled, without touching pages the system hands out zeroed.
    static T* allocZeroed(int count) { return allocWith(count, ka_AllocZeroedSamples); }
    static void free(T* buffer) { ka_FreeSamples(reinterpret_cast<float*>(buffer)); }

private:
    static T* allocWith(int count, float* (*allocFloats)(int)) {
        // Sizes are counted in floats, so with a two-float element a count of 5 asks for 10
        // floats. The 64-bit product catches an overflow before the int cast.
        const int64_t floats = static_cast<int64_t>(count) * static_cast<int64_t>(sizeof(T) / sizeof(float));
        if (count < 0 || floats > INT_MAX) {
            return nullptr;
        }
        return reinterpret_cast<T*>(allocFloats(static_cast<int>(floats)));
    }
};

template <typename T, int N> class MultiDimensionalView;

template <typename T, int N> struct MultiDimensionalSlice {
    using type = MultiDimensionalView<T, N - 1>;
    static type make(T* data, const int* dims) { return type(data, dims); }
};
// With two dimensions left, indexing yields the row pointer itself, which ends the recursion.
template <typename T> struct MultiDimensionalSlice<T, 2> {
    using type = T*;
    static type make(T* data, const int*) { return data; }
};

// Gives the elements per step of the leading index, the product of all the later dimensions: dims
// {2, 3, 4} give 3 * 4 = 12.
template <typename T, int N> std::size_t sliceElements(const int* dims) {
    std::size_t count = 1;
    for (int k = 1; k < N; ++k) {
        count *= static_cast<std::size_t>(dims[k]);
    }
    return count;
}

// A view of an (N)-dimensional row-major block inside a buffer.
template <typename T, int N> class MultiDimensionalView {
public:
    MultiDimensionalView(T* data, const int* dims) : mData(data), mDims(dims) {}

    typename MultiDimensionalSlice<T, N>::type operator[](int i) const {
        return MultiDimensionalSlice<T, N>::make(
            mData + static_cast<std::size_t>(i) * sliceElements<T, N>(mDims), mDims + 1);
    }
    T* data() const { return mData; }

private:
    T* mData;
    const int* mDims;
};

template <typename T, int N> class MultiDimensionalBuffer {
    static_assert(N >= 2, "one-dimensional buffers are plain arrays");

public:
    MultiDimensionalBuffer() = default;
    MultiDimensionalBuffer(const MultiDimensionalBuffer&) = delete;
    MultiDimensionalBuffer& operator=(const MultiDimensionalBuffer&) = delete;
    ~MultiDimensionalBuffer() { release(); }

    // Zero-filled; a second call replaces the old buffer. Negative dimensions
    // count as 0; returns false when the buffer could not be had.
    bool init(const std::array<int, N>& dims) {
        // Freeing first means a failed init leaves the buffer empty, with null data, zero capacity
        // and all dimensions 0.
        release();
        int64_t capacity = 1;
        for (int k = 0; k < N; ++k) {
            mDimensions[k] = dims[k] > 0 ? dims[k] : 0;
            capacity *= mDimensions[k];
            // The product is checked after each multiply, and each factor is at most INT_MAX, so
            // the running int64 product cannot overflow before the check.
            if (capacity > INT_MAX) {
                mDimensions = {};
                return false;
            }
        }
        mData = AlignedAllocator<T>::allocZeroed(static_cast<int>(capacity));
        if (!mData) {
            mDimensions = {};
            return false;
        }
        mCapacity = static_cast<int>(capacity);
        return true;
    }

    typename MultiDimensionalSlice<T, N>::type operator[](int i) const {
        // A fresh view is built on each call. For N = 2, buf[i] is data + i * dimension(1).
        return MultiDimensionalView<T, N>(mData, mDimensions.data())[i];
    }
    int dimension(int k) const { return mDimensions[k]; }
    int capacity() const { return mCapacity; }
    T* data() const { return mData; }
    // Zeroes all mCapacity elements, and does nothing when no buffer is held.
    void clear() {
        if (mData) {
            std::memset(static_cast<void*>(mData), 0, sizeof(T) * static_cast<std::size_t>(mCapacity));
        }
    }

private:
    void release() {
        AlignedAllocator<T>::free(mData);
        mData = nullptr;
        mCapacity = 0;
    }

    T* mData = nullptr;
    std::array<int, N> mDimensions{};
    int mCapacity = 0;
};

} // namespace TrxHQ
