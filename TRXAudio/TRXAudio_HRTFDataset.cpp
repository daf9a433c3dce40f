/*
 * Loads and saves data-set images. readHRTFDataSetImage reads a whole file into one heap buffer.
 * readHRTFDataSetMemory then checks the header, the per-ring counts, that every table lies inside
 * the buffer and the delay signs, and only then points the set's tables into that buffer. On
 * success the buffer belongs to the caller until releaseHRTFDataSetImage. writeHRTFDataSet checks
 * a set, stamps its header, and writes the header and then tables in a fixed order, each preceded
 * by a tag with a final tag closing the file. This is the layout imageLayout computes.
 */
#include "TRXAudio_HRTFDataset.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "data-set files are little-endian and read in place");

namespace {

constexpr uint64_t TAG_SIZE = 4;
// A sum of ring counts must stay below this. Bounded direction and channel counts keep every
// layout product far inside 64 bits.
constexpr uint64_t DIRECTION_LIMIT = uint64_t(1) << 20;
constexpr int MAXIMUM_AMBISONIC_ORDER = 9;
constexpr int32_t MAXIMUM_ELEVATION_COUNT = 359;

// Byte offsets of every table of an image. Computed in 64 bits, so that no
// header can make them wrap around.
struct ImageLayout {
    uint64_t counts;
    uint64_t responses;
    uint64_t delays;
    uint64_t shFilters;
    uint64_t shMagnitudes;
    uint64_t end; // behind the last table; the end tag is not needed
};

// Each table follows a 4-byte tag. Responses and delays take 8 bytes per direction and tap: two
// ears of 4 bytes each. SH filters and magnitudes likewise take two ears per channel.
ImageLayout imageLayout(const HRTFDataHeader& header, uint64_t directions) {
    const uint64_t taps = uint64_t(hrtfLengthForRate(header.SampleRate));
    const uint64_t shTaps = uint64_t(shHrtfLengthForRate(header.SampleRate));
    const uint64_t channels = uint64_t(ambisonicChannelCount(int(header.AmbisonicOrder)));
    ImageLayout layout{};
    layout.counts = HRTF_HEADER_SIZE + TAG_SIZE;
    layout.responses = layout.counts + 4 * uint64_t(header.ElevationCount) + TAG_SIZE;
    layout.delays = layout.responses + 8 * directions * taps + TAG_SIZE;
    layout.shFilters = layout.delays + 8 * directions + TAG_SIZE;
    layout.shMagnitudes = layout.shFilters + 8 * channels * shTaps + TAG_SIZE;
    layout.end = layout.shMagnitudes + 8 * channels * uint64_t(header.SpectrumLength);
    return layout;
}

// Negative counts are cast to uint32_t before the bound check, so -1 becomes 4294967295 and is
// rejected with the other oversized values.
bool headerAccepted(const HRTFDataHeader& header) {
    return header.File_ID == HRTF_FILE_ID && header.Version == HRTF_FILE_VERSION &&
           header.CheckSum == HRTF_CHECK_SUM && header.HeaderSize == HRTF_HEADER_SIZE &&
           header.AmbisonicOrder >= 1 && header.AmbisonicOrder <= MAXIMUM_AMBISONIC_ORDER &&
           uint32_t(header.ElevationCount) >= 1 &&
           uint32_t(header.ElevationCount) <= MAXIMUM_ELEVATION_COUNT && header.SampleRate >= 16000 &&
           header.SampleRate <= 48000 && hrtfHeaderAnglesFinite(header);
}

// The image may sit at any address, so its integers are read by copy.
int32_t readInt(const unsigned char* bytes, uint64_t offset) {
    int32_t value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

// A zero count writes nothing, so a null table pointer is allowed when its table is empty.
bool writeAll(FILE* file, const void* data, uint64_t count, size_t elementSize) {
    return count == 0 || std::fwrite(data, elementSize, size_t(count), file) == size_t(count);
}

bool writeTag(FILE* file, uint32_t tag) {
    return writeAll(file, &tag, 1, sizeof tag);
}

} // namespace

int ambisonicChannelCount(int ambisonicOrder) {
    return (ambisonicOrder + 1) * (ambisonicOrder + 1);
}

bool hrtfHeaderAnglesFinite(const HRTFDataHeader& header) {
    return std::isfinite(header.ElevationMinimum) && std::isfinite(header.ElevationMaximum) &&
           std::isfinite(header.AzimuthMinimum) && std::isfinite(header.AzimuthMaximum);
}

int hrtfLengthForRate(uint32_t sampleRate) {
    return int(float(sampleRate) / float(HRTF_DEFAULT_SAMPLE_RATE) * float(DEFAULT_HRTF_LENGTH));
}

int shHrtfLengthForRate(uint32_t sampleRate) {
    return int(float(sampleRate) / float(HRTF_DEFAULT_SAMPLE_RATE) * float(DEFAULT_SH_HRTF_LENGTH));
}

int readHRTFDataSetMemory(void* buff, long buffSize, HRTFDataSet* set) {
    // A buffer too short for a header is rejected before anything is copied.
    if (buff == nullptr || set == nullptr || buffSize < long(HRTF_HEADER_SIZE)) {
        return BAD_FILE;
    }
    HRTFDataHeader header;
    std::memcpy(&header, buff, sizeof header);
    if (!headerAccepted(header)) {
        return BAD_FILE;
    }

    // Everything the header announces must lie inside the buffer, and the
    // values the consumers index with must be usable, before the set changes.
    const auto* bytes = static_cast<const unsigned char*>(buff);
    const uint64_t size = uint64_t(buffSize);
    const uint64_t countsOffset = HRTF_HEADER_SIZE + TAG_SIZE;
    // The counts table must fit before it is read, because the direction total depends on it.
    if (countsOffset + 4 * uint64_t(header.ElevationCount) > size) {
        return BAD_FILE;
    }
    uint64_t directions = 0;
    for (int32_t ring = 0; ring < header.ElevationCount; ++ring) {
        const int32_t count = readInt(bytes, countsOffset + 4 * uint64_t(ring));
        // Every ring needs at least one direction; zero or negative counts fail.
        if (count < 1) {
            return BAD_FILE;
        }
        directions += uint64_t(count);
    }
    if (directions >= DIRECTION_LIMIT) {
        return BAD_FILE;
    }
    const ImageLayout layout = imageLayout(header, directions);
    // This one check covers every table, since layout.end lies past all of them.
    if (layout.end > size) {
        return BAD_FILE;
    }
    // Two delays per direction, one per ear, all of which must be non-negative.
    for (uint64_t i = 0; i < 2 * directions; ++i) {
        if (readInt(bytes, layout.delays + 4 * i) < 0) {
            return BAD_FILE;
        }
    }

    // The set is written only after every check has passed, so a rejected image leaves it
    // unchanged.
    set->Header = header;
    set->AzimuthCounts = reinterpret_cast<const int*>(bytes + layout.counts);
    set->HRTFData = reinterpret_cast<const float*>(bytes + layout.responses);
    set->Delays = reinterpret_cast<const int*>(bytes + layout.delays);
    set->HRTFSphericalHarmonicData = reinterpret_cast<const float*>(bytes + layout.shFilters);
    set->HRTFSphericalHarmonicMagnitudeData = reinterpret_cast<const float*>(bytes + layout.shMagnitudes);
    return 0;
}

int readHRTFDataSet(const char* fileName, HRTFDataSet* set) {
    // An accepted set points into the image, which therefore lives as long as the process.
    void* image = nullptr;
    return readHRTFDataSetImage(fileName, set, &image);
}

int readHRTFDataSetImage(const char* fileName, HRTFDataSet* set, void** image) {
    // A null name and a file that cannot be opened both return 1, as I/O failures do. BAD_FILE is
    // reserved for rejected contents.
    FILE* file = fileName != nullptr ? std::fopen(fileName, "rb") : nullptr;
    if (file == nullptr) {
        return 1;
    }
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        size = std::ftell(file);
    }
    // If ftell fails, or the seek back to the start fails, the file is closed and treated as
    // unreadable.
    if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        return 1;
    }
    // An empty file still gets one byte, so malloc's answer to zero cannot look like a failure.
    // readHRTFDataSetMemory then rejects it as too short.
    void* buffer = std::malloc(size > 0 ? size_t(size) : 1);
    if (buffer == nullptr) {
        std::fclose(file);
        return 1;
    }
    const size_t bytesRead = std::fread(buffer, 1, size_t(size), file);
    std::fclose(file);
    if (bytesRead != size_t(size)) {
        std::free(buffer);
        return 1;
    }
    const int result = readHRTFDataSetMemory(buffer, size, set);
    // On failure the buffer is freed and *image is left untouched.
    if (result != 0) {
        std::free(buffer);
        return result;
    }
    *image = buffer;
    return 0;
}

