#pragma once

#include "AkTypes.h"

#include <cstring>

// Readers of the packed little-endian parameter blocks stored in sound banks.
// The caller has checked that the field lies inside the block.
namespace TrevixBankBlock {

inline float ReadFloat(const AkUInt8* block, AkUInt32 offset) {
    const AkUInt8* p = block + offset;
    const AkUInt32 bits = static_cast<AkUInt32>(p[0]) | static_cast<AkUInt32>(p[1]) << 8 |
                          static_cast<AkUInt32>(p[2]) << 16 | static_cast<AkUInt32>(p[3]) << 24;
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// Any byte but 0 reads as true, so that a damaged block cannot make an invalid bool.
inline bool ReadBool(const AkUInt8* block, AkUInt32 offset) {
    return block[offset] != 0;
}

// Where a parameter lives: its field in the record (a float or a bool) and
// its offset in the sound-bank block.
template <typename Record> struct Field {
    float Record::*number;
    bool Record::*flag;
    AkUInt32 offset;

    // Bytes of the field in a block, and of a value set on its own.
    AkUInt32 Width() const { return number ? static_cast<AkUInt32>(sizeof(float)) : 1; }

    void Read(const AkUInt8* block, Record* record) const {
        if (number)
            record->*number = ReadFloat(block, offset);
        else
            record->*flag = ReadBool(block, offset);
    }
};

inline float ReadFloatValue(const void* value) {
    float f;
    std::memcpy(&f, value, sizeof(f));
    return f;
}

} // namespace TrevixBankBlock
