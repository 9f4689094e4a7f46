// The colour window: the start colour and the opaque result, and the process's custom colours
// read once from the settings and written after every run, cancelled ones included.
#include <cstring>

#include "FramekitTest.h"
#include "KWSColorWindowImpl.h"
#include "kos/KOSRegistry.h"
#include "kpl/commdlg.h"
#include "kpl/controls.h"

using namespace kpl;

namespace {

KDKPtr<KWSColorWindow> MakeColorWindow(uint32_t colour)
{
    KDKPtr<KWSColorWindow> window;
    EXPECT_TRUE(Framekit::host->Factory()->CreateColorWindow(colour, &window));
    return window;
}

std::u16string Field(HWND dialog, int id)
{
    char16_t text[32] = {};
    GetWindowText(GetDlgItem(dialog, id), text, 32);
    return text;
}

void SetField(HWND dialog, int id, const char16_t* text) { SetWindowText(GetDlgItem(dialog, id), text); }

// The bytes of a value of the palette key; empty when it is missing.
std::vector<uint8_t> PaletteValue(const char16_t* name)
{
    KDKPtr<KOSRegistry> settings = KWSOpenWindowSettings();
    KDKPtr<KOSObject> value;
    KDKPtr<KOSData> data;
    if (!settings.IsValid() || !settings->OpenChild(u"Color Palette") || !settings->GetValue(name, &value) ||
        !value->QueryInterface(&IID_KOSData, reinterpret_cast<void**>(&data)))
        return {};
    const auto* p = static_cast<const uint8_t*>(data->GetBuffer());
    return std::vector<uint8_t>(p, p + data->GetSize());
}

uint32_t PaletteCount()
{
    KDKPtr<KOSRegistry> settings = KWSOpenWindowSettings();
    return settings.IsValid() && settings->OpenChild(u"Color Palette") ? settings->GetCount() : 0;
}

void ResetPalette()
{
    KDKPtr<KOSRegistry> settings = KWSOpenWindowSettings();
    ASSERT_TRUE(settings.IsValid());
    settings->DeleteKey(u"Color Palette", true);
    KWSColorWindowImpl::CustomColorsLoaded() = false;
}

void WriteEntry(int index, const void* bytes, uint32_t size)
{
    KDKPtr<KOSRegistry> settings = KWSOpenWindowSettings();
    ASSERT_TRUE(settings->CreateChild(u"Color Palette"));
    KDKPtr<KOSData> data;
    ASSERT_TRUE(KDKObjectFactory->CreateData(bytes, size, true, &data));
    settings->SetValue(KWSCustomColorName(index).c_str(), data.Get());
}

class ColorWindow : public ::testing::Test {
protected:
    void SetUp() override { ResetPalette(); }
    void TearDown() override { SetCommonDialogScript(nullptr); }
};

} // namespace

TEST_F(ColorWindow, StartColourLosesAlphaAndTheResultIsOpaque)
{
    KDKPtr<KWSColorWindow> window = MakeColorWindow(0x40112233);
    EXPECT_EQ(window->GetType(), KWS_TYPE_COLOR_DIALOG);
    std::u16string seen[3];
    SetCommonDialogScript([&](const CommonDialogRequest& r) {
        seen[0] = Field(r.dialog, COLOR_RED);
        seen[1] = Field(r.dialog, COLOR_GREEN);
        seen[2] = Field(r.dialog, COLOR_BLUE);
        return IDOK;
    });
    EXPECT_EQ(window->DoModal(nullptr), 1u);
    EXPECT_EQ(seen[0], u"17");
    EXPECT_EQ(seen[1], u"34");
    EXPECT_EQ(seen[2], u"51");
    EXPECT_EQ(window->GetColor(), 0xFF112233u);

    // A typed colour is confirmed; a cancelled run keeps the colour.
    SetCommonDialogScript([&](const CommonDialogRequest& r) {
        SetField(r.dialog, COLOR_RED, u"255");
        SetField(r.dialog, COLOR_GREEN, u"0");
        SetField(r.dialog, COLOR_BLUE, u"128");
        return IDOK;
    });
    EXPECT_EQ(window->DoModal(nullptr), 1u);
    EXPECT_EQ(window->GetColor(), 0xFFFF0080u);
    SetCommonDialogScript([&](const CommonDialogRequest& r) {
        SetField(r.dialog, COLOR_RED, u"1");
        return IDCANCEL;
    });
    EXPECT_EQ(window->DoModal(nullptr), 0u);
    EXPECT_EQ(window->GetColor(), 0xFFFF0080u);
}

