/*
 * Checks the HRTF data-set reader and writer against images built here byte by byte. makeImage
 * lays out a header, ring counts, responses, delays, filter and spectrum tables, each behind a tag
 * word. headerOf or memcpy patch that image in place before readHRTFDataSetMemory parses it, and
 * sentinelSet with sameRecord show that a refusal leaves the caller's record as it was. The file
 * tests write built-in and small sets to per-test paths from tempPath, read them back with
 * readHRTFDataSet and compare bytes through fileBytes. A set read from a file points into its
 * image, so it is handed to keepImageForProcess.
 */
#include "TRXAudio_HRTFBuiltInData.h"
#include "TRXAudio_HRTFDataset.h"
#include "TwoRingHRTFSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// The ring counts start after the header and the 4-byte dimensions tag. The offsets in the layout
// tests are measured from here, and a read set's AzimuthCounts minus this offset is the start of
// its image.
constexpr size_t COUNTS_OFFSET = HRTF_HEADER_SIZE + 4;

// A set read from a file points into an image that is never freed; the leak
// checker is told so here.
void keepImageForProcess(const HRTFDataSet& set) {
#if defined(__SANITIZE_ADDRESS__)
    // Steps back from the counts to the start of the image, where the header lies, so that the
    // leak checker ignores the whole block.
    __lsan_ignore_object(reinterpret_cast<const char*>(set.AzimuthCounts) - COUNTS_OFFSET);
#else
    (void)set;
#endif
}

std::string tempPath(const std::string& name) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Folds the suite and test names into the file name, so that separate tests do not share a
    // temporary file.
    return ::testing::TempDir() + "trx_" + info->test_suite_name() + "_" + info->name() + "_" + name;
}

std::vector<unsigned char> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing file yields an empty vector. The writer tests rely on this to see that a refused
    // write left no bytes at the path.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A set record filled with a pattern, to see that a rejection leaves it alone.
HRTFDataSet sentinelSet() {
    HRTFDataSet set;
    // Fills every byte, padding included, so that a raw byte comparison notices any write to the
    // record.
    std::memset(static_cast<void*>(&set), 0x5A, sizeof set);
    return set;
}

