// Firmware images (names, Intel HEX, which image is chosen), the hub programmed in its boot
// loader, and the firmware check of radio devices.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <unistd.h>

#include "HubTest.h"
#include "KBSFirmware.h"

namespace {

using Frame = SimHub::Frame;

// One Intel HEX record with its checksum.
std::string Record(uint8_t type, uint16_t address, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> bytes{static_cast<uint8_t>(data.size()), static_cast<uint8_t>(address >> 8),
                               static_cast<uint8_t>(address), type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    uint8_t sum = 0;
    for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
    bytes.push_back(static_cast<uint8_t>(-sum));
    std::string text = ":";
    char digits[3];
    for (uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", b);
        text += digits;
    }
    return text + "\r\n";
}

// `count` data bytes (value = index) in records of 16, then the end-of-file record.
std::string HexImage(size_t count, const std::string& before = {})
{
    std::string text = before;
    for (size_t at = 0; at < count; at += 16) {
        std::vector<uint8_t> data;
        for (size_t i = at; i < std::min(count, at + 16); ++i) data.push_back(static_cast<uint8_t>(i));
        text += Record(0, static_cast<uint16_t>(at), data);
    }
    return text + Record(1, 0, {});
}

class FirmwareFolder {
public:
    FirmwareFolder()
        : path(std::filesystem::path(testing::TempDir()) /
               ("hubfirmware-" + std::to_string(getpid()) + "-" + std::to_string(++s_count)))
    {
        std::filesystem::create_directories(path);
    }
    ~FirmwareFolder() { std::filesystem::remove_all(path); }
    void Write(const std::string& name, const std::string& text) const { std::ofstream(path / name) << text; }
    std::string Path() const { return path.string(); }

    const std::filesystem::path path;

private:
    static inline int s_count = 0;
};

TEST(HubFirmwareImage, HexRecordsBecomeBlocksOf64PaddedWithFF)
{
    auto blocks = KBSParseHexImage(HexImage(100));
    ASSERT_TRUE(blocks);
    ASSERT_EQ(blocks->size(), 2u);
    for (size_t i = 0; i < 64; ++i) EXPECT_EQ((*blocks)[0][i], i);
    for (size_t i = 0; i < 36; ++i) EXPECT_EQ((*blocks)[1][i], 64 + i);
    for (size_t i = 36; i < 64; ++i) EXPECT_EQ((*blocks)[1][i], 0xFF);

    // An extended-address record changes nothing; an empty record ends the data.
    blocks = KBSParseHexImage(Record(4, 0, {0x00, 0x01}) + HexImage(64));
    ASSERT_TRUE(blocks);
    EXPECT_EQ(blocks->size(), 1u);
    blocks = KBSParseHexImage(Record(0, 0, {1, 2}) + Record(0, 0, {}) + Record(0, 2, {3, 4}));
    ASSERT_TRUE(blocks);
    ASSERT_EQ(blocks->size(), 1u);
    EXPECT_EQ((*blocks)[0][1], 2);
    EXPECT_EQ((*blocks)[0][2], 0xFF);
}

TEST(HubFirmwareImage, ADamagedRecordMakesTheImageUnavailable)
{
    std::string badSum = HexImage(32);
    badSum[badSum.find('\r') - 1] ^= 1; // the first record's checksum
    std::string badDigit = HexImage(32);
    badDigit[12] = 'G';
    const std::string truncated = ":10000000000102";
    const std::string badSkipped = ":02000004000" "0FB\r\n" + HexImage(16); // a wrong sum on a record not used
    for (const std::string& text : {badSum, badDigit, truncated, badSkipped})
        EXPECT_FALSE(KBSParseHexImage(text)) << text.substr(0, 40);

    FirmwareFolder folder;
    folder.Write("02_0001_00_01010000_00000000_0.dat", badSum);
    KDKPtr<KBSFirmware> image;
    image.Attach(new KBSFirmware(0));
    EXPECT_FALSE(image->FindImage(folder.Path(), 0x01020001, 0x01000000));
    EXPECT_FALSE(image->available);
    EXPECT_TRUE(image->blocks.empty());
}

TEST(HubFirmwareImage, NamesParseOnlyInTheirExactForm)
{
    const auto name = KBSParseFirmwareName("02_0001_03_01020005_CAFE0001_F.dat");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->productClass, 2);
    EXPECT_EQ(name->product, 1);
    EXPECT_EQ(name->component, 3);
    EXPECT_EQ(name->version, 0x01020005u);
    EXPECT_EQ(name->checkValue, 0xCAFE0001u);
    EXPECT_TRUE(name->forced);
    EXPECT_FALSE(KBSParseFirmwareName("02_0001_03_01020005_cafe0001_0.DAT")->forced);
    for (const char* bad : {"02_0001_03_01020005_CAFE0001_F.hex", "2_0001_03_01020005_CAFE0001_F.dat",
                            "02_0001_03_01020005_CAFE0001_F.dat.bak", "02-0001-03-01020005-CAFE0001-F.dat",
                            "02_0001_03_0102000X_CAFE0001_F.dat", "02_0001_03_01020005_CAFE0001_.dat", ""})
        EXPECT_FALSE(KBSParseFirmwareName(bad)) << bad;
}

TEST(HubFirmwareImage, ANewerImageIsChosenAndAForcedOneWheneverItDiffers)
{
    struct Case {
        std::vector<std::string> files;
        uint32_t current;
        bool available;
        uint32_t version;
    } cases[] = {
        // Own version and a higher minor: the higher one; once running, neither.
        {{"02_0001_00_01000000_00000001_0.dat", "02_0001_00_01010000_00000002_0.dat"}, 0x01000000, true, 0x01010000},
        {{"02_0001_00_01000000_00000001_0.dat", "02_0001_00_01010000_00000002_0.dat"}, 0x01010000, false, 0},
        // Forced: an older version is taken, the same is not, and it keeps newer ones out.
        {{"02_0001_00_00090000_00000001_F.dat"}, 0x01000000, true, 0x00090000},
        {{"02_0001_00_01000000_00000001_F.dat", "02_0001_00_05000000_00000002_0.dat"}, 0x01000000, false, 0},
        // Another product, class or component is not looked at.
        {{"02_0002_00_05000000_00000001_0.dat", "03_0001_00_05000000_00000001_0.dat",
          "02_0001_01_05000000_00000001_0.dat"},
         0,
         false,
         0},
    };
    for (const Case& c : cases) {
        FirmwareFolder folder;
        for (const std::string& file : c.files) folder.Write(file, HexImage(10));
        KDKPtr<KBSFirmware> image;
        image.Attach(new KBSFirmware(0));
        EXPECT_EQ(image->FindImage(folder.Path(), 0x01020001, c.current), c.available) << c.files[0];
        if (c.available) {
            EXPECT_EQ(image->version, c.version);
            EXPECT_EQ(image->blocks.size(), 1u);
        }
    }
}

// Collects the hub's own firmware events of the set-up.
class SetupEvents final : public KBSHubProtocolSetupCallback {
public:
    void OnSetupEvent(const void* block) override
    {
        codes.push_back(KBSBlockWord(block, 0));
        values.push_back(KBSBlockWord(block, 4) >= 28 ? KBSBlockWord(block, 24) : 0);
    }
    std::vector<uint32_t> codes;
    std::vector<uint32_t> values;
};

class HubFirmwareTest : public HubTest {
protected:
    bool SetUpWith(KBSHubProtocolSetupCallback* callback)
    {
        protocol->SetFirmwareFolder(folder.Path());
        int32_t productId = 0, deviceId = 0;
        return protocol->Setup(link.Get(), &productId, &deviceId, nullptr, callback);
    }
    FirmwareFolder folder;
};

TEST_F(HubFirmwareTest, AHubInItsBootLoaderIsProgrammedBlockByBlock)
{
    // A class-wide image for the hub (class 1), 130 bytes: three blocks.
    folder.Write("01_0000_00_01030004_A1B2C3D4_0.dat", HexImage(130));
    SimHub::Config config;
    config.bootLoader = true;
    Plug(config);
    SetupEvents events;
    EXPECT_FALSE(SetUpWith(&events)) << "the hub restarts and is attached again";

    std::vector<Frame> loader;
    for (const Frame& f : hub->Received())
        if (f.group == 0x81 && f.id != 0xC1) loader.push_back(f);
    ASSERT_EQ(loader.size(), 6u);
    EXPECT_EQ(loader[0].id, 0x82);
    EXPECT_EQ(loader[0].payload, (std::vector<uint8_t>{0, 0}));
    for (uint8_t i = 0; i < 3; ++i) {
        EXPECT_EQ(loader[1 + i].id, 0xC3);
        ASSERT_EQ(loader[1 + i].payload.size(), 66u);
        EXPECT_EQ(loader[1 + i].payload[0], i);
        EXPECT_EQ(loader[1 + i].payload[1], 0);
        EXPECT_EQ(loader[1 + i].payload[2], static_cast<uint8_t>(64 * i));
        EXPECT_EQ(loader[1 + i].destination, 0);
    }
    // Block 2 holds bytes 128 and 129, then 0xFF.
    EXPECT_EQ(loader[3].payload[3], 129);
    EXPECT_EQ(loader[3].payload[4], 0xFF);
    EXPECT_EQ(loader[4].id, 0xC4);
    EXPECT_EQ(loader[4].payload, (std::vector<uint8_t>{0xD4, 0xC3, 0xB2, 0xA1, 1, 3, 4, 0}));
    EXPECT_EQ(loader[5].id, 0x25);
    EXPECT_EQ(events.codes, (std::vector<uint32_t>{KBS_HUB_UPGRADE_STARTING, KBS_HUB_UPGRADE_BEGUN,
                                                   KBS_HUB_UPGRADE_PROGRESS, KBS_HUB_UPGRADE_PROGRESS,
                                                   KBS_HUB_UPGRADE_PROGRESS, KBS_HUB_UPGRADE_ENDED}));
    EXPECT_EQ(events.values, (std::vector<uint32_t>{0, 0, 0, 33, 66, 100}));
}

TEST_F(HubFirmwareTest, AHubThatRefusesTheCheckValueIsTriedSixTimesThenGivenUp)
{
    folder.Write("01_0002_00_01030004_A1B2C3D4_0.dat", HexImage(10));
    SimHub::Config config;
    config.bootLoader = true;
    config.refuseCheck = true;
    Plug(config);
    SetupEvents events;
    EXPECT_FALSE(SetUpWith(&events));
    EXPECT_EQ(hub->CountFrames([](const Frame& f) { return f.group == 0x81 && f.id == 0xC4; }), 6u);
    EXPECT_EQ(hub->CountFrames([](const Frame& f) { return f.group == 0x81 && f.id == 0x25; }), 0u);
    EXPECT_EQ(CountLog(u"Failed Firmware Upgrade"), 6u);
    EXPECT_EQ(CountLog(u"Firmware update failed for ProductID:1010002, FirmwareUpgradeCount:6"), 1u);
    ASSERT_FALSE(events.codes.empty());
    EXPECT_EQ(events.codes.back(), KBS_HUB_UPGRADE_FAILED);
    EXPECT_EQ(std::count(events.codes.begin(), events.codes.end(), KBS_HUB_UPGRADE_ENDED), 6);
}

TEST_F(HubFirmwareTest, ARunningHubWithANewerImageIsSentToItsBootLoader)
{
    folder.Write("01_0002_00_01030004_A1B2C3D4_0.dat", HexImage(10));
    Plug(); // runs 1.2.3
    SetupEvents events;
    EXPECT_FALSE(SetUpWith(&events));
    EXPECT_EQ(hub->CountFrames([](const Frame& f) { return f.group == 0x80 && f.id == 0x28; }), 1u);
    EXPECT_EQ(hub->CountFrames([](const Frame& f) { return f.group == 0x80 && f.id == 0x81; }), 0u);
    EXPECT_EQ(events.codes, std::vector<uint32_t>{KBS_HUB_UPGRADE_STARTING});
}

class RadioFirmwareTest : public HubFirmwareTest {
protected:
    void SetUp() override
    {
        HubFirmwareTest::SetUp();
        // Second pens (class 2, product 1): version 1.1.0.
        folder.Write("02_0001_00_01010000_0BADF00D_0.dat", HexImage(100));
        Plug();
        ASSERT_TRUE(SetUpWith(nullptr));
    }
    // Reads events until `done` holds or 10 s pass; the codes read, in order.
    std::vector<uint32_t> ReadWhile(const std::function<bool()>& done)
    {
        std::vector<uint32_t> codes;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            void* block = nullptr;
            const uint32_t code = protocol->ReadEvent(&block);
            if (code != 0) codes.push_back(code);
            if (block != nullptr) protocol->FreeEvent(block);
        }
        return codes;
    }
};