// Frees a buffer handed out by readHRTFDataSetImage; no set pointing into it may be used
// afterward.
void releaseHRTFDataSetImage(void* image) {
    std::free(image);
}

int writeHRTFDataSet(const char* fileName, HRTFDataSet* set, int sampleRate) {
    // Only 16000 and 48000 can be written.
    if ((sampleRate != 16000 && sampleRate != 48000) || set == nullptr || fileName == nullptr) {
        return 1;
    }
    // The tables must already be laid out for the rate asked for.
    const uint32_t setRate = set->Header.SampleRate;
    // A header rate outside 16000..48000, such as 0, counts as unset and is overwritten. An
    // in-range rate must equal sampleRate, because the table sizes are computed from sampleRate.
    if (setRate >= 16000 && setRate <= 48000 && setRate != uint32_t(sampleRate)) {
        return 1;
    }
    const int32_t rings = set->Header.ElevationCount;
    // A negative ring count writes no counts and gives zero directions.
    if (rings > 0 && set->AzimuthCounts == nullptr) {
        return 1;
    }
    uint64_t directions = 0;
    for (int32_t ring = 0; ring < rings; ++ring) {
        if (set->AzimuthCounts[ring] < 1) {
            return 1;
        }
        directions += uint64_t(set->AzimuthCounts[ring]);
    }
    // The order is widened to 64 bits before squaring, so (order + 1)² cannot overflow int.
    const int64_t order = int32_t(set->Header.AmbisonicOrder);
    const uint64_t channels = uint64_t((order + 1) * (order + 1));
    const uint64_t taps = uint64_t(hrtfLengthForRate(uint32_t(sampleRate)));
    const uint64_t shTaps = uint64_t(shHrtfLengthForRate(uint32_t(sampleRate)));
    const uint64_t responseCount = 2 * directions * taps;
    const uint64_t shCount = 2 * channels * shTaps;
    const uint64_t magnitudeCount = 2 * channels * uint64_t(set->Header.SpectrumLength);
    // A table may be null only when its computed size is zero.
    if ((responseCount > 0 && set->HRTFData == nullptr) || (directions > 0 && set->Delays == nullptr) ||
        (shCount > 0 && set->HRTFSphericalHarmonicData == nullptr) ||
        (magnitudeCount > 0 && set->HRTFSphericalHarmonicMagnitudeData == nullptr)) {
        return 1;
    }

    // The header is stamped in the caller's set before the file opens, so it is changed even if
    // the open or a write fails.
    HRTFDataHeader& header = set->Header;
    header.CheckSum = HRTF_CHECK_SUM;
    header.SampleRate = uint32_t(sampleRate);
    header.File_ID = HRTF_FILE_ID;
    header.Version = HRTF_FILE_VERSION;
    header.SubType = 0;
    header.HeaderSize = HRTF_HEADER_SIZE;

    FILE* file = std::fopen(fileName, "wb+");
    if (file == nullptr) {
        return 1;
    }
    // The writes stop at the first short write, and the order here must match imageLayout's
    // offsets for the file to read back.
    const bool written =
        writeAll(file, &header, 1, sizeof header) && writeTag(file, HRTF_DIMENSIONS_ID) &&
        writeAll(file, set->AzimuthCounts, uint64_t(rings > 0 ? rings : 0), sizeof(int32_t)) &&
        writeTag(file, HRTF_IR_ID) && writeAll(file, set->HRTFData, responseCount, sizeof(float)) &&
        writeTag(file, HRTF_DELAY_ID) && writeAll(file, set->Delays, 2 * directions, sizeof(int32_t)) &&
        writeTag(file, HRTF_SH_ID) &&
        writeAll(file, set->HRTFSphericalHarmonicData, shCount, sizeof(float)) &&
        writeTag(file, HRTF_SH_MAG_ID) &&
        writeAll(file, set->HRTFSphericalHarmonicMagnitudeData, magnitudeCount, sizeof(float)) &&
        writeTag(file, HRTF_END_ID);
    // Buffered data reaches the file only on close, where a full disk shows.
    const bool closed = std::fclose(file) == 0;
    return written && closed ? 0 : 1;
}
