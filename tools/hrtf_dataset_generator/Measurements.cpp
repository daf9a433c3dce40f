#include "Measurements.h"

#include "RealFft.h"

#include <mysofa.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <memory>

namespace {

constexpr double ONSET_THRESHOLD = 0.1; // of the response's peak magnitude
constexpr double POLE_ELEVATION = -90.0;
constexpr double POLE_CUTOFF_HZ = 4000.0;
constexpr double ANGLE_TOLERANCE = 1e-3;
// Samples at the measured rate kept ahead of each onset while resampling.
constexpr double ONSET_LEAD = 32.0;

double wrapDegrees(double angle) {
    const double wrapped = std::fmod(angle, 360.0);
    return wrapped < 0.0 ? wrapped + 360.0 : wrapped;
}

void mix(const double* a, const double* b, double t, int count, double* out) {
    for (int i = 0; i < count; ++i) {
        out[i] = (1.0 - t) * a[i] + t * b[i];
    }
}

struct SofaDeleter {
    void operator()(MYSOFA_HRTF* hrtf) const { mysofa_free(hrtf); }
};

} // namespace

std::string Measurements::load(const std::string& sofaPath, const Settings& settings) {
    mSettings = settings;
    int error = MYSOFA_OK;
    std::unique_ptr<MYSOFA_HRTF, SofaDeleter> hrtf(mysofa_load(sofaPath.c_str(), &error));
    if (!hrtf || error != MYSOFA_OK) {
        return "cannot read " + sofaPath;
    }
    if (hrtf->R != 2 || hrtf->C != 3 || hrtf->DataSamplingRate.elements < 1) {
        return sofaPath + " holds no two-ear measurements";
    }
    mysofa_tospherical(hrtf.get());
    // Onsets are found at the measured rate, where they are sharp; after
    // resampling all responses share one onset time.
    const int responseCount = int(hrtf->M * hrtf->R);
    alignOnsets(hrtf->DataIR.values, responseCount, int(hrtf->N));
    if (hrtf->DataSamplingRate.values[0] != float(settings.sampleRate) &&
        mysofa_resample(hrtf.get(), float(settings.sampleRate)) != MYSOFA_OK) {
        return "cannot resample to " + std::to_string(settings.sampleRate) + " Hz";
    }
    const int start = commonStart(hrtf->DataIR.values, responseCount, int(hrtf->N));

    // SOFA azimuths run counter-clockwise (90 is left); keep the right half.
    std::map<long, std::vector<std::pair<double, size_t>>> rings;
    for (unsigned m = 0; m < hrtf->M; ++m) {
        const float* position = hrtf->SourcePosition.values + 3 * m;
        const double azimuth = wrapDegrees(360.0 - position[0]);
        if (azimuth > 180.0 + ANGLE_TOLERANCE) {
            continue;
        }
        rings[std::lround(position[1] * 1000.0)].push_back({std::min(azimuth, 180.0), mAligned.size()});
        for (int ear = 0; ear < 2; ++ear) {
            const float* ir = hrtf->DataIR.values + (size_t(m) * 2 + size_t(ear)) * hrtf->N;
            for (int i = 0; i < settings.taps; ++i) {
                mAligned.push_back(start + i < int(hrtf->N) ? double(ir[start + i]) : 0.0);
            }
        }
    }
    for (auto& entry : rings) {
        std::sort(entry.second.begin(), entry.second.end());
        Ring ring{entry.first / 1000.0, {}, {}};
        for (const auto& measurement : entry.second) {
            ring.azimuths.push_back(measurement.first);
            ring.measurements.push_back(measurement.second / (2 * size_t(settings.taps)));
        }
        mRings.push_back(ring);
    }
    if (mRings.size() < 2 || mRings.front().elevation <= POLE_ELEVATION) {
        return sofaPath + " does not have the expected elevation rings";
    }
    normaliseToFront();
    buildPole();
    return {};
}

// Shifts every response, by a fraction of a sample where needed, so that its
// onset (where it first reaches a tenth of its peak) lies ONSET_LEAD samples
// in. Neighbouring directions then line up for interpolation.
void Measurements::alignOnsets(float* responses, int count, int length) {
    int fftLength = 32;
    while (fftLength < 2 * length) {
        fftLength *= 2;
    }
    const RealFft fft(fftLength);
    std::vector<double> samples(static_cast<size_t>(length));
    for (int r = 0; r < count; ++r) {
        float* ir = responses + size_t(r) * size_t(length);
        std::copy(ir, ir + length, samples.begin());
        const double advance = onsetOf(ir, length) - ONSET_LEAD;
        std::vector<std::complex<double>> bins = fft.forward(samples.data(), length);
        for (size_t k = 0; k < bins.size(); ++k) {
            bins[k] *= std::polar(1.0, 2.0 * M_PI * double(k) * advance / fftLength);
        }
        // The Nyquist bin of a real signal stays real.
        bins.back() = std::cos(M_PI * advance) * bins.back().real();
        const std::vector<double> shifted = fft.inverse(bins);
        std::copy_n(shifted.begin(), length, ir);
    }
}

// Where the aligned responses are cut: `preRoll` samples ahead of their
// typical onset at the set's rate.
int Measurements::commonStart(const float* responses, int count, int length) const {
    std::vector<double> onsets;
    for (int r = 0; r < count; ++r) {
        onsets.push_back(onsetOf(responses + size_t(r) * size_t(length), length));
    }
    std::nth_element(onsets.begin(), onsets.begin() + onsets.size() / 2, onsets.end());
    return std::max(0, int(std::floor(onsets[onsets.size() / 2])) - mSettings.preRoll);
}

