#pragma once

namespace TrxHQ {

class RoomAnalyzer {};

} // namespace TrxHQ
