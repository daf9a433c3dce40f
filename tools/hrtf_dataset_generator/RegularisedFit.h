#pragma once

#include <vector>

// Weighted least squares with a Tikhonov term: finds X minimising
//   sum over rows r of weight_r * |basis_r . X - target_r|^2 + lambda * |X|^2
// for many target columns at once. lambda is `regularisation` times the mean
// diagonal of the normal matrix.
class RegularisedFit {
public:
    // basis: rows x terms, row-major.
    RegularisedFit(const std::vector<double>& basis, const std::vector<double>& weights, int terms,
                   double regularisation);

    // targets: rows x columns; returns terms x columns.
    std::vector<double> solve(const std::vector<double>& targets, int columns) const;

private:
    std::vector<double> mBasis;
    std::vector<double> mWeights;
    std::vector<double> mCholesky; // lower triangle of the normal matrix, terms x terms
    int mTerms;
    int mRows;
};
