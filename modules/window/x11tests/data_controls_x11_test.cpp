// The combo box and the grid on the X display, driven by the X server's own input (xdotool):
// the combo's list opens as an override-redirect window and a click on it chooses, typing into
// the field casts with the edit view; a click on a grid's column title sorts the rows.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "FramekitX11Test.h"
#include "KWSWindowEventRaise.h"
#include "ShellCommand.h"
#include "kpl/combobox.h"
#include "kpl/listview.h"
#include "kws/KWSComboBoxWindow.h"
#include "kws/KWSGridWindow.h"
#include "kws/KWSWindowEvents.h"

namespace {

// Records the payload windows of the selection events.
class Selections final : public KOSEventListenerCallback {
public:
    Selections() { KDKEventFactory->CreateEventListener(this, false, &listener); }
    void OnEvent(KOSEvent* event) override
    {
        const KOS_EVENT_DATA* data = event->GetData();
        if (KOSEventGroupOf(data->code) != KWS_FAMILY_SELECTION || KOSEventCodeOf(data->code) != 0) return;
        std::lock_guard lock(m_lock);
        m_windows.push_back(static_cast<const KWS_WINDOW_EVENT_DATA*>(data)->window);
    }
    std::vector<KWSWindow*> Take()
    {
        std::lock_guard lock(m_lock);
        return std::exchange(m_windows, {});
    }
    KDKPtr<KOSEventListener> listener;

private:
    std::mutex m_lock;
    std::vector<KWSWindow*> m_windows;
};

bool PumpUntil(const std::function<bool()>& done, uint32_t ms = 5000)
{
    const uint64_t end = kpl::GetTickCount64() + ms;
    while (!done()) {
        if (kpl::GetTickCount64() >= end) return false;
        FramekitHost::Pump(10);
    }
    return true;
}

// A click of the X server's first button at a client point of a window.
int ClickAt(kpl::HWND hwnd, int x, int y)
{
    kpl::POINT p{x, y};
    kpl::ClientToScreen(hwnd, &p);
    return RunCommandStatus("xdotool mousemove " + std::to_string(p.x) + " " + std::to_string(p.y) + " click 1");
}

class DataControlsX11 : public FramekitX11Test<DataControlsX11> {
public:
    static constexpr const char* kInstallName = "framekit-data-x11";

protected:
    void SetUp() override
    {
        FramekitX11Test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(RunCommandStatus("command -v xdotool"), 0) << "xdotool is missing (scripts/deps installs it)";
        ASSERT_TRUE(host->Factory()->CreateWindow(u"Data", 100, 100, 420, 320, KWS_STYLE_VISIBLE, 0, nullptr, &top));
        top->BringToForeground();
        FramekitHost::Pump(200);
    }
    void TearDown() override
    {
        top.Release();
        FramekitHost::Pump(100);
    }
    static kpl::HWND Native(KWSWindow* w) { return KWSWindowCoreImpl::FromWindow(w)->GetWindowHandle(); }

    KDKPtr<KWSWindow> top;
};

} // namespace

