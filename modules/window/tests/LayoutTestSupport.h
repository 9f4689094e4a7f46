// Shared by the layout tests: fixed metrics (dialog units 8 x 16, a 6 x 13 font whose text is
// 6 pixels a character), a log that keeps its messages, and helpers to make and read windows.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

#include "FramekitTest.h"
#include "KWSLayoutCoreImpl.h"
#include "KWSLayoutMetrics.h"
#include "KWSModuleValues.h"
#include "KWSWindowTableImpl.h"
#include "kdk/KDKCore.h"
#include "kos/KOSDebug.h"
#include "kpl/format.h"
#include "kpl/text.h"
#include "kws/KWSLayoutWindow.h"

class FixedLayoutMetrics final : public KWSLayoutMetrics {
public:
    void GetBaseUnits(float* horizontal, float* vertical) override
    {
        *horizontal = 8 * 0.25f; // GetDialogBaseUnits 8 x 16
        *vertical = 16 * 0.125f;
    }
    void GetCharMetrics(KWSWindow*, float* averageWidth, float* height) override
    {
        *averageWidth = 6;
        *height = 13;
    }
    void GetTextExtent(KWSWindow*, const std::u16string& text, float* width, float* height) override
    {
        *width = 6.0f * static_cast<float>(text.size());
        *height = 13;
    }
};

// Stands in for the process's log while it lives and keeps the formatted messages.
class CapturedLog final : public KOSDebug {
public:
    CapturedLog() : m_saved(KDKDebug) { KDKDebug = this; }
    ~CapturedLog() override { KDKDebug = m_saved; }

    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }
    bool Log(const char* source, uint32_t, const char* function, uint32_t level, uint32_t, uint32_t, const void*,
             const char16_t* format, ...) override
    {
        va_list args;
        va_start(args, format);
        messages.push_back(kpl::ToUtf8(kpl::FormatV(format, args)));
        va_end(args);
        sources.push_back(std::string(source) + "|" + function + "|" + std::to_string(level));
        return true;
    }
    bool LogText(const char*, uint32_t, const char*, uint32_t, uint32_t, uint32_t, const void*,
                 const char* text) override
    {
        messages.emplace_back(text);
        return true;
    }

    std::vector<std::string> messages;
    std::vector<std::string> sources;

private:
    KDKPtr<KOSDebug> m_saved;
};

struct Bounds {
    float x, y, width, height;
    bool operator==(const Bounds&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Bounds& b)
{
    return os << "{" << b.x << ", " << b.y << ", " << b.width << " x " << b.height << "}";
}

inline Bounds BoundsOf(KWSWindow* window)
{
    Bounds b{};
    window->GetPosition(&b.x, &b.y);
    window->GetSize(&b.width, &b.height);
    return b;
}

inline KWS_LAYOUT_PROPERTIES PixelSize(float width, float height)
{
    KWS_LAYOUT_PROPERTIES p{};
    p.flags = KWS_LAYOUT_SIZE;
    p.widthUnit = p.heightUnit = KWS_UNIT_PIXEL;
    p.width = width;
    p.height = height;
    return p;
}

// Installs the fixed metrics for the test's life.
struct LayoutTest : ::testing::Test {
    void SetUp() override { KWSSetLayoutMetrics(&metrics); }
    void TearDown() override
    {
        // The layouts let their windows go first, so every child is closed before its parent.
        for (KWSWindow* window : made) {
            KDKPtr<KWSLayoutWindow> layout;
            if (window->QueryInterface(&IID_KWSLayoutWindow, reinterpret_cast<void**>(&layout)))
                layout->RemoveAllWindows();
        }
        for (auto it = made.rbegin(); it != made.rend(); ++it) (*it)->Release();
        made.clear();
        Drain();
        KWSSetLayoutMetrics(nullptr);
    }

    // A top-level layout window whose client area is width x height.
    KWSLayoutWindow* Layout(float width, float height, uint32_t style = KWS_STYLE_VISIBLE, uint32_t placement = 0,
                            KWSWindow* parent = nullptr, const char16_t* name = u"layout")
    {
        KWSLayoutWindow* window = nullptr;
        EXPECT_TRUE(Framekit::host->Factory()->CreateLayoutWindow(name, 100, 100, width, height, style, placement,
                                                                  parent, &window));
        if (window != nullptr) made.push_back(window);
        return window;
    }
    KWSWindow* Text(KWSWindow* parent, const char16_t* text, const char16_t* name = u"text")
    {
        KWSWindow* window = nullptr;
        EXPECT_TRUE(Framekit::host->Factory()->CreateTextWindow(name, 0, 0, 0, 0, 0, 0, parent, text, &window));
        if (window != nullptr) made.push_back(window);
        return window;
    }
    KWSWindow* Plain(KWSWindow* parent, const char16_t* name = u"plain")
    {
        KWSWindow* window = nullptr;
        EXPECT_TRUE(Framekit::host->Factory()->CreateWindow(name, 0, 0, 0, 0, 0, 0, parent, &window));
        if (window != nullptr) made.push_back(window);
        return window;
    }

    FixedLayoutMetrics metrics;
    std::vector<KWSWindow*> made;
};

// The test package's window table, made the way the window module's property factory makes it.
struct TestWindowTable {
    void OpenTestTable()
    {
        // The module makes the key-name map when it starts; a test host has no module.
        if (KWSKeyNames() == nullptr) ownKeyNames = KWSCreateKeyNames();
        const std::string path = std::string(KAVRA_TEST_BINARY_DIR) + "/resources/window_table_test.krf";
        ASSERT_TRUE(KDKResourceFactory->OpenResource(kpl::FromUtf8(path).c_str(), KOS_RESOURCE_DOCUMENT, &package));
        KDKPtr<KOSResourceProperty> property;
        KWSWindowFactoryImpl* factory = Framekit::host->Factory();
        ASSERT_TRUE(KWSCreateWindowTable(package.Get(), factory, factory, &property));
        ASSERT_TRUE(property->QueryInterface(&IID_KWSWindowTable, reinterpret_cast<void**>(&table)));
    }
    void CloseTestTable()
    {
        table.Release();
        package.Release();
        if (ownKeyNames) KWSDeleteKeyNames();
        ownKeyNames = false;
    }

    KDKPtr<KOSResource> package;
    KDKPtr<KWSWindowTable> table;
    bool ownKeyNames = false;
};
