#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "driver_gate.h"
#include "driver_image.h"
#include "driver_image_writer.h"
#include "headless.h"
#include "sound.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes GoodDriverFile() {
    return DriverImageFile(BuildDriverImage(), DriverImageMask);
}

uint16_t BlockWord(uint32_t at) {
    return static_cast<uint16_t>(DriverBlock[at] | DriverBlock[at + 1] << 8);
}

// Runs in a scratch directory with a recording fake registered as the
// driver: the calls that pass the gate are recorded, and entry 2 answers as
// the test says.
class SoundHost : public ::testing::Test {
  protected:
    void SetUp() override {
        SoundDriverEntries fake;
        fake.entry = [this](int k, DriverCall& call, uint16_t* /*volumeWord*/) {
            calls.push_back(k);
            if (k == 2) {
                nameSeen.assign(call.name, strnlen(call.name, 256) + 1);
                nameAddress = call.name;
                call.failed = entry2Fails;
                call.errorCode = entry2Code;
            }
        };
        fake.blockReleased = [this] {
            calls.push_back(-1);
            blockHeldAtRelease = DriverLoaded && DriverBlock != nullptr;
        };
        RegisterSoundDriver(fake);
        Write("tarnwick.001", GoodDriverFile());
    }
    void TearDown() override { RegisterSoundDriver({}); }
    static void Write(const char* name, const Bytes& bytes) {
        ScratchDirectory::Write(name, bytes);
    }
    // A file whose table is all zero and whose image is `image`.
    static Bytes WithZeroTable(Bytes image) {
        image.insert(image.begin(), 14, 0);
        return image;
    }

    std::vector<int> calls; // entry numbers that passed the gate; -1: block released
    std::string nameSeen;
    const char* nameAddress = nullptr;
    bool entry2Fails = false;
    uint16_t entry2Code = 0;
    bool blockHeldAtRelease = false;
    ScratchDirectory scratch_;
};

TEST_F(SoundHost, UnscramblesEachWordWithItsCountdownAndTheMask) {
    // Scrambled zero words come out as (W - i) ^ mask, which shows the
    // counter word by word; 0x0080 rotated right by 7 is 1.
    struct Case {
        const char* what;
        Bytes image;
        uint16_t length;
        std::vector<std::pair<uint32_t, uint16_t>> words; // byte offset, plain word
        int lastByte;                                     // -1: none to check
    } cases[] = {
        {"4 bytes", Bytes(4, 0), 4, {{0, 2 ^ DriverImageMask}, {2, 1 ^ DriverImageMask}}, -1},
        {"rotation", {0x80, 0x00}, 2, {{0, 0x0001 ^ 1 ^ DriverImageMask}}, -1},
        {"odd length",
         {0, 0, 0, 0, 0xAB},
         5,
         {{0, 2 ^ DriverImageMask}, {2, 1 ^ DriverImageMask}},
         0xAB},
        {"past 40000",
         Bytes(40100, 0),
         40000,
         {{0, 20000 ^ DriverImageMask}, {39998, 1 ^ DriverImageMask}},
         -1},
        {"one byte", {0x5C}, 1, {}, 0x5C},
        {"empty", {}, 0, {}, -1},
    };
    for (const Case& c : cases) {
        Write("image", WithZeroTable(c.image));
        HeadlessResult r = RunHeadless([&] {
            LoadSoundDriver("image");
            EXPECT_TRUE(DriverLoaded) << c.what;
            EXPECT_EQ(DriverImageLength, c.length) << c.what;
            for (auto [at, plain] : c.words)
                EXPECT_EQ(BlockWord(at), plain) << c.what << " @" << at;
            if (c.lastByte >= 0) {
                EXPECT_EQ(DriverBlock[c.length - 1], c.lastByte) << c.what;
            }
        });
        EXPECT_EQ(r.exitCode, 0) << c.what << r.message;
    }
}

TEST_F(SoundHost, LoadsTheToolsImageBackToItsPlainForm) {
    const DriverImage plain = BuildDriverImage();
    RunHeadless([&] {
        LoadSoundDriver("tarnwick.001");
        ASSERT_TRUE(DriverLoaded);
        ASSERT_EQ(DriverImageLength, plain.image.size());
        EXPECT_TRUE(std::equal(plain.image.begin(), plain.image.end(), DriverBlock));
        EXPECT_TRUE(std::equal(std::begin(plain.entries), std::end(plain.entries), DriverEntries));
        EXPECT_EQ(BlockWord(DriverEntries[6] + 10), 63);
    });
}

TEST_F(SoundHost, EntryOffsetsCountFromTheImagesFirstByte) {
    // Entry 0's record at image byte 0, that is file byte 14.
    DriverImage driver = BuildDriverImage();
    driverimage::WriteEntryRecord(driver.image.data(), 0, driver.entries[6]);
    driver.entries[0] = 0;
    Write("tarnwick.001", DriverImageFile(driver, DriverImageMask));
    RunHeadless([] {
        LoadSoundDriver("tarnwick.001");
        SelectSoundDevice();
    });
    EXPECT_EQ(calls, std::vector<int>{0});
}

