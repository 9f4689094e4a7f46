// The list selection manager's tests: a manager made by the module's factory over a plain window
// on the headless display and an owner that lays out a grid of equal items and records what the
// manager tells it. Window events are delivered by calling the manager's handlers with the list
// window, as the window system does; the editor's clipboard manager reads dropped data.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "../clipboard/ClipboardTest.h"
#include "DocumentRecorders.h"
#include "KOMObjectViewFactoryImpl.h"
#include "PumpMessages.h"
#include "lists/KSASelectionManager.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kom/KOMSelectionManager.h"
#include "kom/KOMView.h"
#include "kws/KWSKeys.h"
#include "kws/KWSWindowFactory.h"

struct KSASelectionManagerTestPeer {
    static void SetKeys(KOMSelectionManager* m, bool (*keys)(uint8_t))
    {
        static_cast<KSASelectionManager*>(m)->m_keyState = keys;
    }
    static void SetMenuRunner(KOMSelectionManager* m, std::function<void(KWSMenuWindow*)> run)
    {
        static_cast<KSASelectionManager*>(m)->m_runDropMenu = std::move(run);
    }
    static KSASelectionManager* Impl(KOMSelectionManager* m) { return static_cast<KSASelectionManager*>(m); }
};

inline bool g_listTestKeys[256] = {};
inline bool ListTestKeyState(uint8_t key) { return g_listTestKeys[key]; }

// The owner: `count` items of `width` x `height` in rows of `columns`, `gap` apart, from `origin`.
class ListTestOwner final : public KOMSelectionManagerCallback {
public:
    uint32_t GetItemCount() override { return count; }
    KOSRECT* GetItemBounds(KOSRECT* out, uint32_t index) override
    {
        const float x = origin + static_cast<float>(index % columns) * (width + gap);
        const float y = origin + static_cast<float>(index / columns) * (height + gap);
        *out = KOSRECT{x, y, x + width, y + height};
        return out;
    }
    void OnItemActivated(uint32_t index) override { calls.push_back("activated " + std::to_string(index)); }
    void OnContextMenu(float x, float y) override
    {
        calls.push_back("menu " + std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y)));
    }
    void RequestRepaint() override { ++repaints; }
    void GetItemHighlightColors(uint32_t, uint32_t, uint32_t* fill, uint32_t* line) override
    {
        if (highlightFill != 0) *fill = highlightFill;
        (void)line;
    }
    void OnSelectionTracking() override { ++tracking; }
    void OnSelectionCommitted() override { ++committed; }
    uint32_t FillDragData(KWSClipboard* clipboard) override
    {
        calls.push_back("fill");
        if (fill) fill(clipboard);
        return allowedOut;
    }
    void OnDragEnded(KWSClipboard*) override { calls.push_back("ended"); }
    void OnDeleteItems() override { calls.push_back("delete"); }
    void MoveSelectedItems(uint32_t target) override { calls.push_back("move " + std::to_string(target)); }
    void InsertDroppedData(uint32_t target, uint8_t onto, float, float, KWSClipboard*, KOSList* objects,
                           uint32_t kind, uint32_t, uint8_t) override
    {
        calls.push_back("insert " + std::to_string(target) + (onto != 0 ? " onto" : "") + " kind " +
                        std::to_string(kind) + " objects " +
                        std::to_string(objects != nullptr ? objects->GetCount() : 0));
        // The manager empties its list after the drop: keep where the objects start.
        insertedTopLeft = {1e9f, 1e9f};
        KDKPtr<KOSEnumeration> items;
        if (objects == nullptr || !objects->GetEnumeration(&items)) return;
        while (items->HasMoreElements()) {
            KOSInterface* item = nullptr; // borrowed
            if (!items->GetNextElement(&item)) break;
            KDKPtr<KOMObject> object = KOMQuery<KOMObject>(item, IID_KOMObject);
            KOSRECT r{};
            if (!object.IsValid()) continue;
            object->GetBoundingRect(&r);
            insertedTopLeft = {std::min(insertedTopLeft.x, r.left), std::min(insertedTopLeft.y, r.top)};
        }
    }
    void DrawDropPreview(KGSGraphics*, uint32_t target, float, float, KOSList*, uint32_t) override
    {
        calls.push_back("preview " + std::to_string(target));
    }
    int32_t ChooseDropEffect(KWSClipboard*, uint32_t, float, float) override { return chosenEffect; }
    uint32_t GetAcceptedContentKinds() override { return acceptedKinds; }
    uint32_t GetReadFlags() override { return 0x100; }
    uint32_t GetPlacementFlags(uint32_t) override { return placement; }
    bool IsDropDisabled() override { return dropDisabled; }
    bool GetPointTransform(KOSTransform** out) override
    {
        *out = nullptr;
        return false;
    }

    uint32_t count = 7, columns = 3;
    float width = 40, height = 30, gap = 20, origin = 10;
    uint32_t acceptedKinds = 1, placement = KOM_PLACE_BETWEEN_ITEMS, allowedOut = 3, highlightFill = 0;
    int32_t chosenEffect = -1;
    bool dropDisabled = false;
    std::function<void(KWSClipboard*)> fill;
    std::vector<std::string> calls;
    int repaints = 0, tracking = 0, committed = 0;
    KOS_POINTF insertedTopLeft{-1, -1};
};

