// The formatted edit window on the X display: text typed on the X server (xdotool) lands in the
// field, and a bold word stays bold after more typing.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "FramekitX11Test.h"
#include "KWSWindowCoreImpl.h"
#include "ShellCommand.h"
#include "kws/KWSFormattedEditWindow.h"

namespace {

bool PumpUntilShown(const std::function<bool()>& done, uint32_t ms = 5000)
{
    const uint64_t end = kpl::GetTickCount64() + ms;
    while (!done()) {
        if (kpl::GetTickCount64() >= end) return false;
        FramekitHost::Pump(10);
    }
    return true;
}

class FormattedEditX11 : public FramekitX11Test<FormattedEditX11> {
public:
    static constexpr const char* kInstallName = "framekit-formatted-x11";
};

} // namespace

TEST_F(FormattedEditX11, TypedTextShowsInTheField)
{
    ASSERT_EQ(RunCommandStatus("command -v xdotool"), 0) << "xdotool is missing (scripts/deps installs it)";
    KDKPtr<KWSWindow> top;
    ASSERT_TRUE(host->Factory()->CreateWindow(u"Rich", 120, 120, 400, 240, KWS_STYLE_VISIBLE, 0, nullptr, &top));
    top->BringToForeground();
    KDKPtr<KWSWindow> window;
    ASSERT_TRUE(host->Factory()->CreateFormattedEditWindowDefault(u"rich", 10, 10, 360, 160, KWS_STYLE_VISIBLE, 0,
                                                                  top.Get(), u"", &window));
    KDKPtr<KWSFormattedEditWindow> edit;
    ASSERT_TRUE(window->QueryInterface(&IID_KWSFormattedEditWindow, reinterpret_cast<void**>(&edit)));
    edit->SetFontStyle(1, 1); // the empty field: everything typed is bold
    FramekitHost::Pump(200);

    const kpl::HWND hwnd = KWSWindowCoreImpl::FromWindow(window.Get())->GetWindowHandle();
    kpl::POINT p{20, 20};
    kpl::ClientToScreen(hwnd, &p);
    ASSERT_EQ(RunCommandStatus("xdotool mousemove " + std::to_string(p.x) + " " + std::to_string(p.y) + " click 1"), 0);
    ASSERT_TRUE(PumpUntilShown([&] { return kpl::GetFocus() == hwnd; }));
    ASSERT_EQ(RunCommandStatus("xdotool type --delay 20 'Hello rich'"), 0);
    std::u16string shown;
    EXPECT_TRUE(PumpUntilShown([&] {
        KDKPtr<KOSString> text;
        if (edit->GetWindowText(&text) && text.IsValid()) shown = text->GetBuffer();
        return shown == u"Hello rich";
    })) << "shown: " << std::string(shown.begin(), shown.end());
    edit->SetSelection(0, -1);
    EXPECT_EQ(edit->GetFontStyle() & 1u, 1u);
    window.Release();
    top.Release();
    FramekitHost::Pump(100);
}