bool sameRecord(const HRTFDataSet& a, const HRTFDataSet& b) {
    // Compares raw bytes, so a refusal that wrote even one field or pointer fails the check.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

struct ImageShape {
    // The defaults describe a 16 kHz first-order set with three rings holding 1, 2 and 1
    // directions, which gives 4 directions and 4 filter channels.
    uint32_t sampleRate = 16000;
    int taps = 42;   // L for the rate, stated independently of the code under test
    int shTaps = 85; // S for the rate
    uint32_t ambisonicOrder = 1;
    uint32_t spectrumLength = 8;
    std::vector<int32_t> counts{1, 2, 1};
};

// A small, consistent image; table values are distinct so that misplaced
// pointers show. Tags are written unless `tags` is false.
std::vector<unsigned char> makeImage(const ImageShape& shape, bool tags = true) {
    // Zero-initialised, so that fields not set below, such as AzimuthMinimum, stay zero.
    HRTFDataHeader header{};
    header.HeaderSize = HRTF_HEADER_SIZE;
    header.File_ID = HRTF_FILE_ID;
    header.CheckSum = HRTF_CHECK_SUM;
    header.Version = HRTF_FILE_VERSION;
    header.SampleRate = shape.sampleRate;
    header.AmbisonicOrder = shape.ambisonicOrder;
    header.SpectrumSHOrder = shape.ambisonicOrder;
    header.SpectrumLength = shape.spectrumLength;
    header.ElevationMinimum = -45.0f;
    header.ElevationMaximum = 45.0f;
    header.AzimuthMaximum = 180.0f;
    // Kept equal to the number of counts written, so the default image is consistent and each test
    // breaks only the one thing it means to break.
    header.ElevationCount = int32_t(shape.counts.size());
    std::strcpy(header.Name, "test image");

    std::vector<unsigned char> image;
    auto put = [&](const void* data, size_t bytes) {
        const auto* p = static_cast<const unsigned char*>(data);
        image.insert(image.end(), p, p + bytes);
    };
    auto tag = [&](uint32_t value) {
        // With tags off the word is still written, as zero, so every table keeps its offset and
        // only the tag content changes.
        const uint32_t word = tags ? value : 0;
        put(&word, 4);
    };
    int directions = 0;
    for (int32_t c : shape.counts) {
        directions += c;
    }
    // (order+1)² channels: 4 for order 1, 9 for order 2.
    const int channels = int((shape.ambisonicOrder + 1) * (shape.ambisonicOrder + 1));
    auto floats = [&](size_t count, float base) {
        for (size_t i = 0; i < count; ++i) {
            // Each table counts up from its own base (1000, 2000 or 3000). A pointer into the
            // wrong table, or at the wrong offset, therefore reads a value that does not match.
            const float v = base + float(i);
            put(&v, 4);
        }
    };
    put(&header, sizeof header);
    tag(HRTF_DIMENSIONS_ID);
    put(shape.counts.data(), 4 * shape.counts.size());
    tag(HRTF_IR_ID);
    // Two ears per direction: the default shape gives 4·2·42 = 336 floats.
    floats(size_t(directions) * 2 * size_t(shape.taps), 1000.0f);
    tag(HRTF_DELAY_ID);
    for (int i = 0; i < 2 * directions; ++i) {
        // Delay entry i holds i, from 0 to 2·directions−1, so entry 0 already holds 0.
        const int32_t delay = i;
        put(&delay, 4);
    }
    tag(HRTF_SH_ID);
    // Default shape: 4·2·85 = 680 floats.
    floats(size_t(channels) * 2 * size_t(shape.shTaps), 2000.0f);
    tag(HRTF_SH_MAG_ID);
    // Default shape: 4·2·8 = 64 floats.
    floats(size_t(channels) * 2 * shape.spectrumLength, 3000.0f);
    tag(HRTF_END_ID);
    return image;
}

HRTFDataHeader& headerOf(std::vector<unsigned char>& image) {
    // Views the header at the start of the image, so a change made through it edits the very bytes
    // the reader will parse.
    return *reinterpret_cast<HRTFDataHeader*>(image.data());
}

int readImage(std::vector<unsigned char>& image, HRTFDataSet* set) {
    return readHRTFDataSetMemory(image.data(), long(image.size()), set);
}

} // namespace

TEST(HRTFDataSetImage, HeaderRejectionsLeaveTheSetUntouched) {
    // Each fault is applied to a fresh valid image, and all of them must return BAD_FILE without
    // touching the set. The neighbouring accepted values appear in other tests: rates 16000 and
    // 48000, orders 1 and 2, three rings.
    const std::vector<std::pair<const char*, std::function<void(HRTFDataHeader&)>>> faults = {
        {"version 3", [](HRTFDataHeader& h) { h.Version = 3; }},
        {"header size 121", [](HRTFDataHeader& h) { h.HeaderSize = 121; }},
        {"file id", [](HRTFDataHeader& h) { h.File_ID = 0x48787254; }},
        {"check sum", [](HRTFDataHeader& h) { h.CheckSum = 0; }},
        {"order 0", [](HRTFDataHeader& h) { h.AmbisonicOrder = 0; }},
        {"order 10", [](HRTFDataHeader& h) { h.AmbisonicOrder = 10; }},
        {"0 rings", [](HRTFDataHeader& h) { h.ElevationCount = 0; }},
        {"360 rings", [](HRTFDataHeader& h) { h.ElevationCount = 360; }},
        {"negative rings", [](HRTFDataHeader& h) { h.ElevationCount = -1; }},
        {"rate 15999", [](HRTFDataHeader& h) { h.SampleRate = 15999; }},
        {"rate 48001", [](HRTFDataHeader& h) { h.SampleRate = 48001; }},
        {"NaN lowest ring", [](HRTFDataHeader& h) { h.ElevationMinimum = std::nanf(""); }},
        {"-inf lowest ring", [](HRTFDataHeader& h) { h.ElevationMinimum = -INFINITY; }},
        {"NaN highest ring", [](HRTFDataHeader& h) { h.ElevationMaximum = std::nanf(""); }},
        {"inf highest ring", [](HRTFDataHeader& h) { h.ElevationMaximum = INFINITY; }},
        {"NaN azimuth minimum", [](HRTFDataHeader& h) { h.AzimuthMinimum = std::nanf(""); }},
        {"inf azimuth maximum", [](HRTFDataHeader& h) { h.AzimuthMaximum = INFINITY; }},
    };
    for (const auto& fault : faults) {
        std::vector<unsigned char> image = makeImage(ImageShape{});
        fault.second(headerOf(image));
        HRTFDataSet set = sentinelSet();
        EXPECT_EQ(readImage(image, &set), BAD_FILE) << fault.first;
        EXPECT_TRUE(sameRecord(set, sentinelSet())) << fault.first;
    }
}

