// The page view's tests: a view made by the module's factory for a recording document manager,
// over a document of the object model, on the headless display. The view is driven by calling its
// window handlers with the page window, as the window system would.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "EditorTest.h"
#include "KOMCursorManager.h"
#include "KOMEditorToolsImpl.h"
#include "KOMHelperSupport.h"
#include "KSASinglePageWindow.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKSettings.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kom/KOMObjectFactory.h"
#include "kpl/time.h"
#include "kpl/window.h"
#include "kws/KWSKeys.h"

// Reaches the view's state that the tests check.
struct KSASinglePageTestPeer {
    static KWSMenuWindow* ShownMenu(KSASinglePageWindow* v) { return v->m_shownMenu; }
    static KWSWindow* PageWindow(KSASinglePageWindow* v) { return v->m_pageWindow.Get(); }
    static KOSTransform* Transform(KSASinglePageWindow* v) { return v->m_viewTransform.Get(); }
    static KOSRECT PageRect(KSASinglePageWindow* v) { return v->m_pageRect; }
    static KOSRECT Pending(KSASinglePageWindow* v) { return v->m_pendingRedraw; }
    static void ClearPending(KSASinglePageWindow* v) { v->m_pendingRedraw = {}; }
    static float Zoom(KSASinglePageWindow* v) { return v->m_zoom; }
    static void SetZoom(KSASinglePageWindow* v, float zoom, bool fit)
    {
        v->m_zoom = zoom;
        v->m_fitToWindow = fit;
    }
    static bool Fit(KSASinglePageWindow* v) { return v->m_fitToWindow; }
    static uint32_t Steps(KSASinglePageWindow* v) { return v->m_zoomSteps; }
    static uint32_t Posts(KSASinglePageWindow* v) { return v->m_redrawPosts; }
    static uint32_t Rebuilds(KSASinglePageWindow* v) { return v->m_cacheRebuilds; }
    static uint32_t ContentRebuilds(KSASinglePageWindow* v) { return v->m_contentRebuilds; }
    static bool ComposedFromLayer(KSASinglePageWindow* v) { return v->m_composedFromLayer; }
    static void AlwaysUseTheLayer(KSASinglePageWindow* v) { v->m_layerAlways = true; }
    static uint32_t Publications(KSASinglePageWindow* v) { return v->m_publications; }
    static bool Quiet(KSASinglePageWindow* v) { return v->m_quietSelection; }
    static uint32_t GestureFlags(KSASinglePageWindow* v) { return v->m_gestureFlags; }
    static KOMSelectionObject* Selection(KSASinglePageWindow* v) { return v->m_selection.Get(); }
    static KOMLayerObject* Layer(KSASinglePageWindow* v) { return v->m_layer.Get(); }
    static const std::u16string& Cursor(KSASinglePageWindow* v) { return v->m_cursorName; }
    static void SetKeys(KSASinglePageWindow* v, bool (*keys)(uint8_t)) { v->m_keyState = keys; }
    static uint32_t PenFlags(KSASinglePageWindow* v, uint32_t tool)
    {
        float spacing = 0;
        return v->PenFlags(tool, &spacing);
    }
    static KWSMenuWindow* NoSelectionMenu(KSASinglePageWindow* v) { return v->m_noSelectionMenu.Get(); }
    static KWSMenuWindow* SelectionMenu(KSASinglePageWindow* v) { return v->m_selectionMenu.Get(); }
};

