#pragma once

namespace TrxHQ {

class Listener {};

} // namespace TrxHQ
