#pragma once

namespace TrxHQ {

class Reverb {};

} // namespace TrxHQ
