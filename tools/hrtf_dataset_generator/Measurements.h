#pragma once

#include <string>
#include <vector>

// Onset-free head-related impulse responses of a measured dummy head at one
// sample rate, for any direction on the sphere. Angles are in degrees in the
// engine's convention: azimuth 0 ahead and 90 to the right, elevation
// positive upwards. Only the measurements of the right half are used; the
// left half is their mirror image with the ears exchanged.
class Measurements {
public:
    struct Settings {
        int sampleRate;
        int taps;    // length of every response
        int preRoll; // samples kept ahead of the detected onset
    };

    // Returns an empty string, or what went wrong.
    std::string load(const std::string& sofaPath, const Settings& settings);

    // `taps` samples of one ear (0 left, 1 right).
    void response(double azimuth, double elevation, int ear, double* out) const;

private:
    struct Ring {
        double elevation;
        std::vector<double> azimuths; // ascending, 0..180
        std::vector<size_t> measurements;
    };

    static void alignOnsets(float* responses, int count, int length);
    static double onsetOf(const float* ir, int length);
    int commonStart(const float* responses, int count, int length) const;
    void normaliseToFront();
    void buildPole();
    void measuredResponse(double azimuth, double elevation, int ear, double* out) const;
    void ringResponse(const Ring& ring, double azimuth, int ear, double* out) const;
    const double* aligned(size_t measurement, int ear) const;

    Settings mSettings{};
    std::vector<Ring> mRings;     // ascending elevation
    std::vector<double> mAligned; // [measurement][ear][taps]
    std::vector<double> mPole;    // response at the unmeasured lower pole
};