TEST(HRTFDataSetImage, TablesAreLaidOutByTheRate) {
    struct Case {
        uint32_t rate;
        int taps;
        int shTaps;
    };
    // The expected lengths are written out per rate rather than computed, so a wrong length
    // formula cannot hide behind the same formula in the test.
    for (const Case c :
         {Case{16000, 42, 85}, Case{32000, 85, 170}, Case{44100, 117, 235}, Case{48000, 128, 256}}) {
        EXPECT_EQ(hrtfLengthForRate(c.rate), c.taps) << c.rate;
        EXPECT_EQ(shHrtfLengthForRate(c.rate), c.shTaps) << c.rate;
        ImageShape shape;
        shape.sampleRate = c.rate;
        shape.taps = c.taps;
        shape.shTaps = c.shTaps;
        // Order 2 gives 9 channels, so the filter tables differ in size from the response tables.
        shape.ambisonicOrder = 2;
        std::vector<unsigned char> image = makeImage(shape);
        HRTFDataSet set = sentinelSet();
        ASSERT_EQ(readImage(image, &set), 0) << c.rate;

        const unsigned char* base = image.data();
        const size_t directions = 4, channels = 9, rings = 3;
        // Each offset adds the previous table and the tag that follows it. At 16000 Hz, with C =
        // COUNTS_OFFSET: responses at C+16, delays at C+16+8·4·42+4 = C+1364, filters at
        // C+1364+32+4 = C+1400, spectra at C+1400+8·9·85+4 = C+7524.
        const size_t responses = COUNTS_OFFSET + 4 * rings + 4;
        const size_t delays = responses + 8 * directions * size_t(c.taps) + 4;
        const size_t sh = delays + 8 * directions + 4;
        const size_t magnitudes = sh + 8 * channels * size_t(c.shTaps) + 4;
        // The header is copied into the record, while each table pointer must point into the
        // caller's buffer itself.
        EXPECT_EQ(std::memcmp(&set.Header, base, HRTF_HEADER_SIZE), 0);
        EXPECT_EQ(reinterpret_cast<const unsigned char*>(set.AzimuthCounts), base + COUNTS_OFFSET);
        EXPECT_EQ(reinterpret_cast<const unsigned char*>(set.HRTFData), base + responses) << c.rate;
        EXPECT_EQ(reinterpret_cast<const unsigned char*>(set.Delays), base + delays) << c.rate;
        EXPECT_EQ(reinterpret_cast<const unsigned char*>(set.HRTFSphericalHarmonicData), base + sh) << c.rate;
        EXPECT_EQ(reinterpret_cast<const unsigned char*>(set.HRTFSphericalHarmonicMagnitudeData),
                  base + magnitudes)
            << c.rate;
        EXPECT_EQ(set.HRTFData[0], 1000.0f);
        EXPECT_EQ(set.Delays[7], 7);
        EXPECT_EQ(set.HRTFSphericalHarmonicData[0], 2000.0f);
        // The last spectrum entry, index 2·9·8−1 = 143, holds 3143, so the table is full length
        // and in place.
        EXPECT_EQ(set.HRTFSphericalHarmonicMagnitudeData[2 * channels * 8 - 1],
                  3000.0f + 2 * channels * 8 - 1);
    }
}