// A document manager whose drag loop runs `loop` in place of the system's; the active view is kept.
class ListTestDocumentManager final : public KOMDocumentManager {
public:
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; } // lives in the fixture
    bool QueryInterface(const GUID*, void** out) override { return None(out); }
    bool GetName(KOSString** out) override { return None(out); }
    uint32_t GetFlags() override { return flags; }
    void Start(const char16_t*, uint32_t, const KOM_DEVICE_KEY*) override {}
    void Open(const char16_t*, uint32_t) override {}
    bool Load(const char16_t*) override { return false; }
    bool Save(const char16_t*) override { return false; }
    bool GetFilePath(KOSString** out) override { return None(out); }
    bool GetFileFolder(KOSString** out) override { return None(out); }
    bool GetFileTitle(KOSString** out) override { return None(out); }
    bool GetDocument(KOMDocumentObject** out) override { return Give(document.Get(), out); }
    bool IsModified() override { return false; }
    bool GetPageTemplate(KOMPageObject** out) override { return Give(pageTemplate.Get(), out); }
    bool GetSnapToGrid() override { return false; }
    bool GetSnapToAngle() override { return false; }
    bool GetDisplayGrid() override { return false; }
    uint32_t GetGridSpacing() override { return 0; }
    bool GetViewGraphics(KOMView*, KGSGraphics** out) override { return None(out); }
    bool HasViewGraphics(KOMView*) override { return false; }
    void RemoveViewGraphics(KOMView*) override {}
    bool TakeViewGraphicsDirty(KOMView*) override { return false; }
    bool GetHostWindow(KWSWindow** out) override { return None(out); }
    void AddView(KOMView* view) override { view->SetDocument(document.Get()); }
    void RemoveView(KOMView*) override {}
    void SetActiveView(KOMView* view) override { active = view; }
    bool GetActiveView(KOMView** out) override
    {
        *out = active;
        if (active != nullptr) active->AddRef();
        return active != nullptr;
    }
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
        commands.push_back(command);
        if (onCommand) onCommand(command);
        return true;
    }
    bool GetCommandState(KOM_COMMAND_STATE*) override { return false; }
    uint32_t DoDragDrop(KWSWindow* window, KWSClipboard* data, uint32_t allowed) override
    {
        ++loops;
        return loop ? loop(window, data, allowed) : 0;
    }
    bool GetDragWindow(KWSWindow** out) override { return None(out); }
    void ConnectDevice(KCSDevice*) override {}
    bool GetConnectedDevice(KCSDevice** out) override { return None(out); }
    bool GetDevicePen(KOMObjectPen** out) override { return None(out); }

    KOMView* active = nullptr; // not counted
    int loops = 0;
    uint32_t flags = 0;
    KDKPtr<KOMDocumentObject> document;
    KDKPtr<KOMPageObject> pageTemplate;
    std::vector<std::vector<uint32_t>> refreshed;
    std::vector<uint32_t> commands;
    std::function<void(uint32_t)> onCommand;
    std::function<uint32_t(KWSWindow*, KWSClipboard*, uint32_t)> loop;

private:
    template <class T>
    static bool None(T** out)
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
};

