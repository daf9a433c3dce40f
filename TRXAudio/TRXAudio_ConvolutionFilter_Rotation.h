#pragma once

#include "TRXAudio_Buffers.h"
#include "TRXAudio_Complex.h"
#include "TRXAudio_Math.h"

#include <array>

namespace TrxHQ {

// A square row-major view over one block of a block-diagonal matrix.
template <typename T> struct SquareMatrix {
    T* mData;
    int mSize;

    T* operator[](int row) const { return mData + row * mSize; }
    static void multiply(const SquareMatrix& lhs, const SquareMatrix& rhs, SquareMatrix* result);
    template <int Count> void set(const T (&values)[Count]) {
        static_assert(Count > 0, "nothing to set");
        for (int i = 0; i < Count && i < mSize * mSize; ++i) {
            mData[i] = values[i];
        }
    }
};

// Block-diagonal matrix stored as its diagonal blocks, each row-major.
template <typename T, int Blocks> class BlockDiagonalSparseMatrix {
public:
    explicit BlockDiagonalSparseMatrix(const std::array<int, Blocks>& blockSizes);
    BlockDiagonalSparseMatrix(const BlockDiagonalSparseMatrix&) = delete;
    BlockDiagonalSparseMatrix& operator=(const BlockDiagonalSparseMatrix&) = delete;
    ~BlockDiagonalSparseMatrix();

    SquareMatrix<T> block(int b) const;
    int blockCount() const { return Blocks; }
    void clear();
    // Block by block: result = lhs * rhs.
    static void multiply(const BlockDiagonalSparseMatrix& lhs, const BlockDiagonalSparseMatrix& rhs,
                         BlockDiagonalSparseMatrix* result);

private:
    T* mData;
    int mCapacity;
    std::array<int, Blocks> mBlockSizes;
};

// Channel counts of spherical-harmonic degrees 0, 1 and 2.
constexpr std::array<int, 3> AmbisonicChannelCounts = {1, 3, 5};
using AmbisonicRotationMatrix = BlockDiagonalSparseMatrix<float, 3>;

// FuMa's W X Y Z R S T U V in ACN channels.
constexpr int FumaChannelMapping[9] = {0, 3, 1, 2, 6, 7, 5, 8, 4};

// The engine-frame rotation M (x right, y up, z forward) in ambisonic axes
// (X forward, Y left, Z up): a vector (x, y, z) becomes (z, -x, y).
TRX::Matrix3f ambisonicAxesRotation(const TRX::Matrix3f& M);
// The block matrix B with B * Y(d) = Y(R * d) for the ACN harmonics Y (no
// Condon-Shortley phase) and R = ambisonicAxesRotation(M). Order 1 is built
// straight from M; order 2 from the Z-Y-Z Euler angles of R.
void calculateAmbisonicRotation(const TRX::Matrix3f& M, int order, AmbisonicRotationMatrix* matrix);
// The factors and partial products of the order-2 path, allocated once by a
// caller that rotates every block.
struct AmbisonicRotationScratch {
    AmbisonicRotationMatrix factors[5] = {
        AmbisonicRotationMatrix(AmbisonicChannelCounts), AmbisonicRotationMatrix(AmbisonicChannelCounts),
        AmbisonicRotationMatrix(AmbisonicChannelCounts), AmbisonicRotationMatrix(AmbisonicChannelCounts),
        AmbisonicRotationMatrix(AmbisonicChannelCounts)};
    AmbisonicRotationMatrix products[2] = {AmbisonicRotationMatrix(AmbisonicChannelCounts),
                                           AmbisonicRotationMatrix(AmbisonicChannelCounts)};
};
void calculateAmbisonicRotation(const TRX::Matrix3f& M, int order, AmbisonicRotationMatrix* matrix,
                                AmbisonicRotationScratch* scratch);

void calculateEulerAnglesZYZ(const TRX::Matrix3f& matrix, float* eulerAngles);
void calculateAmbisonicRotationMatrixZ(int order, float angle, AmbisonicRotationMatrix* matrix);
void calculateAmbisonicRotationMatrixX90(int order, bool forward, AmbisonicRotationMatrix* matrix);
// Applies the block matrix to per-ear, per-channel spectra of bufferSize bins.
void rotateAmbisonicsByMatrix(const MultiDimensionalBuffer<complex, 3>& sphericalHarmonicsF,
                              int ambisonicOrder, int bufferSize, const AmbisonicRotationMatrix& matrix,
                              MultiDimensionalBuffer<complex, 3>* sphericalHarmonicsFRotated);
void copyBufferScaled(const complex* src, float scale, int length, complex* dest);

} // namespace TrxHQ
