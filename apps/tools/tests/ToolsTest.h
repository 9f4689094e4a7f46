// The palette tests' stand-ins: editor tools that keep a current tool and per-tool properties in
// memory and cast their events on a real source, an interactive mode and a colour picker that
// record what the palette asks, and a core on the headless display with the window and graphics
// modules whose SDK is connected to the tools program's package.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "HeadlessTestCore.h"
#include "OverlayRoot.h"
#include "PumpMessages.h"
#include "KSAToolsLinks.h"
#include "KSAToolsWindow.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKEventManager.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kdk/KDKSettings.h"
#include "kom/KOMEditorTypes.h"
#include "kos/KOSRegistry.h"
#include "kos/KOSSystem.h"
#include "kpl/display.h"
#include "kpl/time.h"
#include "kpl/window.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"
#include "kws/KWSWindowSystem.h"

// A source of events of one GUID type, cast as (group, code) records without payload.
class ToolsEventSource {
public:
    // Made when first used: fixtures are constructed before the SDK is connected.
    explicit ToolsEventSource(const GUID& type) : m_type(type) {}
    bool Ensure()
    {
        if (source.IsValid()) return true;
        if (!KDKEventFactory.IsValid() || !KDKEventFactory->CreateEventSource(nullptr, nullptr, &source)) return false;
        number = KDKEventFactory->GetEventType(&m_type);
        return true;
    }
    void Cast(uint32_t group, uint32_t code)
    {
        if (!Ensure()) return;
        KOS_EVENT_DATA record{sizeof(KOS_EVENT_DATA), KOSMakeEventCode(number, group, code), source.Get(),
                              KOSEventAccessor};
        KDKPtr<KOSEvent> event;
        if (source.IsValid() && KDKEventFactory->CreateEvent(&record, &event)) source->Cast(event.Get());
    }
    bool Give(KOSEventSource** out)
    {
        Ensure();
        *out = source.Get();
        if (*out != nullptr) (*out)->AddRef();
        return *out != nullptr;
    }
    KDKPtr<KOSEventSource> source;
    uint32_t number = 0;

private:
    GUID m_type;
};

// Per-tool properties; a property a tool does not have is absent.
struct ToolsFakeProperties {
    std::optional<float> width;
    std::optional<uint32_t> line, fill, style;
    std::optional<uint8_t> opacity;
};

// Heap-free editor tools for one test: counted but never deleted.
class ToolsFakeEditor final : public KOMEditorTools {
public:
    ToolsFakeEditor() : events(KOM_EVENT_TYPE_EDITOR_TOOLS)
    {
        const ToolsFakeProperties pen{4.0f, 0xFF000000u, std::nullopt, 0u, uint8_t{255}};
        const ToolsFakeProperties shape{2.0f, 0xFF000000u, 0xFFFFFFFFu, 0u, uint8_t{255}};
        for (uint32_t tool : {0x10001u, 0x10004u, 0x10002u}) tools[tool] = pen;
        for (uint32_t tool : {0x20001u, 0x20002u, 0x20004u, 0x20008u, 0x40001u, 0x40002u, 0x40004u, 0x40008u,
                              0x40010u, 0x40020u, 0x40040u, 0x800001u})
            tools[tool] = shape;
        tools[0x100001] = {16.0f, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
        tools[0x400001] = {std::nullopt, std::nullopt, 0xFFFFFFFFu, std::nullopt, std::nullopt};
        tools[0x80001] = {std::nullopt, 0xFF000000u, std::nullopt, std::nullopt, std::nullopt};
    }
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID* id, void** out) override
    {
        if (*id == IID_KOMEditorTools || *id == IID_KOSInterface) {
            *out = this;
            return true;
        }
        *out = nullptr;
        return false;
    }
    bool AddListener(KOSEventListener*) override { return false; }
    bool RemoveListener(KOSEventListener*) override { return false; }
    bool HasListener(KOSEventListener*) override { return false; }

    // KOMEditor: the selection.
    uint32_t GetSupportedProperties() override { return supported; }
    void SetSupportedProperties(uint32_t m) override { supported = m; }
    uint32_t GetValidProperties() override { return valid; }
    void SetValidProperties(uint32_t m) override { valid = m; }
    float GetLineWidth() override { return selection.width.value_or(0); }
    uint32_t GetLineColor() override { return selection.line.value_or(0); }
    uint32_t GetLineStyle() override { return selection.style.value_or(0); }
    uint32_t GetLineEnds() override { return 0; }
    void SetLineWidth(float w) override { Selected(0x1, [&] { selection.width = w; }); }
    void SetLineColor(uint32_t c) override { Selected(0x2, [&] { selection.line = c; }); }
    void SetLineStyle(uint32_t s) override { Selected(0x4, [&] { selection.style = s; }); }
    void SetLineEnds(uint32_t) override {}
    uint32_t GetFillColor() override { return selection.fill.value_or(0); }
    void SetFillColor(uint32_t c) override { Selected(0x10, [&] { selection.fill = c; }); }
    uint8_t GetTransparency() override { return selection.opacity.value_or(0); }
    void SetTransparency(uint8_t t) override { Selected(0x20, [&] { selection.opacity = t; }); }
    bool GetFontFace(KOSString**) override { return false; }
    float GetFontSize() override { return 0; }
    uint32_t GetTextColor() override { return 0; }
    uint32_t GetTextStyles() override { return 0; }
    uint32_t GetTextStyleMask() override { return 0; }
    uint32_t GetAlignment() override { return 0; }
    uint32_t GetBullet() override { return 0; }
    void SetFontFace(const char16_t*) override {}
    void SetFontSize(float) override {}
    void SetTextColor(uint32_t) override {}
    void SetTextStyles(uint32_t, uint32_t) override {}
    void SetAlignment(uint32_t) override {}
    void SetBullet(uint32_t) override {}

