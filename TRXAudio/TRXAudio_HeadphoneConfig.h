#pragma once

#include "TRXAudio_Complex.h"

namespace TrxHQ {

class HeadphoneConfig {
public:
    const complex* transferFunctionShort() const { return nullptr; }
    const complex* transferFunctionLong(int /*fftBlockSizeLong*/) const { return nullptr; }
};

} // namespace TrxHQ
