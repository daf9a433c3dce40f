#pragma once

namespace TrxHQ {

// Layout-compatible with the FFT library's interleaved complex arrays.
struct complex {
    float re;
    float im;

    complex conjugate() const { return {re, -im}; }
    complex& operator+=(const complex& o) {
        re += o.re;
        im += o.im;
        return *this;
    }
};

static_assert(sizeof(complex) == 2 * sizeof(float), "complex must pack as two floats");

} // namespace TrxHQ
