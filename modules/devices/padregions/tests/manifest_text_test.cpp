// The texts of a manifest read alone: hexadecimal values, points, and handler names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "KCSControlPanelParser.h"

TEST(PanelManifestText, HexadecimalValuesAreReadFromTheirFirst31Characters)
{
    const struct {
        std::u16string text;
        uint32_t value;
    } cases[] = {
        {u"1A", 26},
        {u"0x1A", 26},
        {u"0X1a", 26},
        {u"zz", 0},
        {u"", 0},
        {u"0x", 0},
        {u"12zz34", 0x12},
        {u" 10", 0x10},
        // Longer than the 32-byte buffer the value was once copied into.
        {u"0x" + std::u16string(40, u'F'), 0xFFFFFFFF},
        {u"0x" + std::u16string(29, u'0') + u"ABCDEF", 0},
        {u"0x" + std::u16string(21, u'0') + u"12345678" + u"9", 0x12345678},
        {std::u16string(100, u'1'), 0xFFFFFFFF},
    };
    for (const auto& c : cases) EXPECT_EQ(KCSParseHexText(c.text), c.value) << std::string(c.text.begin(), c.text.end());
}

TEST(PanelManifestText, PointsAreTwoNumbersSeparatedByAComma)
{
    float x = -1, y = -1;
    EXPECT_TRUE(KCSParsePoint(u"1.5,-2", x, y));
    EXPECT_FLOAT_EQ(x, 1.5f);
    EXPECT_FLOAT_EQ(y, -2.0f);
    EXPECT_FALSE(KCSParsePoint(u"3", x, y));
    EXPECT_FALSE(KCSParsePoint(u"a,b", x, y));
    EXPECT_FLOAT_EQ(x, 1.5f) << "a point that does not read changes nothing";
}

TEST(PanelManifestText, AHandlerIsAPlainFileNameInsideThePackageFolder)
{
    for (const char16_t* name : {u"", u".", u"..", u"../x.so", u"/usr/lib/x.so", u"sub/x.so", u"a\\b.so"})
        EXPECT_FALSE(KCSIsPlainFileName(name)) << std::string(name, name + std::char_traits<char16_t>::length(name));
    EXPECT_TRUE(KCSIsPlainFileName(u"handler.so"));
    EXPECT_TRUE(KCSIsPlainFileName(u"..handler.so"));

    namespace fs = std::filesystem;
    const fs::path root = fs::path(::testing::TempDir()) / ("handler_names_" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "padregions");
    std::ofstream(root / "padregions" / "inside.so") << "x";
    std::ofstream(root / "outside.so") << "x";
    fs::create_symlink(root / "outside.so", root / "padregions" / "escape.so");
    fs::create_symlink(root / "padregions" / "inside.so", root / "padregions" / "alias.so");
    const std::string folder = (root / "padregions").string();
    const auto inside = KCSResolveHandlerPath(folder, u"inside.so");
    ASSERT_TRUE(inside);
    EXPECT_EQ(*inside, fs::canonical(root / "padregions" / "inside.so").string());
    EXPECT_TRUE(KCSResolveHandlerPath(folder, u"alias.so")) << "a link within the folder";
    EXPECT_FALSE(KCSResolveHandlerPath(folder, u"escape.so")) << "a link leaving the folder";
    EXPECT_FALSE(KCSResolveHandlerPath(folder, u"../outside.so"));
    EXPECT_FALSE(KCSResolveHandlerPath(folder, u"missing.so"));
    fs::remove_all(root);
}
