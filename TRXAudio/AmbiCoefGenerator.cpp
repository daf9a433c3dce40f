/*
 * Builds real spherical-harmonic gains for one direction at a chosen ambisonic order. init sizes
 * two tables for (order + 1)² harmonics, and generateCoefficients fills them with each index's (n,
 * m) pair and its normalisation factor. setThetaPhi stores the direction. getSphericalHarmonic
 * then multiplies the factor by the associated Legendre value and by a sine or cosine of the
 * azimuth. Until init runs, the harmonic count is 0 and every index returns 0.
 */
#include "AmbiCoefGenerator.h"

#include <cmath>
#include <cstdlib>

namespace TRX_QLB {

void AmbiCoefGenerator::init(int order) {
    destroy();
    ambisonicOrder_ = order > 0 ? order : 0;
    numberOfHarmonics_ = (ambisonicOrder_ + 1) * (ambisonicOrder_ + 1);
    modeNumberMatrix_ = new int[2 * numberOfHarmonics_];
    normalisationCoeffs_ = new double[numberOfHarmonics_];
    cosPhi_ = 0;
    theta_ = 0;
    generateCoefficients();
}

void AmbiCoefGenerator::destroy() {
    delete[] modeNumberMatrix_;
    delete[] normalisationCoeffs_;
    modeNumberMatrix_ = nullptr;
    normalisationCoeffs_ = nullptr;
    numberOfHarmonics_ = 0;
}

void AmbiCoefGenerator::setThetaPhi(float theta, float phi) {
    theta_ = theta;
    // The Legendre argument is the sine of the elevation, which is stored here once per direction.
    cosPhi_ = std::sin(static_cast<double>(phi));
}

float AmbiCoefGenerator::getSphericalHarmonic(int index) const {
    if (index < 0 || index >= numberOfHarmonics_) {
        return 0.0f;
    }
    const int n = getModeNumberN(index);
    const int m = getModeNumberM(index);
    double v = normalisationCoeffs_[index] * calcAssociatedLegendre(n, std::abs(m), cosPhi_);
    if (m < 0) {
        // Negative m takes the sine of |m|θ, positive m the cosine, and m = 0 neither.
        v *= std::sin(-m * theta_);
    } else if (m > 0) {
        v *= std::cos(m * theta_);
    }
    return static_cast<float>(v);
}

int64_t AmbiCoefGenerator::factorial(int64_t n) {
    int64_t result = 1;
    for (int64_t k = 2; k <= n; ++k) {
        result *= k;
    }
    return result;
}

int64_t AmbiCoefGenerator::doubleFactorial(int64_t n) {
    int64_t result = 1;
    for (int64_t k = n; k >= 1; k -= 2) {
        result *= k;
    }
    return result;
}

double AmbiCoefGenerator::calcAssociatedLegendre(int n, int m, double x) {
    n = std::abs(n);
    const int a = std::abs(m);
    double p;
    if (n < a) {
        return 0.0;
    } else if (n == a) {
        // The exponent is n/2 as a real number: odd degrees need the square root.
        p = static_cast<double>(doubleFactorial(2 * n - 1)) * std::pow(1.0 - x * x, n / 2.0);
    } else if (n == a + 1) {
        // The seed of the upward recursion: degree a + 1 is built from the n == a term.
        p = x * (2 * a + 1) * calcAssociatedLegendre(a, a, x);
    } else {
        p = ((2 * n - 1) * x * calcAssociatedLegendre(n - 1, a, x) -
             (n + a - 1) * calcAssociatedLegendre(n - 2, a, x)) /
            (n - a);
    }
    if (m >= 0) {
        return p;
    }
    // Reached only for negative m. It applies the relation between orders −m and m, so the callers
    // above, which pass |m|, never take this branch.
    return std::pow(-1.0, a) * static_cast<double>(factorial(n - a)) / static_cast<double>(factorial(n + a)) *
           p;
}

void AmbiCoefGenerator::generateCoefficients() {
    int n = 0;
    int m = 0;
    for (int i = 0; i < numberOfHarmonics_; ++i) {
        modeNumberMatrix_[2 * i] = n;
        modeNumberMatrix_[2 * i + 1] = m;
        const int a = std::abs(m);
        normalisationCoeffs_[i] = std::sqrt((m != 0 ? 2.0 : 1.0) * static_cast<double>(factorial(n - a)) /
                                            static_cast<double>(factorial(n + a)));
        // Order 1 walks (0,0), (1,−1), (1,0), (1,1) for indices 0 to 3. For n = 1 and m = 1 the
        // factor is sqrt(2 × 0! / 2!) = 1.
        if (m + 1 > n) {
            ++n;
            m = -n;
        } else {
            ++m;
        }
    }
}

} // namespace TRX_QLB