// A document manager that keeps one view, its document, a drawing surface per view and the command
// refreshes the view asks for.
class RecordingDocumentManager final : public KOMDocumentManager {
public:
    uint32_t AddRef() override { return ++m_count; }
    uint32_t Release() override { return --m_count; } // lives on the test's stack
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }
    bool GetName(KOSString** out) override { return Null(out); }
    uint32_t GetFlags() override { return flags; }
    void Start(const char16_t*, uint32_t, const KOM_DEVICE_KEY*) override {}
    void Open(const char16_t* path, uint32_t) override { opened.push_back(path != nullptr ? path : u""); }
    bool Load(const char16_t*) override { return false; }
    bool Save(const char16_t*) override { return false; }
    bool GetFilePath(KOSString** out) override { return Null(out); }
    bool GetFileFolder(KOSString** out) override { return Null(out); }
    bool GetFileTitle(KOSString** out) override { return Null(out); }
    bool GetDocument(KOMDocumentObject** out) override { return Give(document.Get(), out); }
    bool IsModified() override { return false; }
    bool GetPageTemplate(KOMPageObject** out) override { return Null(out); }
    bool GetSnapToGrid() override { return snapToGrid; }
    bool GetSnapToAngle() override { return snapToAngle; }
    bool GetDisplayGrid() override { return displayGrid; }
    uint32_t GetGridSpacing() override { return gridSpacing; }
    bool GetViewGraphics(KOMView*, KGSGraphics** out) override
    {
        if (!image.IsValid()) {
            KDKPtr<KGSOffScreenGraphics> made;
            if (!KDKGraphicsFactory.IsValid() || !KDKGraphicsFactory->CreateOffScreenGraphics(imageWidth, imageHeight, &made))
                return Null(out);
            image = made.Get();
            dirty = true;
        }
        return Give(image.Get(), out);
    }
    bool HasViewGraphics(KOMView*) override { return image.IsValid(); }
    void RemoveViewGraphics(KOMView*) override { image.Release(); }
    bool TakeViewGraphicsDirty(KOMView*) override
    {
        const bool was = dirty || !image.IsValid();
        dirty = false;
        return was;
    }
    bool GetHostWindow(KWSWindow** out) override { return Null(out); }
    void AddView(KOMView* added) override
    {
        view = added;
        added->SetDocument(document.Get());
    }
    void RemoveView(KOMView* removed) override
    {
        if (view == removed) view = nullptr;
    }
    void SetActiveView(KOMView*) override {}
    bool GetActiveView(KOMView** out) override { return Give(view, out); }
    void AddControl(KOMControl*) override {}
    void RemoveControl(KOMControl*) override {}
    void AddDeclinedCommand(uint32_t) override {}
    uint32_t GetDeclinedCommandCount() override { return 0; }
    uint32_t GetDeclinedCommand(uint32_t) override { return 0; }
    void UpdateCommandStates(const uint32_t* commands, uint32_t count) override
    {
        refreshed.emplace_back(commands, commands + count);
    }
    bool ExecuteCommand(uint32_t command, const char16_t*) override
    {
        executed.push_back(command);
        return false;
    }
    bool GetCommandState(KOM_COMMAND_STATE* state) override
    {
        state->enabled = enabledCommands.count(state->command) != 0;
        state->checked = checkedCommands.count(state->command) != 0;
        return true;
    }
    // The drag loop runs `dragLoop` (none: no loop), one at a time.
    uint32_t DoDragDrop(KWSWindow* window, KWSClipboard* data, uint32_t allowed) override
    {
        if (!dragLoop || dragging) return 0;
        dragging = true;
        const uint32_t effect = dragLoop(window, data, allowed);
        dragging = false;
        return effect;
    }
    bool GetDragWindow(KWSWindow** out) override
    {
        Null(out);
        return dragging;
    }
    void ConnectDevice(KCSDevice*) override {}
    bool GetConnectedDevice(KCSDevice** out) override { return Null(out); }
    bool GetDevicePen(KOMObjectPen** out) override { return Null(out); }

    uint32_t flags = 0x2 | 0x4 | 0x8 | 0x200;
    bool snapToGrid = false, snapToAngle = false, displayGrid = false;
    uint32_t gridSpacing = 20;
    uint32_t imageWidth = 800, imageHeight = 600;
    bool dirty = true;
    KDKPtr<KOMDocumentObject> document;
    KDKPtr<KGSGraphics> image;
    KOMView* view = nullptr;
    std::vector<std::vector<uint32_t>> refreshed;
    std::vector<std::u16string> opened;
    std::function<uint32_t(KWSWindow*, KWSClipboard*, uint32_t)> dragLoop;
    bool dragging = false;
    std::vector<uint32_t> executed;
    std::set<uint32_t> enabledCommands, checkedCommands;

private:
    template <class T>
    static bool Null(T** out)
    {
        if (out != nullptr) *out = nullptr;
        return false;
    }
    template <class T, class U>
    static bool Give(U* value, T** out)
    {
        *out = value;
        if (value == nullptr) return false;
        value->AddRef();
        return true;
    }
    std::atomic<uint32_t> m_count{1};
};