TEST(HRTFDataSetImage, TagsAndLongDelaysAreNotChecked) {
    // Files in the wild carry delays beyond the response length, and the tags
    // are skipped by position.
    std::vector<unsigned char> image = makeImage(ImageShape{}, false);
    // C + counts (12) + IR tag + 4·2·42 floats + delay tag: the same C+1364 as at 16000 Hz in the
    // layout test.
    const size_t delays = COUNTS_OFFSET + 12 + 4 + 8 * 4 * 42 + 4;
    const int32_t longDelay = 500;
    // 500 lies far beyond the 42-tap response, yet the read must succeed and keep the value.
    std::memcpy(image.data() + delays, &longDelay, 4);
    HRTFDataSet set = sentinelSet();
    ASSERT_EQ(readImage(image, &set), 0);
    EXPECT_EQ(set.Delays[0], 500);
}

TEST(HRTFDataSetImage, EveryTruncationIsRefusedWithoutReadingPastTheEnd) {
    const std::vector<unsigned char> image = makeImage(ImageShape{});
    // The end tag is not needed.
    const size_t needed = image.size() - 4;
    // Tries every length from 0 to the full image. Below needed, each length must fail and leave
    // the set alone; at needed or more, each must succeed.
    for (size_t length = 0; length <= image.size(); ++length) {
        // An exactly sized heap copy, so that the sanitizer sees any read past it.
        std::unique_ptr<unsigned char[]> copy(new unsigned char[length > 0 ? length : 1]);
        std::memcpy(copy.get(), image.data(), length);
        HRTFDataSet set = sentinelSet();
        // The buffer is passed with exactly its own length, so any read beyond the last table
        // lands outside the allocation.
        const int result = readHRTFDataSetMemory(copy.get(), long(length), &set);
        if (length < needed) {
            // ASSERT rather than EXPECT, so the first failing length ends the test instead of
            // reporting every length after it.
            ASSERT_EQ(result, BAD_FILE) << length;
            ASSERT_TRUE(sameRecord(set, sentinelSet())) << length;
        } else {
            ASSERT_EQ(result, 0) << length;
        }
    }
}

TEST(HRTFDataSetImage, CountsAndDelaysThatWouldIndexOutOfBoundsAreRefused) {
    // Damage at either end of each table: a reader that stops one entry short
    // of a table still sees the first one.
    constexpr int LAST_DELAY = 2 * 4 - 1; // right ear of the last of the 4 directions
    struct Case {
        const char* what;
        int32_t counts[3];
        int delayIndex;
        int32_t delay;
    };
    // The overflow case sums to 2·INT_MAX+2 = 2^32, which wraps to 0 in 32-bit arithmetic. The
    // 2^20 case sums to (2^20−2)+1+1 = 2^20 directions, far more than the image holds.
    const Case cases[] = {
        {"a ring without directions", {1, 0, 1}, 0, 0},
        {"a negative count", {1, -3, 1}, 0, 0},
        {"a last ring without directions", {1, 2, 0}, 0, 0},
        {"a negative last count", {1, 2, -1}, 0, 0},
        {"counts overflowing 32 bits", {INT_MAX, INT_MAX, 2}, 0, 0},
        {"2^20 directions", {(1 << 20) - 2, 1, 1}, 0, 0},
        {"a negative first delay", {1, 2, 1}, 0, -1},
        {"a negative last delay", {1, 2, 1}, LAST_DELAY, -1},
    };
    for (const Case& c : cases) {
        // The consistent image has counts {1, 2, 1}; patch counts and one delay in place.
        std::vector<unsigned char> image = makeImage(ImageShape{});
        std::memcpy(image.data() + COUNTS_OFFSET, c.counts, sizeof c.counts);
        // The delay offset of the unpatched {1, 2, 1} layout, C+1364. In the count cases, writing
        // 0 at entry 0 rewrites the value already there, so only the counts change.
        const size_t delays = COUNTS_OFFSET + 12 + 4 + 8 * 4 * 42 + 4;
        std::memcpy(image.data() + delays + 4 * size_t(c.delayIndex), &c.delay, 4);
        HRTFDataSet set = sentinelSet();
        EXPECT_EQ(readImage(image, &set), BAD_FILE) << c.what;
        EXPECT_TRUE(sameRecord(set, sentinelSet())) << c.what;
    }
}

