/*
 * Builds and applies rotation matrices for spherical-harmonic channel spectra. A matrix is stored
 * as its diagonal blocks, one square block per degree (1, 3 and 5 channels), and products are
 * taken block by block. Order 1 takes its degree-1 block straight from the engine-frame matrix;
 * order 2 converts the rotation to ambisonic axes, splits it into Z-Y-Z Euler angles and composes
 * five factors, Z turns alternating with fixed quarter turns about X, through two scratch
 * products. rotateAmbisonicsByMatrix then mixes each degree's channel spectra by its block's
 * coefficients.
 */
#include "TRXAudio_ConvolutionFilter_Rotation.h"

#include <cmath>
#include <cstring>

namespace TrxHQ {

template <typename T>
void SquareMatrix<T>::multiply(const SquareMatrix& lhs, const SquareMatrix& rhs, SquareMatrix* result) {
    const int n = lhs.mSize;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            T sum = 0;
            for (int k = 0; k < n; ++k) {
                sum += lhs[i][k] * rhs[k][j];
            }
            (*result)[i][j] = sum;
        }
    }
}

template <typename T, int Blocks>
BlockDiagonalSparseMatrix<T, Blocks>::BlockDiagonalSparseMatrix(const std::array<int, Blocks>& blockSizes)
    : mData(nullptr), mCapacity(0), mBlockSizes(blockSizes) {
    // Capacity is the sum of the squared block sizes: for {1, 3, 5} that is 1 + 9 + 25 = 35
    // elements.
    for (int size : mBlockSizes) {
        mCapacity += size * size;
    }
    mData = AlignedAllocator<T>::alloc(mCapacity);
    // Starts zeroed, which the builders rely on when they set only nonzero entries.
    clear();
}

template <typename T, int Blocks> BlockDiagonalSparseMatrix<T, Blocks>::~BlockDiagonalSparseMatrix() {
    AlignedAllocator<T>::free(mData);
}

template <typename T, int Blocks> SquareMatrix<T> BlockDiagonalSparseMatrix<T, Blocks>::block(int b) const {
    // Block b starts after the squares of all blocks before it: block 2 of {1, 3, 5} starts at 1 +
    // 9 = 10.
    int offset = 0;
    for (int k = 0; k < b; ++k) {
        offset += mBlockSizes[k] * mBlockSizes[k];
    }
    // The view points into this matrix's storage, so writes through it change the matrix.
    return {mData + offset, mBlockSizes[b]};
}

template <typename T, int Blocks> void BlockDiagonalSparseMatrix<T, Blocks>::clear() {
    std::memset(mData, 0, sizeof(T) * static_cast<size_t>(mCapacity));
}

template <typename T, int Blocks>
void BlockDiagonalSparseMatrix<T, Blocks>::multiply(const BlockDiagonalSparseMatrix& lhs,
                                                    const BlockDiagonalSparseMatrix& rhs,
                                                    BlockDiagonalSparseMatrix* result) {
    for (int b = 0; b < Blocks; ++b) {
        SquareMatrix<T> out = result->block(b);
        SquareMatrix<T>::multiply(lhs.block(b), rhs.block(b), &out);
    }
}

template struct SquareMatrix<float>;
template class BlockDiagonalSparseMatrix<float, 3>;

void calculateEulerAnglesZYZ(const TRX::Matrix3f& matrix, float* eulerAngles) {
    // Angles are computed in double and narrowed to float at the end.
    const auto m = [&](int i, int j) { return static_cast<double>(matrix.M[i][j]); };
    const double r22 = m(2, 2);
    // A clamped test also catches rounding just past 1 that would make acos return NaN; with beta
    // 0 the two outer turns merge, so all of it goes to alpha and gamma is 0.
    if (r22 >= 1.0) {
        eulerAngles[0] = static_cast<float>(std::atan2(m(1, 0), m(1, 1)));
        eulerAngles[1] = 0.0f;
        eulerAngles[2] = 0.0f;
    } else if (r22 <= -1.0) {
        eulerAngles[0] = static_cast<float>(-std::atan2(m(1, 0), m(1, 1)));
        eulerAngles[1] = 3.1415927f;
        eulerAngles[2] = 0.0f;
    } else {
        eulerAngles[0] = static_cast<float>(std::atan2(m(1, 2), m(0, 2)));
        // Beta is taken as -acos(r22), so it lies in [-pi, 0].
        eulerAngles[1] = static_cast<float>(-std::acos(r22));
        eulerAngles[2] = static_cast<float>(std::atan2(m(2, 1), -m(2, 0)));
    }
}

void calculateAmbisonicRotationMatrixZ(int order, float angle, AmbisonicRotationMatrix* matrix) {
    // Degree l has a (2l+1)-square block whose centre entry [l][l] is the unturned m = 0 channel.
    for (int l = 0; l <= order && l < matrix->blockCount(); ++l) {
        SquareMatrix<float> b = matrix->block(l);
        b[l][l] = 1.0f;
        // Pair k turns by k * angle: for l = 2, k = 2 puts cos 2a at [0][0] and [4][4], sin 2a at
        // [0][4] and -sin 2a at [4][0].
        for (int k = 1; k <= l; ++k) {
            const double a = static_cast<double>(static_cast<float>(k) * angle);
            const float c = static_cast<float>(std::cos(a));
            const float s = static_cast<float>(std::sin(a));
            b[l - k][l - k] = c;
            b[l - k][l + k] = s;
            b[l + k][l - k] = -s;
            b[l + k][l + k] = c;
        }
    }
}

