// Builds the tables of one built-in HRTF data set (48000 or 16000 Hz) from
// the MIT KEMAR dummy-head measurements (Gardner and Martin, MIT Media Lab,
// 1994), as shipped in SOFA form with libmysofa, and writes them as C++
// sources for the engine library.
//
//   hrtf_dataset_generator <measurements.sofa> <48000|16000> <output folder>
//
// Steps:
//  1. Remove the onsets: at the measured rate, where onsets are sharp, shift
//     every response (by a fraction of a sample where needed) so that the
//     point where it first reaches a tenth of its peak lies at one common
//     time. Neighbouring directions then line up for interpolation.
//  2. Resample to the set's rate (libmysofa) and cut every response to the
//     set's tap count, a sample or two ahead of the common onset, so that the
//     stored responses carry no delay. Scale everything so that the frontal
//     direction has unit energy (unit mean power gain over frequency).
//  3. Take each direction of the 19 rings (right half, the right ear nearer
//     at azimuth 90) from the measurements: linear in azimuth between the
//     measured directions of a ring, linear in elevation between rings. Only
//     the right half is read; the left half is its mirror image with the ears
//     exchanged, so the median plane is symmetric.
//  4. Below -40 degrees nothing was measured: the lowest ring is blended
//     linearly in elevation towards one response at the lower pole, the
//     average of that ring over all azimuths and both ears, low-passed at
//     4 kHz by a one-pole filter.
//  5. Fade the last sixteenth of every response out with a half cosine.
//  6. Onset delays come from a spherical head (radius 8.05 cm, 343 m/s):
//     45 samples for a source in the median plane, less for the ear facing
//     the source (by the projection of the ear onto the direction), more for
//     the averted one (by the arc around the head), rounded: 34..63 samples at
//     48 kHz, 41..51 at 16 kHz.
//  7. Spherical-harmonic fits of order 8 (ACN, SN3D) over the whole sphere,
//     by regularised least squares on a Gauss-Legendre grid of directions
//     (the left half again mirrored):
//     - magnitude spectra: the 256-point magnitude spectrum of each onset-free
//       response, in the harmonics the volumetric model evaluates;
//     - decoding filters: each response delayed (fractionally) by the head
//       model's interaural delay below 1.5 kHz, fading to none above 3 kHz,
//       where order 8 could not follow the delay's phase across the sphere,
//       plus a few samples so that the facing ear's lead stays causal; in the
//       harmonics of ambisonic decoding, cut to the set's filter length.
// Every step is deterministic: the same measurements give the same tables.

#include "Measurements.h"
#include "RealFft.h"
#include "RegularisedFit.h"
#include "SourceWriter.h"
#include "SphericalHarmonics.h"

#include "TRXAudio_HRTFBuiltInData.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <string>