    // KOMEditorTools.
    void OnScreenCaptureEnd() override {}
    void OnScreenCaptureStart() override {}
    void SetCurrentTool(uint32_t tool) override
    {
        if (tool == current) return;
        current = tool;
        setTools.push_back(tool);
        events.Cast(0, KOM_TOOLS_CURRENT_TOOL_SET);
    }
    uint32_t GetCurrentTool(KOMObjectPen**) override { return current; }
    void SetToolLineWidth(uint32_t, float) override {}
    void SetToolLineColor(uint32_t, uint32_t) override {}
    void SetToolLineStyle(uint32_t, uint32_t) override {}
    void SetToolLineEnds(uint32_t, uint32_t) override {}
    void SetToolFillColor(uint32_t, uint32_t) override {}
    void SetToolTransparency(uint32_t, uint8_t) override {}
    void SetToolProperties(uint32_t, uint32_t, float, uint32_t, uint32_t, uint32_t, uint32_t, uint8_t) override {}
    void SetCurrentToolLineWidth(float w) override { Current([&](ToolsFakeProperties& p) { p.width = w; }); }
    void SetCurrentToolLineColor(uint32_t c) override { Current([&](ToolsFakeProperties& p) { p.line = c; }); }
    void SetCurrentToolLineStyle(uint32_t s) override { Current([&](ToolsFakeProperties& p) { p.style = s; }); }
    void SetCurrentToolLineEnds(uint32_t) override {}
    void SetCurrentToolFillColor(uint32_t c) override { Current([&](ToolsFakeProperties& p) { p.fill = c; }); }
    void SetCurrentToolTransparency(uint8_t t) override { Current([&](ToolsFakeProperties& p) { p.opacity = t; }); }
    void SetCurrentToolProperties(uint32_t, float, uint32_t, uint32_t, uint32_t, uint32_t, uint8_t) override {}
    bool GetToolLineWidth(uint32_t, float*) override { return false; }
    bool GetToolLineColor(uint32_t, uint32_t*) override { return false; }
    bool GetToolLineStyle(uint32_t, uint32_t*) override { return false; }
    bool GetToolLineEnds(uint32_t, uint32_t*) override { return false; }
    bool GetToolFillColor(uint32_t, uint32_t*) override { return false; }
    bool GetToolTransparency(uint32_t, uint8_t*) override { return false; }
    bool GetCurrentToolLineWidth(float* out) override { return Read(&ToolsFakeProperties::width, out); }
    bool GetCurrentToolLineColor(uint32_t* out) override { return Read(&ToolsFakeProperties::line, out); }
    bool GetCurrentToolLineStyle(uint32_t* out) override { return Read(&ToolsFakeProperties::style, out); }
    bool GetCurrentToolLineEnds(uint32_t*) override { return false; }
    bool GetCurrentToolFillColor(uint32_t* out) override { return Read(&ToolsFakeProperties::fill, out); }
    bool GetCurrentToolTransparency(uint8_t* out) override { return Read(&ToolsFakeProperties::opacity, out); }
    void SendCommand(uint32_t command, const char16_t*) override { commands.push_back(command); }
    void SetSelectionProperties(uint32_t, uint32_t, float, uint32_t, uint32_t, uint32_t, uint32_t, uint8_t) override {}
    bool GetEventSource(KOSEventSource** out) override { return events.Give(out); }

    uint32_t current = 0x200001;
    std::map<uint32_t, ToolsFakeProperties> tools;
    ToolsFakeProperties selection;
    uint32_t supported = 0, valid = 0;
    std::vector<uint32_t> setTools;
    std::vector<uint32_t> commands;
    ToolsEventSource events;

private:
    template <class T>
    bool Read(std::optional<T> ToolsFakeProperties::*field, T* out)
    {
        auto it = tools.find(current);
        if (it == tools.end() || !(it->second.*field)) return false;
        *out = *(it->second.*field);
        return true;
    }
    template <class F>
    void Current(F f)
    {
        if (auto it = tools.find(current); it != tools.end()) f(it->second);
        events.Cast(0, KOM_TOOLS_TOOL_PROPERTIES_SET);
    }
    template <class F>
    void Selected(uint32_t bit, F f)
    {
        f();
        valid |= bit;
    }
};

