// A dialog of the window table with a tab of two pages on the X display: what the screen shows
// matches the reference picture, and input from the X server (xdotool) picks the second tab,
// types into the edit field and drags the slider, each control casting its event.
//
// KAVRA_UPDATE_REFERENCES=1 writes the reference picture from the screen instead of comparing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "FramekitX11Test.h"
#include "KWSControlHelpers.h"
#include "KWSModuleValues.h"
#include "KWSWindowCoreImpl.h"
#include "KWSWindowTableImpl.h"
#include "ShellCommand.h"
#include "kdk/KDKCore.h"
#include "kgs/KGSImage.h"
#include "kpl/codecs.h"
#include "kpl/tabcontrol.h"
#include "kpl/text.h"
#include "kws/KWSDialogWindow.h"
#include "kws/KWSTabWindow.h"
#include "kws/KWSTextWindow.h"
#include "kws/KWSWindowEvents.h"

namespace {

const std::string kReference = std::string(FRAMEKIT_X11_DATA) + "/tab_dialog.png";

// The (family, code) of every window event cast on the windows it listens to.
class Events final : public KOSEventListenerCallback {
public:
    Events() { KDKEventFactory->CreateEventListener(this, false, &listener); }
    void OnEvent(KOSEvent* event) override
    {
        const KOS_EVENT_DATA* data = event->GetData();
        std::lock_guard lock(m_lock);
        m_seen.emplace_back(KOSEventGroupOf(data->code), KOSEventCodeOf(data->code));
    }
    bool Saw(uint32_t family, uint32_t code)
    {
        std::lock_guard lock(m_lock);
        for (const auto& s : m_seen)
            if (s.first == family && s.second == code) return true;
        return false;
    }
    std::string Dump()
    {
        std::lock_guard lock(m_lock);
        std::string out;
        for (const auto& s : m_seen) out += std::to_string(s.first) + "/" + std::to_string(s.second) + " ";
        return out;
    }
    void Clear()
    {
        std::lock_guard lock(m_lock);
        m_seen.clear();
    }
    KDKPtr<KOSEventListener> listener;

private:
    std::mutex m_lock;
    std::vector<std::pair<uint32_t, uint32_t>> m_seen;
};

bool PumpUntil(const std::function<bool()>& done, uint32_t ms = 5000)
{
    for (uint32_t waited = 0; waited < ms; waited += 20) {
        FramekitHost::Pump(20);
        if (done()) return true;
    }
    return false;
}

// The centre of a native window's client rectangle part `r`, on the screen.
kpl::POINT ScreenCentre(kpl::HWND hwnd, const kpl::RECT& r)
{
    kpl::POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    kpl::ClientToScreen(hwnd, &p);
    return p;
}

std::string At(kpl::POINT p) { return std::to_string(p.x) + " " + std::to_string(p.y); }

kpl::HWND Native(KWSWindow* window) { return KWSWindowCoreImpl::FromWindow(window)->GetWindowHandle(); }

class TabDialogX11 : public FramekitX11Test<TabDialogX11> {
public:
    static constexpr const char* kInstallName = "framekit-tabs-x11";

protected:
    void SetUp() override
    {
        FramekitX11Test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(RunCommandStatus("command -v xdotool"), 0) << "xdotool is missing (scripts/deps installs it)";
        if (KWSKeyNames() == nullptr) ownKeyNames = KWSCreateKeyNames();
        const std::string path = std::string(KAVRA_TEST_BINARY_DIR) + "/resources/window_table_test.krf";
        ASSERT_TRUE(KDKResourceFactory->OpenResource(kpl::FromUtf8(path).c_str(), KOS_RESOURCE_DOCUMENT, &package));
        KDKPtr<KOSResourceProperty> property;
        ASSERT_TRUE(KWSCreateWindowTable(package.Get(), host->Factory(), host->Factory(), &property));
        ASSERT_TRUE(property->QueryInterface(&IID_KWSWindowTable, reinterpret_cast<void**>(&table)));
    }
    void TearDown() override
    {
        table.Reset();
        package.Reset();
        if (ownKeyNames) KWSDeleteKeyNames();
        FramekitHost::Pump(100);
    }

    KDKPtr<KOSResource> package;
    KDKPtr<KWSWindowTable> table;
    bool ownKeyNames = false;
};

} // namespace