TEST_F(ColorWindow, CustomColoursAreSavedAfterACancelAndSharedWithoutRereading)
{
    KDKPtr<KWSColorWindow> first = MakeColorWindow(0xFF000000);
    for (COLORREF c : KWSColorWindowImpl::CustomColors()) EXPECT_EQ(c, 0x00FFFFFFu);

    // Mix a colour into the first custom entry, then cancel.
    SetCommonDialogScript([&](const CommonDialogRequest& r) {
        SetField(r.dialog, COLOR_RED, u"10");
        SetField(r.dialog, COLOR_GREEN, u"20");
        SetField(r.dialog, COLOR_BLUE, u"30");
        SendMessage(r.dialog, WM_COMMAND, MAKEWPARAM(COLOR_ADD, BN_CLICKED), 0);
        return IDCANCEL;
    });
    EXPECT_EQ(first->DoModal(nullptr), 0u);

    EXPECT_EQ(PaletteCount(), 16u);
    EXPECT_EQ(PaletteValue(u"Custom Color  0"), (std::vector<uint8_t>{10, 20, 30, 0}));
    EXPECT_EQ(PaletteValue(u"Custom Color  1"), (std::vector<uint8_t>{255, 255, 255, 0}));
    EXPECT_EQ(PaletteValue(u"Custom Color  9"), (std::vector<uint8_t>{255, 255, 255, 0}));
    EXPECT_EQ(PaletteValue(u"Custom Color 12"), (std::vector<uint8_t>{255, 255, 255, 0}));
    EXPECT_EQ(PaletteValue(u"Custom Color 15"), (std::vector<uint8_t>{255, 255, 255, 0}));

    // The settings change behind the process's back: a second window still offers the mixed
    // colour. A click on the first custom swatch (at 10, 200 in the dialog) takes it.
    const COLORREF other = 0x00445566;
    WriteEntry(0, &other, 4);
    KDKPtr<KWSColorWindow> second = MakeColorWindow(0xFF000000);
    SetCommonDialogScript([&](const CommonDialogRequest& r) {
        SendMessage(r.dialog, WM_LBUTTONDOWN, 0, MAKELPARAM(14, 204));
        return IDOK;
    });
    EXPECT_EQ(second->DoModal(nullptr), 1u);
    EXPECT_EQ(second->GetColor(), 0xFF0A141Eu);
}

TEST_F(ColorWindow, StoredValuesShorterThanAColourLeaveTheEntryWhite)
{
    const uint8_t shortValue[3] = {1, 2, 3};
    const uint8_t longValue[6] = {1, 2, 3, 4, 5, 6};
    const COLORREF exact = 0x00010203;
    WriteEntry(3, shortValue, sizeof(shortValue));
    WriteEntry(4, longValue, sizeof(longValue));
    WriteEntry(5, &exact, sizeof(exact));
    MakeColorWindow(0);
    EXPECT_EQ(KWSColorWindowImpl::CustomColors()[3], 0x00FFFFFFu);
    EXPECT_EQ(KWSColorWindowImpl::CustomColors()[4], 0x04030201u);
    EXPECT_EQ(KWSColorWindowImpl::CustomColors()[5], exact);
    EXPECT_EQ(KWSColorWindowImpl::CustomColors()[6], 0x00FFFFFFu);
}
