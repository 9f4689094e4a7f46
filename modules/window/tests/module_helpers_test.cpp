// The module helpers: rational approximation, product-name removal, colours and the
// capture-exclusion query.
#include "FramekitTest.h"
#include "KWSModuleHelpers.h"
#include "kos/KOSObjectFactory.h"

TEST(ModuleHelpers, DoubleToRational)
{
    const struct {
        double x;
        uint32_t numerator, denominator;
    } cases[] = {{1.5, 3, 2}, {0.25, 1, 4}, {2.0, 2, 1}, {1.0 / 3, 1, 3}, {3.14159265358979, 355, 113},
                 {70000.5, 1, 0}};
    for (const auto& c : cases) {
        uint32_t n = 99, d = 99;
        KDKDoubleToRational(c.x, &n, &d);
        EXPECT_EQ(n, c.numerator) << c.x;
        EXPECT_EQ(d, c.denominator) << c.x;
    }
}

TEST(ModuleHelpers, RemoveProductNameTidiesTheSeparators)
{
    KDKPtr<KOSString> product;
    ASSERT_TRUE(KDKObjectFactory->ExpandString(u"%PRODUCT%", &product));
    const std::u16string name = product->GetBuffer();
    ASSERT_FALSE(name.empty());
    const struct {
        std::u16string in, out;
    } cases[] = {
        {name + u" - Drawing", u"Drawing"},
        {name, u""},
        {u"Open " + name + u" Files", u"Open Files"},
        {u"No name here", u"No name here"},
        {name + u" " + name + u"-x", u"x"},
    };
    for (const auto& c : cases) {
        KDKPtr<KOSString> text;
        ASSERT_TRUE(KDKObjectFactory->CreateString(c.in.c_str(), &text));
        KDKRemoveProductName(KDKRoot.Get(), text.Get());
        EXPECT_EQ(std::u16string(text->GetBuffer()), c.out);
    }
}

TEST(ModuleHelpers, ColoursConvertThroughHsl)
{
    // COLORREF: red in the low byte. HSL: hue, lightness << 8, saturation << 16.
    const struct {
        uint32_t colour, hsl;
    } cases[] = {{0x000000FF, 0x00FF7FFF}, {0x00808080, 0x00008000}, {0x0000FF00, 0x00FF7F55},
                 {0x00FF0000, 0x00FF7FAA}, {0x00FFFFFF, 0x0000FF00}};
    for (const auto& c : cases) {
        EXPECT_EQ(KWSRgbToHsl(c.colour), c.hsl) << std::hex << c.colour;
        EXPECT_EQ(KWSHslToRgb(c.hsl) & 0xFCFCFC, c.colour & 0xFCFCFC) << std::hex << c.colour; // within rounding
    }
    EXPECT_EQ(KWSAdjustColor(0x00000000, 50, 0), 0x007F7F7Fu); // half way to white
    EXPECT_EQ(KWSAdjustColor(0x000000FF, 0, -100) & 0xFF, (KWSAdjustColor(0x000000FF, 0, -100) >> 8) & 0xFF); // grey
}

TEST(ModuleHelpers, CaptureExclusionFollowsTheCreationStyle)
{
    KWSWindow* transparent = MakeWindow(0, 0, 30, 30, KWS_STYLE_VISIBLE | KWS_STYLE_CAPTURE_TRANSPARENT);
    KWSWindow* plain = MakeWindow(0, 0, 30, 30);
    EXPECT_EQ(KWSQueryCaptureExclusion(CoreOf(transparent)->GetHandle()), 1u);
    EXPECT_EQ(KWSQueryCaptureExclusion(CoreOf(plain)->GetHandle()), 0u);
    EXPECT_NE(transparent->GetStyle() & KWS_STYLE_CAPTURE_TRANSPARENT, 0u);
    EXPECT_EQ(KWSQueryCaptureExclusion(nullptr), 0u);
    transparent->Release();
    plain->Release();
    Drain();
}

TEST(ModuleHelpers, ForegroundOnlyForShownWindows)
{
    KWSWindow* shown = MakeWindow(0, 0, 30, 30);
    KWSWindow* hidden = MakeWindow(0, 0, 30, 30, 0);
    KWSWindow* quiet = MakeWindow(0, 0, 30, 30, KWS_STYLE_VISIBLE | KWS_STYLE_NO_ACTIVATE);
    EXPECT_TRUE(shown->BringToForeground());
    EXPECT_EQ(kpl::GetForegroundWindow(), CoreOf(shown)->GetHandle());
    EXPECT_FALSE(hidden->BringToForeground());
    EXPECT_TRUE(quiet->BringToForeground()); // left alone
    EXPECT_EQ(kpl::GetForegroundWindow(), CoreOf(shown)->GetHandle());
    for (KWSWindow* w : {shown, hidden, quiet}) w->Release();
    Drain();
}
