#pragma once

#include <cstdint>

namespace TRX_QLB {

// Real spherical-harmonic coefficients of one direction, ACN order, SN3D,
// without the Condon-Shortley phase (the AmbiX convention). Double precision
// inside, single precision out.
class AmbiCoefGenerator {
public:
    AmbiCoefGenerator() = default;
    AmbiCoefGenerator(const AmbiCoefGenerator&) = delete;
    AmbiCoefGenerator& operator=(const AmbiCoefGenerator&) = delete;
    ~AmbiCoefGenerator() { destroy(); }

    // A second init replaces the tables of the first; negative orders count as 0.
    void init(int order);
    void destroy();

    // theta: azimuth, counter-clockwise from the front; phi: elevation, up positive.
    void setThetaPhi(float theta, float phi);
    // 0 for an index outside 0..getNumberOfHarmonics()-1.
    float getSphericalHarmonic(int index) const;

    int getNumberOfHarmonics() const { return numberOfHarmonics_; }
    int getModeNumberN(int index) const { return modeNumberMatrix_[2 * index]; }
    int getModeNumberM(int index) const { return modeNumberMatrix_[2 * index + 1]; }

    static int64_t factorial(int64_t n);
    static int64_t doubleFactorial(int64_t n);
    static double calcAssociatedLegendre(int n, int m, double x);

private:
    void generateCoefficients();

    int ambisonicOrder_ = 0;
    int numberOfHarmonics_ = 0;
    double cosPhi_ = 0;
    double theta_ = 0;
    int* modeNumberMatrix_ = nullptr;
    double* normalisationCoeffs_ = nullptr;
};

} // namespace TRX_QLB