TEST(HRTFDataSetImage, NullAndNegativeArgumentsAreRefused) {
    // Each bad argument is passed alone, with the other two valid.
    std::vector<unsigned char> image = makeImage(ImageShape{});
    HRTFDataSet set = sentinelSet();
    EXPECT_EQ(readHRTFDataSetMemory(nullptr, long(image.size()), &set), BAD_FILE);
    EXPECT_EQ(readHRTFDataSetMemory(image.data(), -1, &set), BAD_FILE);
    EXPECT_EQ(readHRTFDataSetMemory(image.data(), long(image.size()), nullptr), BAD_FILE);
    EXPECT_TRUE(sameRecord(set, sentinelSet()));
}

TEST(HRTFDataSetFile, BuiltInSetsRoundTripByteForByte) {
    struct Case {
        int rate;
        const float* data;
        const int* delay;
        const float* shData;
        const float* shMagData;
        size_t dataCount;
        size_t shCount;
    };
    using namespace HRTFBuiltInLayout;
    namespace S48 = DataSet48000::HRTFData;
    namespace S16 = DataSet16000::HRTFData;
    const Case cases[] = {
        {48000, S48::data, S48::delay, S48::shData, S48::shMagData, std::size(S48::data),
         std::size(S48::shData)},
        {16000, S16::data, S16::delay, S16::shData, S16::shMagData, std::size(S16::data),
         std::size(S16::shData)},
    };
    for (const Case& c : cases) {
        // Only the shape fields are filled. The writer stamps the file fields into this header,
        // which is why the read header can later match it byte for byte.
        HRTFDataSet original{};
        original.Header.SampleRate = uint32_t(c.rate);
        original.Header.AmbisonicOrder = AMBISONIC_ORDER;
        original.Header.SpectrumSHOrder = SH_ORDER;
        original.Header.SpectrumLength = SH_SPECTRUM_LENGTH;
        original.Header.ElevationMinimum = ELEVATION_DEGREES_MIN;
        original.Header.ElevationMaximum = ELEVATION_DEGREES_MAX;
        original.Header.AzimuthMaximum = AZIMUTH_DEGREES_MAX;
        original.Header.ElevationCount = ELEVATION_COUNT;
        std::strcpy(original.Header.Name, "built-in");
        original.AzimuthCounts = AZIMUTH_COUNTS;
        original.HRTFData = c.data;
        original.Delays = c.delay;
        original.HRTFSphericalHarmonicData = c.shData;
        original.HRTFSphericalHarmonicMagnitudeData = c.shMagData;

        const std::string first = tempPath(std::to_string(c.rate) + "_a.hrtf");
        const std::string second = tempPath(std::to_string(c.rate) + "_b.hrtf");
        ASSERT_EQ(writeHRTFDataSet(first.c_str(), &original, c.rate), 0) << c.rate;
        HRTFDataSet read = sentinelSet();
        ASSERT_EQ(readHRTFDataSet(first.c_str(), &read), 0) << c.rate;
        keepImageForProcess(read);

        EXPECT_TRUE(std::memcmp(&read.Header, &original.Header, sizeof read.Header) == 0) << c.rate;
        EXPECT_EQ(std::memcmp(read.AzimuthCounts, AZIMUTH_COUNTS, sizeof AZIMUTH_COUNTS), 0);
        EXPECT_EQ(std::memcmp(read.HRTFData, c.data, c.dataCount * 4), 0) << c.rate;
        EXPECT_EQ(std::memcmp(read.Delays, c.delay, DIRECTION_COUNT * 2 * 4), 0) << c.rate;
        EXPECT_EQ(std::memcmp(read.HRTFSphericalHarmonicData, c.shData, c.shCount * 4), 0) << c.rate;
        EXPECT_EQ(std::memcmp(read.HRTFSphericalHarmonicMagnitudeData, c.shMagData,
                              2 * SH_CHANNEL_COUNT * SH_SPECTRUM_LENGTH * 4),
                  0)
            << c.rate;

        // Writing the set that was read must give the same bytes as writing the built-in set, so
        // nothing is lost or reordered on the way through.
        ASSERT_EQ(writeHRTFDataSet(second.c_str(), &read, c.rate), 0);
        const std::vector<unsigned char> bytes = fileBytes(first);
        EXPECT_EQ(bytes, fileBytes(second)) << c.rate;
        // The header comes first, then each table behind its 4-byte tag, then the end tag. Delays
        // take 8 bytes per direction, one int32 per ear.
        const size_t expectedSize = HRTF_HEADER_SIZE + 4 + 4 * ELEVATION_COUNT + 4 + c.dataCount * 4 + 4 +
                                    DIRECTION_COUNT * 8 + 4 + c.shCount * 4 + 4 +
                                    2 * SH_CHANNEL_COUNT * SH_SPECTRUM_LENGTH * 4 + 4;
        ASSERT_EQ(bytes.size(), expectedSize) << c.rate;
        // Magic and tags are little-endian words.
        EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 4, bytes.begin() + 8),
                  (std::vector<unsigned char>{0x48, 0x78, 0x72, 0x54}));
        // Bytes 120 to 123 are checked as a tag word, and the last four as the end tag.
        EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 120, bytes.begin() + 124),
                  (std::vector<unsigned char>{0x6D, 0x44, 0x41, 0x4B}));
        EXPECT_EQ(std::vector<unsigned char>(bytes.end() - 4, bytes.end()),
                  (std::vector<unsigned char>{0x44, 0x45, 0x41, 0x4B}));
        std::remove(first.c_str());
        std::remove(second.c_str());
    }
}