TEST_F(DataControlsX11, ChoosingFromTheListAndTypingCastWithTheirViews)
{
    KDKPtr<KWSComboBoxWindow> combo;
    ASSERT_TRUE(host->Factory()->CreateComboBoxWindow(u"combo", 20, 20, 160, 20, KWS_STYLE_VISIBLE, 0, top.Get(), u"",
                                                      &combo));
    ASSERT_TRUE(combo->AddItem(1, u"one", nullptr));
    ASSERT_TRUE(combo->AddItem(2, u"two", nullptr));
    Selections seen;
    ASSERT_TRUE(combo->AddListener(seen.listener.Get()));
    KDKPtr<KWSEditWindow> edit;
    ASSERT_TRUE(combo->QueryInterface(&IID_KWSEditWindow, reinterpret_cast<void**>(&edit)));
    FramekitHost::Pump(100);

    const kpl::HWND hwnd = Native(combo.Get());
    kpl::RECT field{};
    kpl::GetClientRect(hwnd, &field);
    ASSERT_EQ(ClickAt(hwnd, field.right - 8, field.bottom / 2), 0); // the button
    ASSERT_TRUE(PumpUntil([&] { return kpl::SendMessage(hwnd, kpl::CB_GETDROPPEDSTATE, 0, 0) == kpl::TRUE; }));
    {
        KDKPtr<KWSGridWindow> g;
        host->Factory()->CreateGridWindow(u"grid", 20, 60, 360, 200, KWS_STYLE_VISIBLE, 0x8000000, top.Get(), u"Name", 120, &g);
        g->AddColumn(7, u"Number", 100);
        for (uint16_t i = 0; i < 40; ++i) { g->AddItem(i, u"row text", nullptr); g->SetCellText(i, 7, u"42"); }
        g->SetSelectedItem(2); g->SetItemChecked(3, true);
        FramekitHost::Pump(300);
        RunCommandStatus("xwd -root -out /tmp/w5b/shot.xwd");
    }
    kpl::RECT list{};
    kpl::SendMessage(hwnd, kpl::CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<kpl::LPARAM>(&list));
    const auto itemHeight = static_cast<int>(kpl::SendMessage(hwnd, kpl::CB_GETITEMHEIGHT, 0, 0));
    const std::string at = std::to_string(list.left + 20) + " " + std::to_string(list.top + 1 + itemHeight * 3 / 2);
    ASSERT_EQ(RunCommandStatus("xdotool mousemove " + at + " click 1"), 0);
    std::vector<KWSWindow*> chosen;
    ASSERT_TRUE(PumpUntil([&] {
        for (KWSWindow* w : seen.Take()) chosen.push_back(w);
        return !chosen.empty();
    }));
    EXPECT_EQ(chosen.front(), static_cast<KWSWindow*>(combo.Get()));
    EXPECT_EQ(combo->GetSelectedItem(), 2);
    EXPECT_EQ(kpl::SendMessage(hwnd, kpl::CB_GETDROPPEDSTATE, 0, 0), kpl::FALSE);

    ASSERT_EQ(ClickAt(hwnd, 10, field.bottom / 2), 0); // into the field
    ASSERT_TRUE(PumpUntil([&] { return kpl::GetFocus() == kpl::FindWindowEx(hwnd, nullptr, u"EDIT", nullptr); }));
    seen.Take();
    ASSERT_EQ(RunCommandStatus("xdotool type x"), 0);
    std::vector<KWSWindow*> typed;
    ASSERT_TRUE(PumpUntil([&] {
        for (KWSWindow* w : seen.Take()) typed.push_back(w);
        return !typed.empty();
    }));
    EXPECT_EQ(typed.front(), static_cast<KWSWindow*>(edit.Get()));
    KDKPtr<KOSString> shown;
    ASSERT_TRUE(combo->GetWindowText(&shown));
    EXPECT_NE(std::u16string(shown->GetBuffer()).find(u'x'), std::u16string::npos);
    combo->RemoveListener(seen.listener.Get());
}

TEST_F(DataControlsX11, AClickOnTheSecondTitleSortsTheRows)
{
    KDKPtr<KWSGridWindow> grid;
    ASSERT_TRUE(host->Factory()->CreateGridWindow(u"grid", 20, 60, 360, 200, KWS_STYLE_VISIBLE, 0, top.Get(), u"Name",
                                                  120, &grid));
    constexpr uint16_t kNumber = 7;
    ASSERT_TRUE(grid->AddColumn(kNumber, u"Number", 100));
    const std::pair<const char16_t*, const char16_t*> rows[] = {{u"B", u"2"}, {u"A", u"3"}, {u"C", u"1"}};
    uint16_t id = 1;
    for (const auto& [name, number] : rows) {
        ASSERT_TRUE(grid->AddItem(id, name, nullptr));
        ASSERT_TRUE(grid->SetCellText(id, kNumber, number));
        ++id;
    }
    FramekitHost::Pump(100);
    auto names = [&] {
        std::u16string out;
        for (uint16_t i = 0; i < grid->GetItemCount(); ++i) {
            KDKPtr<KOSString> text;
            if (grid->GetItemText(grid->GetItemID(i), &text)) out += text->GetBuffer();
        }
        return out;
    };
    const auto header = reinterpret_cast<kpl::HWND>(kpl::SendMessage(Native(grid.Get()), kpl::LVM_GETHEADER, 0, 0));
    kpl::RECT title{};
    ASSERT_EQ(kpl::SendMessage(header, kpl::HDM_GETITEMRECT, 1, reinterpret_cast<kpl::LPARAM>(&title)), kpl::TRUE);
    ASSERT_EQ(ClickAt(header, (title.left + title.right) / 2, (title.top + title.bottom) / 2), 0);
    EXPECT_TRUE(PumpUntil([&] { return names() == u"CBA"; })) << "after the first click";
    // Each click sorts again, ascending: a row added at the end takes its place.
    ASSERT_TRUE(grid->AddItem(4, u"D", nullptr));
    ASSERT_TRUE(grid->SetCellText(4, kNumber, u"0"));
    ASSERT_EQ(ClickAt(header, (title.left + title.right) / 2, (title.top + title.bottom) / 2), 0);
    EXPECT_TRUE(PumpUntil([&] { return names() == u"DCBA"; })) << "after the second click";
}
