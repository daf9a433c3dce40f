// The data-set functions as a C program sees them: its own declarations,
// resolved by their plain names against the library.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

extern "C" {
struct HRTFDataSet;
int ambisonicChannelCount(int ambisonicOrder);
int readHRTFDataSetMemory(void* buff, long buffSize, struct HRTFDataSet* set);
int readHRTFDataSet(const char* fileName, struct HRTFDataSet* set);
int writeHRTFDataSet(const char* fileName, struct HRTFDataSet* set, int sampleRate);
}

TEST(HRTFDataSetCLinkage, FunctionsAreFoundUnderTheirPlainNames) {
    EXPECT_EQ(ambisonicChannelCount(2), 9);
    // Opaque to a C caller that has no header: room for the record is enough.
    alignas(8) unsigned char record[256] = {};
    auto* set = reinterpret_cast<HRTFDataSet*>(record);
    std::vector<unsigned char> tooShort(16);
    EXPECT_EQ(readHRTFDataSetMemory(tooShort.data(), long(tooShort.size()), set), 100);
    const std::string missing = ::testing::TempDir() + "trx_c_linkage_missing.hrtf";
    std::remove(missing.c_str());
    EXPECT_EQ(readHRTFDataSet(missing.c_str(), set), 1);
    EXPECT_EQ(writeHRTFDataSet(missing.c_str(), set, 44100), 1);
}
