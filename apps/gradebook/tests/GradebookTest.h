// The gradebook tests' setting: a core on the headless display with the staged window and graphics
// modules, the SDK connected to the gradebook's package; a recording grid callback; a parent
// window for the widgets; and the pixels of the painted window image.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "HeadlessTestCore.h"
#include "KSAGridWindow.h"
#include "PumpMessages.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kpl/display.h"
#include "kpl/time.h"
#include "kpl/window.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"
#include "kws/KWSWindowSystem.h"

inline HeadlessTestCore gradebookCore;

class GradebookEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        gradebookCore.Start("gradebook", 56000, {"framekit.so", "paintkit.so"}, 2,
                            {IID_KWSWindowManager, IID_KWSWindowFactory, IID_KWSWindowSystem,
                             IID_KGSGraphicsFactory, IID_KGSGraphicsManager},
                            // The installed report packages.
                            [](TemporaryInstall& install) {
                                std::filesystem::create_directory_symlink(std::string(KAVRA_STAGE_DIR) + "/reports",
                                                                          install.Install() + "/reports");
                            });
        ASSERT_NE(gradebookCore.root, nullptr);
        ASSERT_TRUE(KDKConnectCore(gradebookCore.root, u"app_gradebook.krf"));
        ASSERT_TRUE(KDKConnectGraphics());
        ASSERT_TRUE(KDKConnectWindowSystem());
    }
    void TearDown() override
    {
        KDKDisconnectWindowSystem();
        KDKDisconnectGraphics();
        KDKDisconnectCore();
        gradebookCore.Stop();
    }
};

inline const bool kGradebookEnvironmentAdded = [] {
    ::testing::AddGlobalTestEnvironment(new GradebookEnvironment);
    return true;
}();

inline void GradebookPump(uint32_t ms = 10) { PumpWindowMessages(ms); }

inline std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// Records every callback as one line; compares texts, numbers before texts, absent as "".
class RecordingGridCallback : public KSAGridCallback {
public:
    void OnColumnHeaderDoubleClick(KWSWindow*, uint16_t column) override { Add("header double " + N(column)); }
    void OnRowHeaderDoubleClick(KWSWindow*, uint16_t row) override { Add("row double " + N(row)); }
    void OnColumnSelected(KWSWindow*, uint16_t column) override { Add("column " + N(column)); }
    void OnRowSelected(KWSWindow*, uint16_t row) override { Add("row " + N(row)); }
    void OnSelectionCleared(KWSWindow*) override { Add("cleared"); }
    void OnCellClicked(KWSWindow*, uint16_t row, uint16_t column) override
    {
        Add("clicked " + N(row) + " " + N(column));
    }
    bool GetCellEditText(KWSWindow*, uint16_t, uint16_t, std::u16string* text) override
    {
        if (!editText) return false;
        *text = *editText;
        return true;
    }
    void OnCellEdited(KWSWindow*, uint16_t row, uint16_t column, std::u16string text) override
    {
        Add("edited " + N(row) + " " + N(column) + " " + Narrow(text));
    }
    void OnCellEditStateChanged(KWSWindow*, bool open, uint16_t row, uint16_t column) override
    {
        Add(std::string(open ? "open " : "close ") + N(row) + " " + N(column));
    }
    void OnContextMenu(KWSWindow*, bool onCell, uint16_t row, uint16_t column, float x, float y) override
    {
        Add("menu " + std::to_string(onCell) + " " + N(row) + " " + N(column) + " " + std::to_string(int(x)) + "," +
            std::to_string(int(y)));
    }
    int CompareCells(KWSWindow*, uint16_t column, const std::u16string* first, const std::u16string* second,
                     bool descending) override
    {
        ++comparisons;
        askedColumns.push_back(column);
        const std::u16string a = first != nullptr ? *first : u"", b = second != nullptr ? *second : u"";
        const int order = a < b ? -1 : a > b ? 1 : 0;
        return descending ? -order : order;
    }

    static std::string N(uint16_t id) { return id == GRID_NO_ID ? "none" : id == GRID_HEADER_ID ? "header" : std::to_string(id); }
    void Add(std::string line) { calls.push_back(std::move(line)); }

    std::vector<std::string> calls;
    std::vector<uint16_t> askedColumns;
    size_t comparisons = 0;
    const std::u16string* editText = nullptr;
};

// A visible top-level window for the widgets under test.
class GradebookWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KDKWindowFactory->CreateWindow(u"GRADEBOOK_TEST", 0, 0, 420, 320, KWS_STYLE_VISIBLE, 0, nullptr,
                                                   &parent));
        parent->SetFocus();
        GradebookPump();
    }
    void TearDown() override
    {
        if (parent.IsValid()) parent->Close();
        parent.Release();
        GradebookPump();
    }

    // The painted pixel at (x, y) of `window`'s client area, after a paint now.
    uint32_t Pixel(KWSWindow* window, int x, int y)
    {
        window->Redraw(KWS_REDRAW_NOW, nullptr);
        float ox = 0, oy = 0;
        ClientOrigin(window, &ox, &oy);
        kpl::WindowImage image{};
        const kpl::HWND root = RootHandle(window);
        if (root == nullptr || !kpl::GetWindowImage(root, &image)) return 0;
        const int px = x + static_cast<int>(ox), py = y + static_cast<int>(oy);
        if (px < 0 || py < 0 || px >= image.width || py >= image.height) return 0;
        return image.pixels[static_cast<size_t>(py) * static_cast<size_t>(image.stride / 4) + static_cast<size_t>(px)];
    }

    // The top-level window of `of` (the parent when null).
    kpl::HWND RootHandle(KWSWindow* of = nullptr)
    {
        const KOSPOINT p = KDKWindowSystem->ClientToScreen(of != nullptr ? of : parent.Get(), 1, 1);
        const kpl::HWND hwnd = kpl::WindowFromPoint(kpl::POINT{static_cast<int>(p.x), static_cast<int>(p.y)});
        return hwnd != nullptr ? kpl::GetAncestor(hwnd, kpl::GA_ROOT) : nullptr;
    }

    // The window's client origin inside the parent's image.
    void ClientOrigin(KWSWindow* window, float* x, float* y)
    {
        const KOSPOINT own = KDKWindowSystem->ClientToScreen(window, 0, 0);
        // The image holds the whole top-level window, frame included.
        kpl::RECT frame{};
        kpl::GetWindowRect(RootHandle(window), &frame);
        *x = own.x - static_cast<float>(frame.left);
        *y = own.y - static_cast<float>(frame.top);
    }

    KDKPtr<KWSWindow> parent;
};