class ToolsFakeInteractive final : public KSAInteractiveMode {
public:
    ToolsFakeInteractive() : events(KIS_EVENT_TYPE_MANAGER_ID()) {}
    static const GUID& KIS_EVENT_TYPE_MANAGER_ID();
    bool IsEnabled() override { return enabled; }
    bool SetEnabled(bool on) override
    {
        if (!switchable) return false;
        enabled = on;
        events.Cast(0, 2);
        return true;
    }
    uint8_t GetClickCommand() override { return click; }
    void SetClickCommand(uint8_t c) override
    {
        click = c;
        events.Cast(0, 4);
    }
    int32_t GetMonitor() override { return monitor; }
    void Reset() override { ++resets; }
    bool GetEventSource(KOSEventSource** out) override { return events.Give(out); }

    bool enabled = false, switchable = true;
    uint8_t click = 0x93;
    int32_t monitor = -1;
    int resets = 0;
    ToolsEventSource events;
};

inline HeadlessTestCore toolsCore;

class ToolsEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        toolsCore.Start("tools", 51000, {"framekit.so", "paintkit.so"}, 2,
                        {IID_KWSWindowManager, IID_KWSWindowFactory, IID_KWSWindowSystem, IID_KGSGraphicsFactory,
                         IID_KGSGraphicsManager});
    }
    void TearDown() override
    {
        KDKDisconnectCore();
        toolsCore.Stop();
    }
};

inline const bool kToolsEnvironmentAdded = [] {
    ::testing::AddGlobalTestEnvironment(new ToolsEnvironment);
    return true;
}();

inline void ToolsPump(uint32_t ms = 20) { PumpWindowMessages(ms); }

template <class Check>
bool ToolsPumpUntil(Check check)
{
    return PumpWindowMessagesUntil(check);
}

// The SDK connected to the core's root and the tools package, the window system attached, the
// event managers started; one headless monitor of 1280 x 1024 with a 40-pixel bar at the bottom.
class ToolsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(toolsCore.root, nullptr);
        ASSERT_TRUE(KDKConnectCore(toolsCore.root, u"app_tools.krf"));
        ASSERT_TRUE(KDKConnectGraphics());
        ASSERT_TRUE(KDKConnectWindowSystem());
        if (startsEventManagers) KDKEventManager::Startup();
        kpl::SetHeadlessMonitors({{{0, 0, 1280, 1024}, {0, 0, 1280, 984}}});
        KDKWindowSystem->SetDefaultMonitor(KWS_MONITOR_PRIMARY);
        ForgetLocation();
    }
    void TearDown() override
    {
        ToolsPump(10);
        if (startsEventManagers) KDKEventManager::Shutdown();
        KDKDisconnectWindowSystem();
        KDKDisconnectGraphics();
        KDKDisconnectCore();
    }
    static void ForgetLocation()
    {
        KDKPtr<KOSRegistry> registry;
        if (KDKSystem.IsValid() && KDKSystem->GetRegistry(KOS_REGISTRY_ROOT_USER, &registry) && registry.IsValid() &&
            registry->Open(KOS_REGISTRY_SECTION_APPLICATIONS, u""))
            registry->DeleteKey(u"Tools", true);
    }
    // The SDK connected again, through a root in front of the core's (the test keeps `root`).
    void ConnectThrough(OverlayRoot* root)
    {
        KDKDisconnectWindowSystem();
        KDKDisconnectGraphics();
        KDKDisconnectCore();
        ASSERT_TRUE(KDKConnectCore(root, u"app_tools.krf"));
        ASSERT_TRUE(KDKConnectGraphics());
        ASSERT_TRUE(KDKConnectWindowSystem());
    }
    KSA_TOOLS_LINKS Links()
    {
        KSA_TOOLS_LINKS links;
        links.interactive = [](KISManager*) { return std::unique_ptr<KSAInteractiveMode>(); };
        links.picker = []() { return std::unique_ptr<KSAColorPicker>(); };
        links.interactiveBox = [this](KWSWindow*, uint8_t* choice) {
            *choice = boxChoice;
            return boxEnd;
        };
        links.requestShutdown = [this] { ++shutdowns; };
        return links;
    }
    // A new palette over the fakes (one reference for the test).
    KSAToolsWindow* MakePalette(bool withInteractive = true)
    {
        auto* palette = new KSAToolsWindow(&editor, withInteractive ? &interactive : nullptr, Links());
        ToolsPump(10);
        return palette;
    }

    // False where the code under test starts and stops the event managers itself.
    bool startsEventManagers = true;
    ToolsFakeEditor editor;
    ToolsFakeInteractive interactive;
    uint32_t boxEnd = 2;
    uint8_t boxChoice = 0;
    int shutdowns = 0;
};

inline const GUID& ToolsFakeInteractive::KIS_EVENT_TYPE_MANAGER_ID()
{
    static const GUID id = kpl::MakeGuid("{C6B0B12A-AEF8-4BF8-8EAC-BD8EF638131B}");
    return id;
}