namespace {

using namespace HRTFBuiltInLayout;

constexpr double HEAD_RADIUS = 0.0805;
constexpr double SPEED_OF_SOUND = 343.0;
constexpr double MEDIAN_PLANE_DELAY = 45.0;
constexpr int GRID_POLAR_COUNT = 24;
constexpr int GRID_AZIMUTH_COUNT = 48;
constexpr double REGULARISATION = 1e-3;
constexpr int DELAY_FFT_LENGTH = 512;
constexpr double ITD_FULL_BELOW_HZ = 1500.0;
constexpr double ITD_NONE_ABOVE_HZ = 3000.0;

struct SetShape {
    const char* name; // namespace of the set
    int sampleRate;
    int taps;
    int shTaps;
    int preRoll;
};

constexpr SetShape SHAPES[] = {
    {"DataSet48000", DataSet48000::HRTFData::SAMPLE_RATE, DataSet48000::HRTFData::HRTF_TAPS,
     DataSet48000::HRTFData::SH_TAPS, 2},
    {"DataSet16000", DataSet16000::HRTFData::SAMPLE_RATE, DataSet16000::HRTFData::HRTF_TAPS,
     DataSet16000::HRTFData::SH_TAPS, 1},
};

// Delay of one ear relative to the centre of the head, in samples.
double headDelay(double azimuth, double elevation, int ear, int sampleRate) {
    const double degrees = M_PI / 180.0;
    const double right = std::sin(azimuth * degrees) * std::cos(elevation * degrees);
    const double cosAngle = std::fmax(-1.0, std::fmin(1.0, ear == 1 ? right : -right));
    const double angle = std::acos(cosAngle);
    const double headTime = HEAD_RADIUS / SPEED_OF_SOUND * sampleRate;
    return angle < M_PI / 2 ? -cosAngle * headTime : (angle - M_PI / 2) * headTime;
}

// Share of the interaural delay kept in the decoding filters at a frequency:
// all of it where it is heard, none where order 8 could not follow its phase
// across the sphere, with a raised-cosine transition.
double timeDifferenceWeight(double hz) {
    if (hz <= ITD_FULL_BELOW_HZ) {
        return 1.0;
    }
    if (hz >= ITD_NONE_ABOVE_HZ) {
        return 0.0;
    }
    return 0.5 + 0.5 * std::cos(M_PI * (hz - ITD_FULL_BELOW_HZ) / (ITD_NONE_ABOVE_HZ - ITD_FULL_BELOW_HZ));
}

void buildResponses(const Measurements& measurements, const SetShape& shape, SourceWriter& out) {
    std::vector<float> data;
    std::vector<int> delay;
    std::vector<double> ir(size_t(shape.taps));
    for (int ring = 0; ring < ELEVATION_COUNT; ++ring) {
        const double elevation =
            ELEVATION_DEGREES_MIN +
            ring * double(ELEVATION_DEGREES_MAX - ELEVATION_DEGREES_MIN) / (ELEVATION_COUNT - 1);
        const int count = AZIMUTH_COUNTS[ring];
        for (int index = 0; index < count; ++index) {
            const double azimuth = count > 1 ? index * 180.0 / (count - 1) : 0.0;
            for (int ear = 0; ear < EAR_COUNT; ++ear) {
                measurements.response(azimuth, elevation, ear, ir.data());
                data.insert(data.end(), ir.begin(), ir.end());
                delay.push_back(int(
                    std::lround(MEDIAN_PLANE_DELAY + headDelay(azimuth, elevation, ear, shape.sampleRate))));
            }
        }
    }
    out.addTable("data", data);
    out.addTable("delay", delay);
}

// Rows of the fit: one per grid direction; columns: both ears side by side.
struct FitTargets {
    std::vector<double> magnitudes; // [direction][ear][bin 0..N/2]
    std::vector<double> filters;    // [direction][ear][tap]
};

FitTargets buildTargets(const Measurements& measurements, const SetShape& shape,
                        const std::vector<GridPoint>& grid) {
    const int bins = SH_SPECTRUM_LENGTH / 2 + 1;
    const RealFft spectrum(SH_SPECTRUM_LENGTH), delayer(DELAY_FFT_LENGTH);
    // The decoding filters keep the interaural delays but not the common
    // median-plane delay: the facing ear's lead is moved to a few taps in.
    const double headTime = HEAD_RADIUS / SPEED_OF_SOUND * shape.sampleRate;
    const double filterOffset = std::ceil(headTime) + 2 * shape.preRoll;
    FitTargets targets;
    std::vector<double> ir(size_t(shape.taps));
    for (const GridPoint& point : grid) {
        for (int ear = 0; ear < EAR_COUNT; ++ear) {
            measurements.response(point.azimuth, point.elevation, ear, ir.data());
            const auto magnitude = spectrum.forward(ir.data(), shape.taps);
            for (int b = 0; b < bins; ++b) {
                targets.magnitudes.push_back(std::abs(magnitude[size_t(b)]));
            }
            const double interaural = headDelay(point.azimuth, point.elevation, ear, shape.sampleRate);
            auto shifted = delayer.forward(ir.data(), shape.taps);
            for (size_t k = 0; k < shifted.size(); ++k) {
                const double hz = double(k) * shape.sampleRate / DELAY_FFT_LENGTH;
                const double delay = filterOffset + interaural * timeDifferenceWeight(hz);
                shifted[k] *= std::polar(1.0, -2.0 * M_PI * double(k) * delay / DELAY_FFT_LENGTH);
            }
            // The Nyquist bin of a real signal stays real.
            shifted.back() = std::cos(M_PI * filterOffset) * shifted.back().real();
            const auto delayed = delayer.inverse(shifted);
            targets.filters.insert(targets.filters.end(), delayed.begin(), delayed.begin() + shape.shTaps);
        }
    }
    return targets;
}

std::vector<double> basisOn(const std::vector<GridPoint>& grid,
                            void (*harmonics)(int, double, double, double*)) {
    std::vector<double> basis(grid.size() * SH_CHANNEL_COUNT);
    for (size_t r = 0; r < grid.size(); ++r) {
        harmonics(AMBISONIC_ORDER, grid[r].azimuth, grid[r].elevation, &basis[r * SH_CHANNEL_COUNT]);
    }
    return basis;
}

// Coefficients [channel][ear][length] to the table layout [ear][channel][stride].
std::vector<float> earMajor(const std::vector<double>& coefficients, int length, int stride) {
    std::vector<float> table(size_t(EAR_COUNT) * SH_CHANNEL_COUNT * size_t(stride), 0.0f);
    for (int ear = 0; ear < EAR_COUNT; ++ear) {
        for (int channel = 0; channel < SH_CHANNEL_COUNT; ++channel) {
            for (int i = 0; i < length; ++i) {
                table[(size_t(ear) * SH_CHANNEL_COUNT + size_t(channel)) * size_t(stride) + size_t(i)] =
                    float(coefficients[(size_t(channel) * EAR_COUNT + size_t(ear)) * size_t(length) +
                                       size_t(i)]);
            }
        }
    }
    return table;
}

void buildHarmonics(const Measurements& measurements, const SetShape& shape, SourceWriter& filtersOut,
                    SourceWriter& magnitudesOut) {
    const std::vector<GridPoint> grid = sphereGrid(GRID_POLAR_COUNT, GRID_AZIMUTH_COUNT);
    std::vector<double> weights;
    for (const GridPoint& point : grid) {
        weights.push_back(point.weight);
    }
    const FitTargets targets = buildTargets(measurements, shape, grid);

    const int bins = SH_SPECTRUM_LENGTH / 2 + 1;
    const RegularisedFit magnitudeFit(basisOn(grid, magnitudeHarmonics), weights, SH_CHANNEL_COUNT,
                                      REGULARISATION);
    std::vector<float> magnitudes =
        earMajor(magnitudeFit.solve(targets.magnitudes, EAR_COUNT * bins), bins, SH_SPECTRUM_LENGTH);
    // Full-length spectra, mirror-symmetric about the Nyquist bin.
    for (size_t start = 0; start < magnitudes.size(); start += SH_SPECTRUM_LENGTH) {
        for (int b = 1; b < SH_SPECTRUM_LENGTH / 2; ++b) {
            magnitudes[start + size_t(SH_SPECTRUM_LENGTH - b)] = magnitudes[start + size_t(b)];
        }
    }
    magnitudesOut.addTable("shMagData", magnitudes);

    const RegularisedFit filterFit(basisOn(grid, decoderHarmonics), weights, SH_CHANNEL_COUNT,
                                   REGULARISATION);
    filtersOut.addTable("shData", earMajor(filterFit.solve(targets.filters, EAR_COUNT * shape.shTaps),
                                           shape.shTaps, shape.shTaps));
}

int run(const std::string& sofaPath, int sampleRate, const std::string& folder) {
    const SetShape* shape = nullptr;
    for (const SetShape& candidate : SHAPES) {
        shape = candidate.sampleRate == sampleRate ? &candidate : shape;
    }
    if (shape == nullptr) {
        std::fprintf(stderr, "hrtf_dataset_generator: no built-in set at %d Hz\n", sampleRate);
        return 1;
    }
    Measurements measurements;
    const std::string error = measurements.load(sofaPath, {shape->sampleRate, shape->taps, shape->preRoll});
    if (!error.empty()) {
        std::fprintf(stderr, "hrtf_dataset_generator: %s\n", error.c_str());
        return 1;
    }
    const std::string prefix = folder + "/HRTFData" + std::to_string(sampleRate);
    SourceWriter responses(prefix + "_Responses.cpp", shape->name);
    SourceWriter filters(prefix + "_SHFilters.cpp", shape->name);
    SourceWriter magnitudes(prefix + "_SHMagnitudes.cpp", shape->name);
    buildResponses(measurements, *shape, responses);
    buildHarmonics(measurements, *shape, filters, magnitudes);
    for (const SourceWriter* source : {&responses, &filters, &magnitudes}) {
        if (!source->write()) {
            std::fprintf(stderr, "hrtf_dataset_generator: cannot write into %s\n", folder.c_str());
            return 1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr,
                     "usage: hrtf_dataset_generator <measurements.sofa> <48000|16000> <output folder>\n");
        return 2;
    }
    try {
        return run(argv[1], std::atoi(argv[2]), argv[3]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "hrtf_dataset_generator: %s\n", e.what());
        return 1;
    }
}