TEST_F(TabDialogX11, TheScreenShowsTheReferenceAndServerInputReachesEachControl)
{
    KDKPtr<KWSDialogWindow> dialog;
    ASSERT_TRUE(table->CreateDialogWindow(u"LAYOUT_PAGES", 40, 40, 420, 320, KWS_STYLE_VISIBLE, 0, nullptr, &dialog));
    ASSERT_TRUE(dialog->UpdateLayout(true));
    KDKPtr<KWSWindow> tabs, edit, slider;
    ASSERT_TRUE(dialog->GetElement(u"TABS", true, &tabs));
    KDKPtr<KWSTabWindow> tab;
    ASSERT_TRUE(tabs->QueryInterface(&IID_KWSTabWindow, reinterpret_cast<void**>(&tab)));
    KDKPtr<KWSWindow> fields;
    ASSERT_TRUE(tab->GetTabWindow(0, &fields));
    ASSERT_TRUE(fields->GetElement(u"PAGE_EDIT", true, &edit));
    ASSERT_TRUE(fields->GetElement(u"PAGE_SLIDER", true, &slider));
    Events events;
    for (KWSWindow* w : {static_cast<KWSWindow*>(tabs.Get()), edit.Get(), slider.Get()})
        ASSERT_TRUE(w->AddListener(events.listener.Get()));
    dialog->BringToForeground();
    FramekitHost::Pump(800);

    // The picture on the screen, pixel by pixel against the reference.
    float x = 0, y = 0, w = 0, h = 0;
    dialog->GetPosition(&x, &y);
    dialog->GetSize(&w, &h);
    KDKPtr<KGSImage> shot;
    ASSERT_TRUE(host->Factory()->CaptureScreen(x, y, x + w, y + h, &shot));
    const uint32_t width = shot->GetWidth(), height = shot->GetHeight();
    std::vector<uint32_t> pixels = KWSImagePixels(shot.Get());
    ASSERT_EQ(pixels.size(), static_cast<size_t>(width) * height);
    if (std::getenv("KAVRA_UPDATE_REFERENCES") != nullptr) {
        std::vector<uint8_t> png;
        ASSERT_TRUE(kpl::codecs::EncodeImage(kpl::codecs::ImageFormat::Png, pixels.data(), width, height, png));
        std::ofstream(kReference, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                          static_cast<std::streamsize>(png.size()));
    } else {
        std::ifstream in(kReference, std::ios::binary);
        const std::vector<uint8_t> png{std::istreambuf_iterator<char>(in), {}};
        kpl::codecs::DecodedImage reference;
        ASSERT_TRUE(kpl::codecs::DecodeImage(kpl::codecs::ImageFormat::Png, png.data(), png.size(), reference))
            << kReference;
        ASSERT_EQ(reference.width, width);
        ASSERT_EQ(reference.height, height);
        // Glyph edges may differ by a shade; anything else is a different picture.
        size_t different = 0;
        for (size_t i = 0; i < pixels.size(); ++i) {
            for (int shift : {0, 8, 16}) {
                const int a = static_cast<int>((pixels[i] >> shift) & 0xFF);
                const int b = static_cast<int>((reference.pixels[i] >> shift) & 0xFF);
                if (std::abs(a - b) > 40) {
                    ++different;
                    break;
                }
            }
        }
        EXPECT_LE(different, pixels.size() / 200) << different << " of " << pixels.size() << " pixels differ";
    }

    // A click on the second tab.
    kpl::RECT r{};
    ASSERT_TRUE(kpl::SendMessage(Native(tabs.Get()), kpl::TCM_GETITEMRECT, 1, reinterpret_cast<kpl::LPARAM>(&r)));
    events.Clear();
    EXPECT_EQ(RunCommandStatus("xdotool mousemove " + At(ScreenCentre(Native(tabs.Get()), r)) + " click 1"), 0);
    EXPECT_TRUE(PumpUntil([&] { return events.Saw(KWS_FAMILY_GROUP, 0) && tab->GetSelectedTab() == 1; }));
    EXPECT_FALSE(fields->IsVisible());
    tab->SetSelectedTab(0);
    FramekitHost::Pump(200);

    // Typing into the edit field.
    kpl::GetClientRect(Native(edit.Get()), &r);
    events.Clear();
    EXPECT_EQ(RunCommandStatus("xdotool mousemove " + At(ScreenCentre(Native(edit.Get()), r)) + " click 1"), 0);
    EXPECT_TRUE(PumpUntil([&] { return edit->HasFocus(); }));
    EXPECT_EQ(RunCommandStatus("xdotool type xyz"), 0);
    KDKPtr<KWSEditWindow> field;
    ASSERT_TRUE(edit->QueryInterface(&IID_KWSEditWindow, reinterpret_cast<void**>(&field)));
    EXPECT_TRUE(PumpUntil([&] {
        KDKPtr<KOSString> text;
        return events.Saw(KWS_FAMILY_TEXT, 0) && field->GetWindowText(&text) &&
               std::u16string(text->GetBuffer()).find(u"xyz") != std::u16string::npos;
    })) << events.Dump();

    // Dragging the slider's thumb along.
    ASSERT_TRUE(kpl::SendMessage(Native(slider.Get()), kpl::TBM_GETTHUMBRECT, 0, reinterpret_cast<kpl::LPARAM>(&r)) == 0);
    const kpl::POINT thumb = ScreenCentre(Native(slider.Get()), r);
    events.Clear();
    EXPECT_EQ(RunCommandStatus("xdotool mousemove " + At(thumb) + " mousedown 1 mousemove " +
                               At({thumb.x + 20, thumb.y}) + " mousemove " + At({thumb.x + 40, thumb.y}) +
                               " mouseup 1"),
              0);
    EXPECT_TRUE(PumpUntil([&] { return events.Saw(KWS_FAMILY_RANGE, 1) && events.Saw(KWS_FAMILY_RANGE, 2); }))
        << events.Dump() << " thumb at " << At(thumb);

    for (KWSWindow* win : {static_cast<KWSWindow*>(tabs.Get()), edit.Get(), slider.Get()})
        win->RemoveListener(events.listener.Get());
    dialog->Close();
    FramekitHost::Pump(200);
}