TEST_F(RadioFirmwareTest, ADeviceThatCannotBeProgrammedOverTheRadioNeedsAWiredUpgradeFiveSecondsLater)
{
    SimHub::Radio pen;
    pen.build = 0x0003; // 1.0.3, bit 15 clear
    const uint16_t address = BindRadio(hub->AddRadio(pen));
    ASSERT_NE(address, 0);
    ReadWhile([&] { return CountLog(u"Device Needs wired upgrade") > 0; });
    const auto device = protocol->FindDevice({0x01020001, 0x777});
    ASSERT_EQ(device->State(), KBS_STATE_WIRED_UPGRADE);
    void* block = nullptr;
    clock.now += 4000;
    protocol->SetDevicePoll(address);
    EXPECT_EQ(protocol->RunDeviceActions(&block), 0u);
    clock.now += 1001;
    protocol->SetDevicePoll(address);
    ASSERT_EQ(protocol->RunDeviceActions(&block), KBS_HUB_WIRED_UPGRADE);
    EXPECT_EQ(KBSBlockWord(block, 8), address);
    EXPECT_EQ(KBSBlockWord(block, 16), 0x01020001u);
    EXPECT_EQ(KBSBlockWord(block, 20), 0x777u);
    protocol->FreeEvent(block);
    EXPECT_EQ(CountLog(u"PASSED FIRMWARE UPGRADES"), 0u);
}

