#pragma once

namespace TrxHQ {

class HRTFManager {};

} // namespace TrxHQ