namespace {

// A tiny 16 kHz set in memory, laid out for the file rule.
struct SmallSet : TwoRingHRTFSet<16000, 3, 42, 85, 8> {
    SmallSet() : TwoRingHRTFSet({1, 2}) {
        // Counts {1, 2} give 3 directions, so there are six onsets, two per direction.
        const int onsets[] = {45, 45, 41, 51, 45, 45};
        std::copy(std::begin(onsets), std::end(onsets), delays);
    }
};

} // namespace

TEST(HRTFDataSetFile, WriterStampsTheFileFieldsOnlyWhenItCanWrite) {
    SmallSet small;
    const std::string path = tempPath("small.hrtf");
    ASSERT_EQ(writeHRTFDataSet(path.c_str(), &small.set, 16000), 0);
    // A successful write stamps the file fields into the caller's header.
    const HRTFDataHeader& h = small.set.Header;
    EXPECT_EQ(h.HeaderSize, HRTF_HEADER_SIZE);
    EXPECT_EQ(h.File_ID, HRTF_FILE_ID);
    EXPECT_EQ(h.CheckSum, HRTF_CHECK_SUM);
    EXPECT_EQ(h.Version, 4u);
    EXPECT_EQ(h.SubType, 0u);
    EXPECT_EQ(h.SampleRate, 16000u);
    std::remove(path.c_str());

    // Refusals change nothing.
    struct Case {
        const char* what;
        int rate;
        std::function<void(SmallSet&)> change;
    };
    // Each case breaks one thing in an otherwise writable set: a rate that differs from the set's,
    // a header rate that contradicts the rate argument, a missing table or a negative count.
    const std::vector<Case> cases = {
        {"rate 44100", 44100, [](SmallSet&) {}},
        {"set at 48000 written as 16000", 16000, [](SmallSet& s) { s.set.Header.SampleRate = 48000; }},
        {"no counts", 16000, [](SmallSet& s) { s.set.AzimuthCounts = nullptr; }},
        {"no responses", 16000, [](SmallSet& s) { s.set.HRTFData = nullptr; }},
        {"no delays", 16000, [](SmallSet& s) { s.set.Delays = nullptr; }},
        {"no filters", 16000, [](SmallSet& s) { s.set.HRTFSphericalHarmonicData = nullptr; }},
        {"no spectra", 16000, [](SmallSet& s) { s.set.HRTFSphericalHarmonicMagnitudeData = nullptr; }},
        {"negative count", 16000, [](SmallSet& s) { s.counts[1] = -5; }},
    };
    for (const Case& c : cases) {
        SmallSet refused;
        c.change(refused);
        const HRTFDataSet before = refused.set;
        // Each refusal returns 1, leaves the record byte-identical and leaves no bytes at the
        // path, which was removed after the successful write.
        EXPECT_EQ(writeHRTFDataSet(path.c_str(), &refused.set, c.rate), 1) << c.what;
        EXPECT_TRUE(sameRecord(refused.set, before)) << c.what;
        EXPECT_TRUE(fileBytes(path).empty()) << c.what;
    }
}