TEST_F(RadioFirmwareTest, ADeviceProgrammableWhileRunningGetsTheImageThenIsUnbound)
{
    SimHub::Radio pen;
    pen.build = 0xC000; // bits 15 and 14: over the radio, while running
    const uint16_t address = BindRadio(hub->AddRadio(pen));
    ASSERT_NE(address, 0);
    const std::vector<uint32_t> codes = ReadWhile([&] {
        return hub->CountFrames([&](const Frame& f) { return f.group == 1 && f.id == 0x4E; }) > 0;
    });
    std::vector<uint32_t> upgrade;
    for (uint32_t code : codes)
        if ((code & 0xFFFF0000u) == 0x50000) upgrade.push_back(code);
    ASSERT_FALSE(upgrade.empty());
    EXPECT_EQ(upgrade.front(), KBS_HUB_UPGRADE_BEGUN);
    EXPECT_EQ(upgrade.back(), KBS_HUB_UPGRADE_ENDED);
    std::vector<Frame> sent;
    for (const Frame& f : hub->Received())
        if (f.group == 5 && f.destination == address) sent.push_back(f);
    ASSERT_EQ(sent.size(), 5u); // start, two blocks, check, restart
    EXPECT_EQ(sent[0].id, 0x82);
    EXPECT_EQ(sent[1].id, 0xC3);
    EXPECT_EQ(sent[2].id, 0xC3);
    EXPECT_EQ(sent[2].payload[0], 1);
    EXPECT_EQ(sent[2].payload[2 + 36], 0xFF);
    EXPECT_EQ(sent[3].id, 0xC4);
    EXPECT_EQ(sent[3].payload, (std::vector<uint8_t>{0x0D, 0xF0, 0xAD, 0x0B, 1, 1, 0, 0}));
    EXPECT_EQ(sent[4].id, 0x45);
    EXPECT_EQ(CountLog(u"Upgrading Firmware In RunMode"), 1u);
    EXPECT_FALSE(protocol->FindDevice({0x01020001, 0x777})->Upgrading());
}

