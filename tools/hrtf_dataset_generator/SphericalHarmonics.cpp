/*
 * Evaluates real spherical harmonics with SN3D normalisation up to a given order, stored at index
 * l*l + l + m, and builds a quadrature grid of Gauss-Legendre rows times equally spaced azimuths.
 * The two public evaluators pass sin(elevation) as the cosine to the polar axis and differ only in
 * azimuth convention and sign: decoderHarmonics negates azimuth, magnitudeHarmonics measures it
 * from 180 degrees and applies the Condon-Shortley phase.
 */
#include "SphericalHarmonics.h"

#include <cmath>

namespace {

constexpr double DEGREES = M_PI / 180.0;

// Divides by low+1 up to high: (1, 3) gives 1/6; callers always pass low <= high.
double factorialRatio(int low, int high) { // low! / high!
    double ratio = 1.0;
    for (int k = low + 1; k <= high; ++k) {
        ratio /= k;
    }
    return ratio;
}

// Associated Legendre function P_l^m(x), m >= 0, without the Condon-Shortley phase.
double legendre(int l, int m, double x) {
    double pmm = 1.0;
    // s is sqrt(1 - x^2), clamped so rounding at x = ±1 cannot give NaN.
    const double s = std::sqrt(std::fmax(0.0, (1.0 - x) * (1.0 + x)));
    for (int k = 1; k <= m; ++k) {
        pmm *= (2.0 * k - 1.0) * s;
    }
    if (l == m) {
        return pmm;
    }
    // Upward recurrence in degree, starting from P_m^m and P_{m+1}^m.
    double pmm1 = x * (2.0 * m + 1.0) * pmm;
    for (int ll = m + 2; ll <= l; ++ll) {
        const double next = ((2.0 * ll - 1.0) * x * pmm1 - (ll + m - 1.0) * pmm) / (ll - m);
        pmm = pmm1;
        pmm1 = next;
    }
    return pmm1;
}

// cosPolar: cosine of the angle to the polar axis; phi: azimuth in radians.
void sn3d(int order, double cosPolar, double phi, bool condonShortley, double* out) {
    for (int l = 0; l <= order; ++l) {
        for (int m = -l; m <= l; ++m) {
            const int a = m < 0 ? -m : m;
            double value =
                std::sqrt((m == 0 ? 1.0 : 2.0) * factorialRatio(l - a, l + a)) * legendre(l, a, cosPolar);
            if (condonShortley && a % 2 == 1) {
                value = -value;
            }
            if (m > 0) {
                value *= std::cos(a * phi);
            } else if (m < 0) {
                value *= std::sin(a * phi);
            }
            out[l * l + l + m] = value;
        }
    }
}

} // namespace

void decoderHarmonics(int order, double azimuth, double elevation, double* out) {
    sn3d(order, std::sin(elevation * DEGREES), -azimuth * DEGREES, false, out);
}

void magnitudeHarmonics(int order, double azimuth, double elevation, double* out) {
    sn3d(order, std::sin(elevation * DEGREES), M_PI - azimuth * DEGREES, true, out);
}

std::vector<GridPoint> sphereGrid(int polarCount, int azimuthCount) {
    std::vector<GridPoint> grid;
    for (int i = 0; i < polarCount; ++i) {
        // Newton's iteration from the usual estimate of the i-th root.
        double x = std::cos(M_PI * (i + 0.75) / (polarCount + 0.5));
        double derivative = 1.0;
        for (int iteration = 0; iteration < 100; ++iteration) {
            double p0 = 1.0, p1 = x;
            for (int k = 2; k <= polarCount; ++k) {
                const double p2 = ((2.0 * k - 1.0) * x * p1 - (k - 1.0) * p0) / k;
                p0 = p1;
                p1 = p2;
            }
            // P_n'(x) from P_n and P_{n-1}; it is also reused for the weight below.
            derivative = polarCount * (x * p1 - p0) / (x * x - 1.0);
            const double step = p1 / derivative;
            x -= step;
            if (std::fabs(step) < 1e-15) {
                break;
            }
        }
        // Gauss-Legendre weights over x sum to 2; each of azimuthCount points takes
        // 2π/azimuthCount of it, so all weights sum to 4π.
        const double weight = 2.0 / ((1.0 - x * x) * derivative * derivative);
        for (int j = 0; j < azimuthCount; ++j) {
            grid.push_back(
                {j * 360.0 / azimuthCount, std::asin(x) / DEGREES, weight * 2.0 * M_PI / azimuthCount});
        }
    }
    return grid;
}