// order is ignored and blocks 1 and 2 are always filled; only nonzero entries are written, so the
// matrix must be cleared beforehand.
void calculateAmbisonicRotationMatrixX90(int /*order*/, bool forward, AmbisonicRotationMatrix* matrix) {
    // The quarter turn is fixed; forward is the transpose of the backward turn.
    const float s = forward ? 1.0f : -1.0f;
    matrix->block(0)[0][0] = 1.0f;
    SquareMatrix<float> b1 = matrix->block(1);
    b1[0][1] = s;
    b1[1][0] = -s;
    b1[2][2] = 1.0f;
    SquareMatrix<float> b2 = matrix->block(2);
    b2[0][3] = s;
    b2[1][1] = -1.0f;
    b2[2][2] = -0.5f;
    b2[2][4] = -0.8660254f;
    b2[3][0] = -s;
    b2[4][2] = -0.8660254f;
    b2[4][4] = 0.5f;
}

void rotateAmbisonicsByMatrix(const MultiDimensionalBuffer<complex, 3>& sphericalHarmonicsF,
                              int ambisonicOrder, int bufferSize, const AmbisonicRotationMatrix& matrix,
                              MultiDimensionalBuffer<complex, 3>* sphericalHarmonicsFRotated) {
    const int ears = sphericalHarmonicsF.dimension(0);
    for (int ear = 0; ear < ears; ++ear) {
        for (int l = 0; l <= ambisonicOrder && l < matrix.blockCount(); ++l) {
            const SquareMatrix<float> b = matrix.block(l);
            // Degree l occupies ACN channels l*l to (l+1)*(l+1)-1, e.g. 4..8 for l = 2; channels
            // above the order are left untouched.
            for (int i = l * l; i < (l + 1) * (l + 1); ++i) {
                complex* dest = (*sphericalHarmonicsFRotated)[ear][i];
                // Each destination is cleared and then accumulated from the sources, so the output
                // buffer must be separate from the input.
                std::memset(static_cast<void*>(dest), 0, sizeof(complex) * static_cast<size_t>(bufferSize));
                for (int j = l * l; j < (l + 1) * (l + 1); ++j) {
                    const float coefficient = b[i - l * l][j - l * l];
                    if (coefficient == 0.0f) {
                        continue;
                    }
                    const complex* src = sphericalHarmonicsF[ear][j];
                    for (int k = 0; k < bufferSize; ++k) {
                        dest[k].re += coefficient * src[k].re;
                        dest[k].im += coefficient * src[k].im;
                    }
                }
            }
        }
    }
}

TRX::Matrix3f ambisonicAxesRotation(const TRX::Matrix3f& M) {
    const auto& m = M.M;
    TRX::Matrix3f r;
    // This is M conjugated by the axis change (x, y, z) to (z, -x, y): ambisonic X is engine z, so
    // r[0][0] is m[2][2].
    const float rows[3][3] = {
        {m[2][2], -m[2][0], m[2][1]}, {-m[0][2], m[0][0], -m[0][1]}, {m[1][2], -m[1][0], m[1][1]}};
    std::memcpy(r.M, rows, sizeof rows);
    return r;
}

void calculateAmbisonicRotation(const TRX::Matrix3f& M, int order, AmbisonicRotationMatrix* matrix) {
    // A local scratch allocates seven matrices per call; callers rotating every block pass their
    // own scratch instead.
    AmbisonicRotationScratch scratch;
    calculateAmbisonicRotation(M, order, matrix, &scratch);
}

void calculateAmbisonicRotation(const TRX::Matrix3f& M, int order, AmbisonicRotationMatrix* matrix,
                                AmbisonicRotationScratch* scratch) {
    // Cleared first because the order-1 path writes only blocks 0 and 1, leaving degree 2 zero.
    matrix->clear();
    if (order <= 1) {
        const auto& m = M.M;
        const float block1[9] = {m[0][0], -m[0][1], -m[0][2], -m[1][0], m[1][1],
                                 m[1][2], -m[2][0], m[2][1],  m[2][2]};
        matrix->block(0)[0][0] = 1.0f;
        matrix->block(1).set(block1);
        return;
    }
    float euler[3];
    calculateEulerAnglesZYZ(ambisonicAxesRotation(M), euler);
    AmbisonicRotationMatrix(&f)[5] = scratch->factors;
    AmbisonicRotationMatrix(&t)[2] = scratch->products;
    // The Z and X90 builders write only nonzero entries, so each factor starts cleared.
    for (AmbisonicRotationMatrix& factor : f) {
        factor.clear();
    }
    calculateAmbisonicRotationMatrixZ(order, euler[0], &f[0]);
    calculateAmbisonicRotationMatrixX90(order, false, &f[1]);
    calculateAmbisonicRotationMatrixZ(order, euler[1], &f[2]);
    calculateAmbisonicRotationMatrixX90(order, true, &f[3]);
    calculateAmbisonicRotationMatrixZ(order, euler[2], &f[4]);
    // Composes f0 * f1 * f2 * f3 * f4 left to right, switching between t[0] and t[1] so that no
    // product reads its own output.
    AmbisonicRotationMatrix::multiply(f[0], f[1], &t[0]);
    AmbisonicRotationMatrix::multiply(t[0], f[2], &t[1]);
    AmbisonicRotationMatrix::multiply(t[1], f[3], &t[0]);
    AmbisonicRotationMatrix::multiply(t[0], f[4], matrix);
}

void copyBufferScaled(const complex* src, float scale, int length, complex* dest) {
    for (int i = 0; i < length; ++i) {
        dest[i].re = src[i].re * scale;
        dest[i].im = src[i].im * scale;
    }
}

} // namespace TrxHQ