TEST_F(RadioFirmwareTest, AComponentCountBeyondTheStatusReportReadsOnlyTheEntriesThere)
{
    SimHub::Radio pen;
    pen.productId = 0x01020002; // no image for it
    pen.information = 0x1F;     // "15 components", one entry in the report
    const size_t before = CountLog(u"Firmware for");
    BindRadio(hub->AddRadio(pen));
    ReadWhile([&] { return CountLog(u"PASSED FIRMWARE UPGRADES") > 0; });
    EXPECT_EQ(CountLog(u"PASSED FIRMWARE UPGRADES"), 1u);
    EXPECT_EQ(CountLog(u"Firmware for") - before, 1u);
}

TEST_F(RadioFirmwareTest, ADeviceThatCannotBeProgrammedWhileRunningIsSentToItsBootLoader)
{
    SimHub::Radio pen;
    pen.build = 0x8000; // over the radio, but not while running
    const size_t index = hub->AddRadio(pen);
    const uint16_t address = BindRadio(index);
    ASSERT_NE(address, 0);
    ReadWhile([&] { return hub->CountFrames([](const Frame& f) { return f.group == 1 && f.id == 0x45; }) > 0; });
    EXPECT_EQ(CountLog(u"Upgrading Firmware by switching to Bootloader"), 1u);
    EXPECT_EQ(hub->CountFrames([](const Frame& f) { return f.group == 5; }), 0u);
    EXPECT_TRUE(hub->GetRadio(index).bootLoader) << "the radio restarted in its boot loader";
}

TEST_F(RadioFirmwareTest, ADeviceInItsBootLoaderIsProgrammedAndGetsItsSequenceCheckBack)
{
    SimHub::Radio pen;
    pen.bootLoader = true;
    const uint16_t address = BindRadio(hub->AddRadio(pen));
    ASSERT_NE(address, 0);
    ReadWhile([&] { return hub->CountFrames([](const Frame& f) { return f.group == 1 && f.id == 0x4E; }) > 0; });
    EXPECT_EQ(CountLog(u"Upgrading Firmware in Bootloader Mode"), 1u);
    EXPECT_EQ(hub->CountFrames([&](const Frame& f) { return f.group == 5 && f.destination == address; }), 5u);
    const auto device = protocol->FindDevice({0x01020001, 0x777});
    EXPECT_EQ(device->Options() & (KBS_OPTION_DROP_REPEATED_MESSAGE | KBS_OPTION_DROP_REPEATED_SEQUENCE),
              KBS_OPTION_DROP_REPEATED_SEQUENCE);
    EXPECT_EQ(device->State(), KBS_STATE_UNBINDING);
}

} // namespace
