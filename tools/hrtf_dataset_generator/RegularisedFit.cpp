/*
 * Forms the weighted normal matrix G = B^T W B once from the basis, adds lambda to its diagonal
 * and Cholesky-factors it in place. Each solve then only builds B^T W T and runs a forward and a
 * back substitution per target column. Only the lower triangle of mCholesky is ever written or
 * read.
 */
#include "RegularisedFit.h"

#include <cmath>
#include <stdexcept>

RegularisedFit::RegularisedFit(const std::vector<double>& basis, const std::vector<double>& weights,
                               int terms, double regularisation)
    : mBasis(basis), mWeights(weights), mCholesky(size_t(terms) * size_t(terms), 0.0), mTerms(terms),
      mRows(int(weights.size())) {
    std::vector<double>& g = mCholesky;
    for (int r = 0; r < mRows; ++r) {
        const double* row = &mBasis[size_t(r) * size_t(terms)];
        for (int i = 0; i < terms; ++i) {
            // G is symmetric, so only entries with j <= i are accumulated.
            for (int j = 0; j <= i; ++j) {
                g[size_t(i) * size_t(terms) + size_t(j)] += mWeights[size_t(r)] * row[i] * row[j];
            }
        }
    }
    double trace = 0.0;
    for (int i = 0; i < terms; ++i) {
        trace += g[size_t(i) * size_t(terms) + size_t(i)];
    }
    // Scaling by the mean diagonal makes lambda follow the basis's scale: a trace of 300 over 3
    // terms with regularisation 0.01 gives lambda 1.
    const double lambda = regularisation * trace / terms;
    for (int i = 0; i < terms; ++i) {
        g[size_t(i) * size_t(terms) + size_t(i)] += lambda;
    }
    // In-place Cholesky factorisation G = C C^T.
    for (int j = 0; j < terms; ++j) {
        double d = g[size_t(j) * size_t(terms) + size_t(j)];
        for (int k = 0; k < j; ++k) {
            d -= g[size_t(j) * size_t(terms) + size_t(k)] * g[size_t(j) * size_t(terms) + size_t(k)];
        }
        // A zero or negative pivot means G is singular, for instance all weights zero with no
        // regularisation, and the constructor throws.
        if (d <= 0.0) {
            throw std::runtime_error("normal matrix is not positive definite");
        }
        d = std::sqrt(d);
        g[size_t(j) * size_t(terms) + size_t(j)] = d;
        for (int i = j + 1; i < terms; ++i) {
            double s = g[size_t(i) * size_t(terms) + size_t(j)];
            for (int k = 0; k < j; ++k) {
                s -= g[size_t(i) * size_t(terms) + size_t(k)] * g[size_t(j) * size_t(terms) + size_t(k)];
            }
            g[size_t(i) * size_t(terms) + size_t(j)] = s / d;
        }
    }
}

std::vector<double> RegularisedFit::solve(const std::vector<double>& targets, int columns) const {
    const size_t n = size_t(mTerms), cols = size_t(columns);
    std::vector<double> x(n * cols, 0.0);
    for (size_t r = 0; r < size_t(mRows); ++r) {
        for (size_t i = 0; i < n; ++i) {
            // x first holds the right-hand side B^T W T, terms x columns, and is overwritten in
            // place by the two substitutions below.
            const double a = mWeights[r] * mBasis[r * n + i];
            for (size_t c = 0; c < cols; ++c) {
                x[i * cols + c] += a * targets[r * cols + c];
            }
        }
    }
    const std::vector<double>& g = mCholesky;
    for (size_t c = 0; c < cols; ++c) {
        for (size_t i = 0; i < n; ++i) { // C y = b
            double s = x[i * cols + c];
            for (size_t k = 0; k < i; ++k) {
                s -= g[i * n + k] * x[k * cols + c];
            }
            x[i * cols + c] = s / g[i * n + i];
        }
        // C^T is read from the lower triangle transposed: g[k * n + i] is C(k, i), which is C^T(i,
        // k).
        for (size_t i = n; i-- > 0;) { // C^T x = y
            double s = x[i * cols + c];
            for (size_t k = i + 1; k < n; ++k) {
                s -= g[k * n + i] * x[k * cols + c];
            }
            x[i * cols + c] = s / g[i * n + i];
        }
    }
    return x;
}
