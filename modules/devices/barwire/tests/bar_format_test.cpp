// The capture bar's byte formats: pen bytes, points, the CRC, version bytes, the board angle and
// the two update files.
#include <gtest/gtest.h>

#include "KBSBarFormat.h"

namespace {

struct PenCase {
    uint32_t byte;
    int32_t pen;
    int32_t flags;
};

TEST(BarFormat, PenBytesReduceAndIndexTheTable)
{
    const PenCase cases[] = {
        {1, 1, 0},   {2, 4, 0},   {10, 9, 0},  {16, 0, 1},  {19, 0, 8},  {48, 0, 0}, // 48 reduces to 16
        {51, 0, 0},  {33, 1, 0},  {0, -1, -1}, {11, -1, -1}, {25, -1, -1}, {32, -1, -1},
        {20, -1, -1}, {52, -1, -1}, // a reduced 20 has no table entry
        {255, -1, -1}};
    for (const PenCase& c : cases) {
        const KBSPen pen = KBSPenFromByte(c.byte);
        EXPECT_EQ(pen.pen, c.pen) << c.byte;
        EXPECT_EQ(pen.flags, c.flags) << c.byte;
    }
}

TEST(BarFormat, PointsAreHundredthsAndLargeYIsNegative)
{
    struct Case {
        uint8_t bytes[4];
        float x, y;
    } const cases[] = {
        {{0x0F, 0xA0, 0x07, 0xD0}, 40.00f, 20.00f},
        {{0x00, 0x00, 0xFF, 0x9C}, 0.00f, -1.00f},
        {{0x00, 0x00, 0xFF, 0xFF}, 0.00f, -0.01f},
        {{0xFF, 0x9C, 0x7F, 0xBC}, 654.36f, 327.00f},
    };
    for (const Case& c : cases) {
        float x = 0, y = 0;
        KBSPointFromBytes(c.bytes, &x, &y);
        EXPECT_FLOAT_EQ(x, c.x);
        EXPECT_FLOAT_EQ(y, c.y);
    }
}

TEST(BarFormat, CrcVersionsButtonsAndAngle)
{
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(KBSCrc32(check, sizeof check), 0x0376E6E7u);
    EXPECT_EQ(KBSCrc32(check, 0), 0u);

    EXPECT_EQ(KBSPMVersion(20), (std::array<int32_t, 2>{1, 20}));
    EXPECT_EQ(KBSPMVersion(150), (std::array<int32_t, 2>{2, 51}));
    EXPECT_EQ(KBSPMVersion(250), (std::array<int32_t, 2>{3, 52}));

    EXPECT_EQ(KBSButtonCode(5), KBS_BUTTON_HOLD);
    EXPECT_EQ(KBSButtonCode(8), 7);
    EXPECT_EQ(KBSButtonCode(1), 0);

    EXPECT_DOUBLE_EQ(KBSBoardAngle(0, 0, 0, 100), 0.0);
    EXPECT_DOUBLE_EQ(KBSBoardAngle(0, 0, 100, 0), 270.0);
    EXPECT_EQ(KBSCheckByte(std::array<uint8_t, 3>{0x92, 0x05, 0x00}.data(), 3), 0x97);
}

TEST(BarFormat, ConfigurationBlocksReadOneByteALine)
{
    const auto block = KBSParseConfigurationBlock("0x1F first\n001F\n00AB\n0001\n0102\nFFFF\n0000\n0003 end\nxy\n0004\n");
    ASSERT_TRUE(block);
    EXPECT_EQ(*block, (std::vector<uint8_t>{0x1F, 0x1F, 0xAB, 0x01, 0x02, 0xFF, 0x00, 0x03}));
    // Fewer than 8 bytes cannot hold the device id, version and CRC.
    EXPECT_FALSE(KBSParseConfigurationBlock("0001\n0002\n0003\n"));
    EXPECT_FALSE(KBSParseConfigurationBlock("zz01\n0001\n0001\n0001\n0001\n0001\n0001\n0001\n"));
}

std::string FirmwareText(const std::string& header, const std::vector<std::pair<uint32_t, uint32_t>>& sections)
{
    std::string text = header.empty() ? "" : "{" + header + "}\r\n";
    char line[32];
    for (const auto& [count, address] : sections) {
        std::snprintf(line, sizeof line, "%X\r\n%X\r\n", count, address);
        text += line;
        for (uint32_t i = 0; i < count; ++i) {
            std::snprintf(line, sizeof line, "%X\r\n", i & 0x7F);
            text += line;
        }
    }
    return text;
}

TEST(BarFormat, FirmwareIsCutIntoPaddedBlocks)
{
    const auto image = KBSParseFirmware(FirmwareText("0102AA", {{3000, 0x4000}, {2000, 0x9000}}));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->header, (std::vector<uint8_t>{0x01, 0x02, 0xAA}));
    ASSERT_EQ(image->blocks.size(), 2u);
    EXPECT_EQ(image->blocks[0].address, 0x4000u);
    EXPECT_EQ(image->blocks[1].address, 0x5000u);
    const std::vector<uint8_t>& second = image->blocks[1].data;
    ASSERT_EQ(second.size(), 4096u);
    // 5000 bytes: the second block holds 904 of them, then padding from its 905th byte.
    EXPECT_EQ(second[903], static_cast<uint8_t>((1999) & 0x7F));
    EXPECT_EQ(second[904], 0xFF);
    EXPECT_EQ(second[4095], 0xFF);
}

TEST(BarFormat, MalformedFirmwareIsRefused)
{
    EXPECT_FALSE(KBSParseFirmware(FirmwareText("01", {{4, 0}})));               // header under 2 bytes
    EXPECT_FALSE(KBSParseFirmware("{0102}\r\n10\r\n0\r\n1\r\n2\r\n"));           // count past the file
    EXPECT_FALSE(KBSParseFirmware("{0102\r\n"));                                 // no closing brace
    EXPECT_FALSE(KBSParseFirmware("2\r\n0\r\n1\r\n1FF\r\n"));                    // not a byte
    EXPECT_FALSE(KBSParseFirmware("FFFFFFFF\r\n0\r\n"));                         // beyond any image
}

} // namespace