class ListTest : public ClipboardTest {
protected:
    void SetUp() override
    {
        ClipboardTest::SetUp();
        ASSERT_TRUE(KDKConnectGraphics());
        ASSERT_TRUE(KDKConnectWindowSystem());
        KOMEditorModule().clipboardManager = manager.Get();
        std::fill(std::begin(g_listTestKeys), std::end(g_listTestKeys), false);
        ASSERT_TRUE(KDKWindowFactory->CreateWindow(u"list", 0, 0, 400, 300, KWS_STYLE_VISIBLE, 0, nullptr, &list));
        view.Attach(new RecordingView());
        view->manager = &documents;
        documents.active = view.Get();
    }
    void TearDown() override
    {
        selection.Release();
        list.Release();
        other.Release();
        documents.document.Release();
        documents.pageTemplate.Release();
        view.Release();
        PumpWindowMessages(0); // the windows close on the message loop
        KDKDisconnectWindowSystem();
        KDKDisconnectGraphics();
        ClipboardTest::TearDown();
    }

    // A manager from the module's factory with the page list's spacings and margins.
    KOMSelectionManager* Make(uint32_t flags = 0, bool showInsertPoint = true, bool copyOnly = false,
                              bool withView = true)
    {
        KOMObjectViewFactoryImpl viewFactory;
        EXPECT_TRUE(viewFactory.CreateSelectionManager(withView ? view.Get() : nullptr, list.Get(), &owner, flags, 20, 20,
                                                       4, 4, 10, 20, showInsertPoint, copyOnly, kActiveFill,
                                                       kActiveLine, kInactiveFill, kInactiveLine, &selection));
        KSASelectionManagerTestPeer::SetKeys(selection.Get(), ListTestKeyState);
        return selection.Get();
    }
    KSASelectionManager* Impl() { return KSASelectionManagerTestPeer::Impl(selection.Get()); }

    // Centre of item i.
    KOS_POINTF At(uint32_t i)
    {
        KOSRECT r{};
        owner.GetItemBounds(&r, i);
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    void Press(KOS_POINTF p, uint8_t key = KWS_KEY_LEFT_BUTTON) { Impl()->OnMouseDown(list.Get(), key, p.x, p.y, 0); }
    void Move(KOS_POINTF p, uint8_t key = KWS_KEY_LEFT_BUTTON) { Impl()->OnMouseMove(list.Get(), key, p.x, p.y, 0); }
    void Lift(KOS_POINTF p, uint8_t key = KWS_KEY_LEFT_BUTTON) { Impl()->OnMouseUp(list.Get(), key, p.x, p.y, 0); }
    void Click(uint32_t i) { Press(At(i)), Lift(At(i)); }
    void Key(uint8_t key) { Impl()->OnKeyDown(list.Get(), key); }
    void Hold(uint8_t key, bool held = true) { g_listTestKeys[key] = held; }
    // Gives the focus to another window, so that the list has none.
    void FocusElsewhere()
    {
        ASSERT_TRUE(KDKWindowFactory->CreateWindow(u"other", 500, 0, 100, 100, KWS_STYLE_VISIBLE, 0, nullptr, &other));
        other->SetFocus();
        ASSERT_FALSE(list->HasFocus());
    }
    std::vector<uint32_t> Selected()
    {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < selection->GetSelectedCount(); ++i)
            out.push_back(static_cast<uint32_t>(selection->GetSelectedItem(i)));
        return out;
    }
    void Select(std::initializer_list<uint32_t> items)
    {
        selection->ClearSelection();
        for (uint32_t i : items) selection->SelectItem(i);
    }

    // A drag clipboard as a drop brings it: editor objects of content kind 1.
    KDKPtr<TestClipboard> ObjectData(std::initializer_list<KOMObject*> objects)
    {
        KDKPtr<TestClipboard> data;
        data.Attach(new TestClipboard(1));
        data->SetData(KOMEditorModule().clipboardFormat, Data(Payload(1, objects)).Get());
        return data;
    }

    static constexpr uint32_t kActiveFill = 0x400000FF, kActiveLine = 0xFF0000FF;
    static constexpr uint32_t kInactiveFill = 0x40808080, kInactiveLine = 0xFF808080;
    static constexpr uint8_t kShift = 78, kControl = 79;
    static constexpr uint8_t kLeft = 100, kUp = 101, kRight = 102, kDown = 103;

    ListTestOwner owner;
    ListTestDocumentManager documents;
    KDKPtr<RecordingView> view; // names `documents` as its manager
    KDKPtr<KWSWindow> list, other;
    KDKPtr<KOMSelectionManager> selection;
};