// Fractional position where a response first reaches a tenth of its peak.
double Measurements::onsetOf(const float* ir, int length) {
    float peak = 0.0f;
    for (int i = 0; i < length; ++i) {
        peak = std::max(peak, std::fabs(ir[i]));
    }
    const double threshold = ONSET_THRESHOLD * peak;
    int first = 0;
    while (first < length && std::fabs(ir[first]) < threshold) {
        ++first;
    }
    if (first == 0 || first == length) {
        return first;
    }
    const double before = std::fabs(ir[first - 1]), at = std::fabs(ir[first]);
    return first - 1 + (threshold - before) / (at - before);
}

// The frontal direction gets unit energy, averaged over both ears, which is
// unit mean power gain over frequency at any sample rate.
void Measurements::normaliseToFront() {
    std::vector<double> front(size_t(mSettings.taps));
    double energy = 0.0;
    for (int ear = 0; ear < 2; ++ear) {
        measuredResponse(0.0, 0.0, ear, front.data());
        for (double v : front) {
            energy += v * v / 2.0;
        }
    }
    const double gain = 1.0 / std::sqrt(energy);
    for (double& v : mAligned) {
        v *= gain;
    }
}

// The lower pole was not measured: its response is the average of the lowest
// measured ring over all azimuths and both ears (a diffuse response, already
// smoothed at high frequencies by the averaging), low-passed once more by a
// one-pole filter for the shadow of the torso.
void Measurements::buildPole() {
    const Ring& lowest = mRings.front();
    const int steps = 72;
    std::vector<double> sum(size_t(mSettings.taps), 0.0), one(size_t(mSettings.taps));
    for (int step = 0; step < steps; ++step) {
        // Both ears are summed, so the left half is the right half mirrored.
        const double azimuth = step * 360.0 / steps;
        for (int ear = 0; ear < 2; ++ear) {
            measuredResponse(azimuth > 180.0 ? 360.0 - azimuth : azimuth, lowest.elevation, ear, one.data());
            for (size_t i = 0; i < sum.size(); ++i) {
                sum[i] += one[i] / (2.0 * steps);
            }
        }
    }
    const double feedback = std::exp(-2.0 * M_PI * POLE_CUTOFF_HZ / mSettings.sampleRate);
    double state = 0.0;
    mPole.resize(sum.size());
    for (size_t i = 0; i < sum.size(); ++i) {
        state = (1.0 - feedback) * sum[i] + feedback * state;
        mPole[i] = state;
    }
}

void Measurements::response(double azimuth, double elevation, int ear, double* out) const {
    double a = wrapDegrees(azimuth);
    if (a > 180.0) {
        a = 360.0 - a;
        ear = 1 - ear;
    }
    const double lowest = mRings.front().elevation;
    if (elevation >= lowest) {
        measuredResponse(a, elevation, ear, out);
    } else {
        // Below the measurements: blend the lowest ring towards the pole.
        const double toPole = std::min(1.0, (lowest - elevation) / (lowest - POLE_ELEVATION));
        measuredResponse(a, lowest, ear, out);
        mix(out, mPole.data(), toPole, mSettings.taps, out);
    }
    // A half-cosine fade keeps the cut at `taps` from clicking.
    const int fade = std::max(1, mSettings.taps / 16);
    for (int i = 0; i < fade; ++i) {
        out[mSettings.taps - 1 - i] *= 0.5 - 0.5 * std::cos(M_PI * (i + 0.5) / fade);
    }
}

// Linear in elevation between the two rings around it, azimuth 0..180.
void Measurements::measuredResponse(double azimuth, double elevation, int ear, double* out) const {
    size_t upper = 0;
    while (upper + 1 < mRings.size() && mRings[upper].elevation < elevation) {
        ++upper;
    }
    const size_t lower = upper > 0 ? upper - 1 : 0;
    const Ring& a = mRings[lower];
    const Ring& b = mRings[upper];
    const double span = b.elevation - a.elevation;
    const double t = span > 0.0 ? std::clamp((elevation - a.elevation) / span, 0.0, 1.0) : 0.0;
    std::vector<double> below(size_t(mSettings.taps));
    ringResponse(a, azimuth, ear, below.data());
    ringResponse(b, azimuth, ear, out);
    mix(below.data(), out, t, mSettings.taps, out);
}

// Linear in azimuth between the two measurements around it; beyond the
// ring's first or last measurement the neighbour is that measurement's
// mirror image on the left half.
void Measurements::ringResponse(const Ring& ring, double azimuth, int ear, double* out) const {
    const std::vector<double>& az = ring.azimuths;
    const int taps = mSettings.taps;
    if (az.size() == 1) {
        std::copy_n(aligned(ring.measurements[0], ear), taps, out);
        return;
    }
    if (azimuth < az.front()) {
        const double t = (azimuth + az.front()) / (2.0 * az.front());
        mix(aligned(ring.measurements.front(), 1 - ear), aligned(ring.measurements.front(), ear), t, taps,
            out);
        return;
    }
    if (azimuth > az.back()) {
        const double t = (azimuth - az.back()) / (2.0 * (180.0 - az.back()));
        mix(aligned(ring.measurements.back(), ear), aligned(ring.measurements.back(), 1 - ear), t, taps, out);
        return;
    }
    size_t j = 0;
    while (j + 2 < az.size() && az[j + 1] < azimuth) {
        ++j;
    }
    const double t = std::clamp((azimuth - az[j]) / (az[j + 1] - az[j]), 0.0, 1.0);
    mix(aligned(ring.measurements[j], ear), aligned(ring.measurements[j + 1], ear), t, taps, out);
}

const double* Measurements::aligned(size_t measurement, int ear) const {
    return mAligned.data() + (measurement * 2 + size_t(ear)) * size_t(mSettings.taps);
}
