#pragma once

namespace TrxHQ {

class HeadphoneConfig {};

} // namespace TrxHQ