TEST_F(SoundHost, FailuresEndTheProgramWithTheirNumbers) {
    struct Case {
        const char* what;
        Bytes file;
        int code;
    } cases[] = {
        {"table cut short", {1, 0, 2, 0, 3}, 100},
        {"no table at all", {}, 100},
        {"missing file", {}, 2},
    };
    for (const Case& c : cases) {
        std::remove("driver");
        if (c.code != 2) Write("driver", c.file);
        int filesOpenable = 0;
        HeadlessResult r = RunHeadless([&] {
            try {
                LoadSoundDriver("driver");
            } catch (const ProgramEnded& end) {
                EXPECT_FALSE(DriverLoaded) << c.what;
                // The error came after the close: every handle is free again.
                for (int i = 0; i < 15; ++i) filesOpenable += OpenFile("tarnwick.001") != NoFile;
                throw;
            }
        });
        EXPECT_EQ(r.exitCode, c.code) << c.what;
        EXPECT_EQ(r.message.rfind("Runtime error " + std::to_string(1000 + c.code).substr(1), 0),
                  0u)
            << r.message;
        EXPECT_EQ(filesOpenable, 15) << c.what;
    }
}

TEST_F(SoundHost, SecondLoadOpensNothingAndKeepsTheBlock) {
    HeadlessResult r = RunHeadless([] {
        LoadSoundDriver("tarnwick.001");
        uint8_t* block = DriverBlock;
        std::remove("tarnwick.001"); // a fresh load would now fail with 2
        LoadSoundDriver("tarnwick.001");
        EXPECT_EQ(DriverBlock, block);
        EXPECT_TRUE(DriverLoaded);
    });
    EXPECT_EQ(r.exitCode, 0) << r.message;
}

TEST_F(SoundHost, GatesCallTheirEntriesOnlyInTheRightState) {
    RunHeadless([this] {
        // Unloaded: nothing is called, and the module error is cleared.
        ModuleError = 7;
        SelectSoundDevice();
        InitSoundDevice();
        LoadMusicModule("tarnwick.002");
        EXPECT_EQ(ModuleError, 0);
        StartMusic();
        StopMusic();
        CloseSoundDevice();
        SetMusicVolume(5);
        EXPECT_TRUE(calls.empty());

        LoadSoundDriver("tarnwick.001");
        SelectSoundDevice();
        InitSoundDevice();
        LoadMusicModule("tarnwick.002");
        StartMusic();
        StopMusic();
        CloseSoundDevice();
        EXPECT_EQ(calls, (std::vector<int>{0, 1, 2, 3, 4, 5}));

        // Entry 2 fails with 2: the playback gates close, the rest still act.
        calls.clear();
        entry2Fails = true;
        entry2Code = 2;
        LoadMusicModule("tarnwick.002");
        EXPECT_EQ(ModuleError, 2);
        StartMusic();
        StopMusic();
        CloseSoundDevice();
        SelectSoundDevice();
        InitSoundDevice();
        SetMusicVolume(17);
        EXPECT_EQ(BlockWord(DriverEntries[6] + 10), 17);
        EXPECT_EQ(calls, (std::vector<int>{2, 0, 1}));

        // Success, even with a code left where the error would be, opens them again.
        calls.clear();
        entry2Fails = false;
        entry2Code = 9;
        LoadMusicModule("tarnwick.002");
        EXPECT_EQ(ModuleError, 0);
        StartMusic();
        StopMusic();
        CloseSoundDevice();
        EXPECT_EQ(calls, (std::vector<int>{2, 3, 4, 5}));

        // Unloaded again: the block is released while still held, then every
        // gate is closed.
        calls.clear();
        UnloadSoundDriver();
        EXPECT_TRUE(blockHeldAtRelease);
        EXPECT_FALSE(DriverLoaded);
        EXPECT_EQ(DriverBlock, nullptr);
        SelectSoundDevice();
        InitSoundDevice();
        LoadMusicModule("tarnwick.002");
        StartMusic();
        StopMusic();
        CloseSoundDevice();
        SetMusicVolume(1); // the block is gone: a write would land in freed memory
        EXPECT_EQ(calls, std::vector<int>{-1});
        EXPECT_EQ(ModuleError, 0);
    });
}

TEST_F(SoundHost, ModuleNameReachesTheDriverNulTerminated) {
    RunHeadless([this] {
        LoadSoundDriver("tarnwick.001");
        LoadMusicModule("tarnwick.002");
        EXPECT_EQ(nameSeen, std::string("tarnwick.002\0", 13));
        EXPECT_EQ(nameAddress, ModuleFileName);

        const std::string longest(254, 'n');
        LoadMusicModule(longest.c_str());
        EXPECT_EQ(nameSeen, longest + '\0');

        // No room for the NUL: refused without a call.
        calls.clear();
        const std::string tooLong(300, 'n');
        LoadMusicModule(tooLong.c_str());
        EXPECT_TRUE(calls.empty());
        EXPECT_EQ(ModuleError, 3);
    });
}