TEST(HRTFDataSetFile, WriteFailuresAreReported) {
    SmallSet small;
    // Every failure, from opening the file to the final flush, is reported as 1.
    EXPECT_EQ(writeHRTFDataSet((::testing::TempDir() + "no/such/folder.hrtf").c_str(), &small.set, 16000), 1);
    EXPECT_EQ(writeHRTFDataSet(nullptr, &small.set, 16000), 1);
    EXPECT_EQ(writeHRTFDataSet(tempPath("x").c_str(), nullptr, 16000), 1);
    // A full device accepts buffered writes and fails when they are flushed.
    if (std::FILE* full = std::fopen("/dev/full", "wb")) {
        std::fclose(full);
        // Runs only where /dev/full can be opened.
        EXPECT_EQ(writeHRTFDataSet("/dev/full", &small.set, 16000), 1);
    }
}

TEST(HRTFDataSetFile, ReadFailures) {
    // File-level failures (no file, a null name, a short read) return 1, while content failures
    // return BAD_FILE. The single check at the end shows that none of these calls wrote into the
    // set.
    HRTFDataSet set = sentinelSet();
    EXPECT_EQ(readHRTFDataSet(tempPath("missing").c_str(), &set), 1);
    EXPECT_EQ(readHRTFDataSet(nullptr, &set), 1);

    // A rejected image is released again (the leak checker watches).
    const std::string path = tempPath("bad.hrtf");
    std::vector<unsigned char> image = makeImage(ImageShape{});
    headerOf(image).Version = 3;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), long(image.size()));
    EXPECT_EQ(readHRTFDataSet(path.c_str(), &set), BAD_FILE);
    std::remove(path.c_str());

    // Kernel attribute files report a size of a page but hold a few bytes:
    // a short read is an error, not an image with an undefined tail.
    const char* shortFile = "/sys/devices/system/cpu/online";
    // Runs only where this kernel file exists.
    if (std::FILE* probe = std::fopen(shortFile, "rb")) {
        std::fclose(probe);
        EXPECT_EQ(readHRTFDataSet(shortFile, &set), 1);
    }
    EXPECT_TRUE(sameRecord(set, sentinelSet()));
}