// Runs the window system's messages of this (the GUI) thread for `ms` milliseconds, at least once.
inline void ViewTestPump(uint32_t ms = 0)
{
    const uint64_t end = kpl::GetTickCount64() + ms;
    do {
        kpl::MSG msg{};
        while (kpl::PeekMessage(&msg, nullptr, 0, 0, kpl::PM_REMOVE)) {
            kpl::TranslateMessage(&msg);
            kpl::DispatchMessage(&msg);
        }
        if (ms > 0) kpl::MsgWaitForMultipleObjects(0, nullptr, false, 5, kpl::QS_ALLINPUT);
    } while (kpl::GetTickCount64() < end);
}

// Modifier and button states the view reads, set by the tests.
inline bool g_viewTestKeys[256] = {};
inline bool ViewTestKeyState(uint8_t key) { return g_viewTestKeys[key]; }

class ViewTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        ASSERT_TRUE(KDKConnectCore(editorCore.root, u"canvasedit.krf"));
        ASSERT_TRUE(KDKConnectGraphics());
        ASSERT_TRUE(KDKConnectWindowSystem());
        hives.emplace("page-view");
        KOMEditorState& state = KOMEditorModule();
        state.objectFactory = KOMRootService<KOMObjectFactory>(IID_KOMObjectFactory);
        ASSERT_TRUE(state.objectFactory.IsValid());
        factory = state.objectFactory;
        state.editorTools.Attach(KOMEditorToolsImpl::Create());
        state.cursorManager.Attach(KOMCursorManager::Create());
        state.editorObjectType = factory->RegisterObjectType(&KOM_EDITOR_OBJECT_TYPE_ID);
        state.namedIds[0] = factory->RegisterNamedId(&KOM_EDITOR_NAMED_ID_1);
        state.namedIds[1] = factory->RegisterNamedId(&KOM_EDITOR_NAMED_ID_2);
        state.windowCommandIds[0] = KDKWindowSystem->AllocateCommandID();
        std::fill(std::begin(g_viewTestKeys), std::end(g_viewTestKeys), false);
        manager.document = NewDocument(1);
    }
    void TearDown() override
    {
        view.Release();
        ViewTestPump(); // the windows close on the message loop
        manager.document.Release();
        manager.image.Release();
        factory.Release();
        if (KOMEditorModule().windowCommandIds[0] != 0xFFFF)
            KDKWindowSystem->FreeCommandID(KOMEditorModule().windowCommandIds[0]);
        KOMEditorModule().windowCommandIds[0] = 0xFFFF;
        KDKDisconnectWindowSystem();
        KDKDisconnectGraphics();
        EditorTest::TearDown();
        hives.reset();
    }

    // A view over the manager's document, laid out for a w x h viewport.
    KSASinglePageWindow* MakeView(uint32_t flags = 0, float w = 800, float h = 600)
    {
        KSA_SINGLE_PAGE_ARGS args;
        args.flags = flags;
        view.Attach(KSASinglePageWindow::Create(&manager, nullptr, args));
        KSASinglePageTestPeer::SetKeys(view.Get(), ViewTestKeyState);
        KDKPtr<KWSWindow> outer;
        if (view->GetWindow(&outer)) outer->SetSize(w, h);
        view->LayoutTo(w, h);
        return view.Get();
    }
    // The view at a fixed zoom with the page at the window's origin (page 400 x 300 at zoom 2 in
    // a 100 x 100 viewport: no centring offset).
    KSASinglePageWindow* MakeZoomedView(float zoom = 2.0f)
    {
        MakeView(0, 100, 100);
        KSASinglePageTestPeer::SetZoom(view.Get(), zoom, false);
        view->LayoutTo(100, 100);
        return view.Get();
    }
    void SetTool(uint32_t tool) { KOMEditorModule().editorTools->SetCurrentTool(tool); }

    KWSWindow* Page() { return KSASinglePageTestPeer::PageWindow(view.Get()); }
    void Press(float x, float y, uint8_t key = KWS_KEY_LEFT_BUTTON) { view->OnMouseDown(Page(), key, x, y, ++time); }
    void Move(float x, float y, uint8_t key = KWS_KEY_LEFT_BUTTON) { view->OnMouseMove(Page(), key, x, y, ++time); }
    void Release(float x, float y, uint8_t key = KWS_KEY_LEFT_BUTTON) { view->OnMouseUp(Page(), key, x, y, ++time); }
    // A press, `steps` moves along the straight line and a release, in window coordinates.
    void Drag(float x1, float y1, float x2, float y2, int steps = 10)
    {
        Press(x1, y1);
        for (int i = 1; i <= steps; ++i) Move(x1 + (x2 - x1) * i / steps, y1 + (y2 - y1) * i / steps);
        Release(x2, y2);
    }

    KDKPtr<KOMPageObject> NewPage(float width = 400, float height = 300)
    {
        KDKPtr<KOMLayerObject> layer;
        EXPECT_TRUE(factory->CreateLayer(nullptr, &layer));
        KDKPtr<KOSList> layers;
        KDKObjectFactory->CreateList(&layers);
        layers->AddTail(layer.Get());
        KDKPtr<KOMPageObject> page;
        EXPECT_TRUE(factory->CreatePage(width, height, 0xFFFFFFFF, layers.Get(), &page));
        page->SetCurrentLayerAt(0);
        return page;
    }
    KDKPtr<KOMDocumentObject> NewDocument(uint32_t pages, float width = 400, float height = 300)
    {
        KDKPtr<KOMDocumentObject> document;
        EXPECT_TRUE(factory->CreateDocument(nullptr, &document));
        for (uint32_t i = 0; i < pages; ++i) document->AddPage(NewPage(width, height).Get());
        if (pages > 0) document->SetCurrentPageAt(0);
        return document;
    }
    KOMLayerObject* Layer() { return KSASinglePageTestPeer::Layer(view.Get()); }
    KOMSelectionObject* Selection() { return KSASinglePageTestPeer::Selection(view.Get()); }
    // The client size of the view's scroll window (the viewport the layout fits).
    KOS_POINTF Viewport()
    {
        KOS_POINTF size{};
        KDKPtr<KWSWindow> outer;
        if (view->GetWindow(&outer)) outer->GetClientSize(&size.x, &size.y);
        return size;
    }
    KDKPtr<KOMObject> AddRectangle(float x1, float y1, float x2, float y2)
    {
        KDKPtr<KOMObject> object;
        EXPECT_TRUE(factory->CreateRectangle(x1, y1, x2, y2, 1, 0xFF000000, 0, 0xFFFFFFFF, 0, &object));
        EXPECT_TRUE(Layer()->AddObject(object.Get()));
        return object;
    }
    KDKPtr<KOMObject> AddStroke(std::vector<KOS_POINTF> points)
    {
        KDKPtr<KOMObject> object;
        EXPECT_TRUE(factory->CreateStroke(points.data(), static_cast<uint32_t>(points.size()), 2, 0xFF000000, 0xFF,
                                          0, nullptr, &object));
        EXPECT_TRUE(Layer()->AddObject(object.Get()));
        return object;
    }
    KDKPtr<KOMObject> Child(KOMGroupObject* group, uint32_t index)
    {
        KDKPtr<KOMObject> child;
        group->GetChild(index, &child);
        return child;
    }
    static KOSRECT Bounds(KOMObject* object)
    {
        KOSRECT r{};
        object->GetBoundingRect(&r);
        return r;
    }
    static void SetFlag(KOMObject* object, const char16_t* name, bool on)
    {
        KDKPtr<KOSData> data;
        const uint8_t byte = on ? 1 : 0;
        ASSERT_TRUE(KDKObjectFactory->CreateData(&byte, 1, false, &data));
        object->SetMetaData(name, data.Get(), 0);
    }
    static void SetText(KOMObject* object, const char16_t* name, const char16_t* text)
    {
        KDKPtr<KOSString> value;
        ASSERT_TRUE(KOMMakeString(text, &value));
        object->SetMetaData(name, value.Get(), 0);
    }

    std::optional<TemporaryHives> hives;
    KDKPtr<KOMObjectFactory> factory;
    RecordingDocumentManager manager;
    KDKPtr<KSASinglePageWindow> view;
    uint32_t time = 1000;
};