TEST_F(SoundHost, VolumeIsStoredWholeOnlyInADataBlockThatChecksOut) {
    RunHeadless([] {
        LoadSoundDriver("tarnwick.001");
        SetMusicVolume(300);
        EXPECT_EQ(BlockWord(DriverEntries[6] + 10), 300);

        // Entry 6 moved where no data block is: an odd offset, a place
        // without the signature, a block that runs past the image, one past
        // the block: nothing is written anywhere.
        const uint16_t good = DriverEntries[6];
        std::memcpy(DriverBlock + 0x201, driverimage::DataSignature, 6);
        std::memcpy(DriverBlock + DriverImageLength - 14, driverimage::DataSignature, 6);
        const Bytes before(DriverBlock, DriverBlock + DriverBlockSize);
        for (uint16_t offset :
             {uint16_t{0x201}, uint16_t{0x202}, static_cast<uint16_t>(DriverImageLength - 14),
              uint16_t{39990}, uint16_t{0xFFFF}}) {
            DriverEntries[6] = offset;
            SetMusicVolume(0x4242);
        }
        EXPECT_TRUE(std::equal(before.begin(), before.end(), DriverBlock));
        DriverEntries[6] = good;
        SetMusicVolume(7);
        EXPECT_EQ(BlockWord(good + 10), 7);
    });
}

TEST_F(SoundHost, ImagesThatDoNotCheckOutCallNothing) {
    std::mt19937 random(7);
    Bytes noise(700);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
    const Bytes good = GoodDriverFile();
    Bytes outOfRange = good;
    const uint16_t offsets[6] = {0xFFFF, 40000, 39995, 1020, 1, 0x21};
    for (int k = 0; k < 6; ++k) {
        outOfRange[2 * k] = static_cast<uint8_t>(offsets[k]);
        outOfRange[2 * k + 1] = static_cast<uint8_t>(offsets[k] >> 8);
    }
    Bytes shifted = good; // entry k points at the record of entry k + 1
    std::rotate(shifted.begin(), shifted.begin() + 2, shifted.begin() + 12);
    // Crafted images whose records check out but whose data block does not:
    // the fade must not write into the records of entries 4 and 5.
    const auto crafted = [](uint16_t dataBlock, bool signature) {
        DriverImage driver = BuildDriverImage();
        uint8_t* block = driver.image.data() + dataBlock;
        if (signature)
            std::memcpy(block, driverimage::DataSignature, sizeof driverimage::DataSignature);
        else
            block[1] ^= 0x20;
        for (int k = 0; k < 6; ++k)
            driverimage::WriteEntryRecord(driver.image.data() + driver.entries[k], k, dataBlock);
        driver.entries[6] = dataBlock;
        return DriverImageFile(driver, DriverImageMask);
    };
    // Its signature fills the gap before entry 4's record, and its volume
    // word is bytes 4 and 5 of that record.
    const uint16_t intoRecord4 = BuildDriverImage().entries[4] - 6;
    DriverImage otherBlock = BuildDriverImage(); // entry 6 names another block than the records
    std::memcpy(otherBlock.image.data() + 0x200, driverimage::DataSignature, 6);
    otherBlock.entries[6] = 0x200;
    struct Case {
        const char* what;
        Bytes file;
    } cases[] = {
        {"random bytes", noise},
        {"wrong mask", DriverImageFile(BuildDriverImage(), DriverImageMask ^ 0x0100)},
        {"offsets out of range", outOfRange},
        {"records of other entries", shifted},
        {"one image byte", Bytes(15, 0)},
        {"table only", Bytes(good.begin(), good.begin() + 14)},
        {"data block over entry 4's record", crafted(intoRecord4, true)},
        {"data block in the record area", crafted(BuildDriverImage().entries[2], false)},
        {"data block without its signature", crafted(0x100, false)},
        {"records naming another data block", DriverImageFile(otherBlock, DriverImageMask)},
    };
    for (const Case& c : cases) {
        Write("tarnwick.001", c.file);
        calls.clear();
        HeadlessResult r = RunHeadless([&] {
            LoadSoundDriver("tarnwick.001");
            SelectSoundDevice();
            InitSoundDevice();
            LoadMusicModule("tarnwick.002");
            EXPECT_EQ(ModuleError, DriverErrorNoEntry) << c.what;
            StartMusic();
            // The fade writes no byte of an entry's record.
            const auto records = [] {
                Bytes bytes;
                for (int k = 0; k < 6; ++k)
                    for (uint32_t i = DriverEntries[k];
                         i < DriverEntries[k] + 10u && i < DriverImageLength; ++i)
                        bytes.push_back(DriverBlock[i]);
                return bytes;
            };
            const Bytes before = records();
            for (int v = 63; v >= 0; --v) SetMusicVolume(static_cast<uint16_t>(v));
            EXPECT_EQ(records(), before) << c.what;
            StopMusic();
            CloseSoundDevice();
            UnloadSoundDriver();
        });
        EXPECT_EQ(r.exitCode, 0) << c.what << r.message;
        // Record 0x21 is a byte into entry 0's record: no entry passes.
        EXPECT_EQ(calls, std::vector<int>{-1}) << c.what;
    }
}

} // namespace
