// The notebook tests' stand-ins: a document manager that records what its host asks of it, a page
// view with a plain window, a view factory making both, a launcher that records the programs the
// notebook starts, and a core on the headless display with the window and graphics modules whose
// SDK is connected to the notebook's resource package.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "KSANotebookWindow.h"
#include "HeadlessTestCore.h"
#include "TemporaryInstall.h"
#include "TestEnvironment.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kom/KOMView.h"
#include "kos/KOSCore.h"
#include "kos/KOSString.h"
#include "kpl/display.h"
#include "kpl/named.h"
#include "kpl/time.h"
#include "kpl/window.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"
#include "kws/KWSWindowSystem.h"

inline std::u16string NotebookText(KOSString* s) { return s != nullptr ? std::u16string(s->GetBuffer(), s->GetLength()) : u""; }

inline bool NotebookGiveString(const std::u16string& text, KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(text.c_str(), out) && *out != nullptr;
}

// Heap object, reference counted; holds its host window and the views and controls it is given.
class RecordingDocumentManager final : public KOMDocumentManager {
public:
    explicit RecordingDocumentManager(KWSWindow* host) : host(host) {}
    uint32_t AddRef() override { return ++m_count; }
    uint32_t Release() override
    {
        const uint32_t n = --m_count;
        if (n == 0) delete this;
        return n;
    }
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }
    void Start(const char16_t* path, uint32_t flags, const KOM_DEVICE_KEY* device) override
    {
        started = true;
        startPath = path != nullptr ? path : u"(none)";
        startFlags = flags;
        startDevice = device != nullptr ? *device : KOM_DEVICE_KEY{-1, -1, -1};
    }
    void Open(const char16_t* path, uint32_t mode) override { opens.emplace_back(path, mode); }
    bool GetFilePath(KOSString** out) override { return NotebookGiveString(filePath, out); }
    bool GetFileTitle(KOSString** out) override { return NotebookGiveString(fileTitle, out); }
    bool IsModified() override { return modified; }
    bool GetHostWindow(KWSWindow** out) override
    {
        *out = host.Get();
        if (*out != nullptr) (*out)->AddRef();
        return *out != nullptr;
    }
    void AddView(KOMView* view) override { views.emplace_back(view); }
    void RemoveView(KOMView* view) override
    {
        std::erase_if(views, [&](const KDKPtr<KOMView>& v) { return v.Get() == view; });
    }
    void SetActiveView(KOMView* view) override { active = view; }
    bool GetActiveView(KOMView** out) override
    {
        *out = active.Get();
        if (*out != nullptr) (*out)->AddRef();
        return *out != nullptr;
    }
    void AddControl(KOMControl* control) override { controls.emplace_back(control); }
    void RemoveControl(KOMControl* control) override
    {
        std::erase_if(controls, [&](const KDKPtr<KOMControl>& c) { return c.Get() == control; });
    }
    void UpdateCommandStates(const uint32_t* commands, uint32_t count) override
    {
        for (uint32_t i = 0; i < count; ++i) stateRequests.push_back(commands[i]);
    }
    bool ExecuteCommand(uint32_t command, const char16_t*) override
    {
        executed.push_back(command);
        // As the real manager: the hosts are asked after the (absent) active view.
        for (auto& control : std::vector<KDKPtr<KOMControl>>(controls))
            if (control->OnCommand(command)) return true;
        return false;
    }
    bool GetName(KOSString**) override { return false; }
    uint32_t GetFlags() override { return 0; }
    bool Load(const char16_t*) override { return false; }
    bool Save(const char16_t*) override { return false; }
    bool GetFileFolder(KOSString**) override { return false; }
    bool GetDocument(KOMDocumentObject**) override { return false; }
    bool GetPageTemplate(KOMPageObject**) override { return false; }
    bool GetSnapToGrid() override { return false; }
    bool GetSnapToAngle() override { return false; }
    bool GetDisplayGrid() override { return false; }
    uint32_t GetGridSpacing() override { return 0; }
    bool GetViewGraphics(KOMView*, KGSGraphics**) override { return false; }
    bool HasViewGraphics(KOMView*) override { return false; }
    void RemoveViewGraphics(KOMView*) override {}
    bool TakeViewGraphicsDirty(KOMView*) override { return false; }
    void AddDeclinedCommand(uint32_t) override {}
    uint32_t GetDeclinedCommandCount() override { return 0; }
    uint32_t GetDeclinedCommand(uint32_t) override { return 0; }
    bool GetCommandState(KOM_COMMAND_STATE*) override { return false; }
    uint32_t DoDragDrop(KWSWindow*, KWSClipboard*, uint32_t) override { return 0; }
    bool GetDragWindow(KWSWindow**) override { return false; }
    void ConnectDevice(KCSDevice*) override {}
    bool GetConnectedDevice(KCSDevice**) override { return false; }
    bool GetDevicePen(KOMObjectPen**) override { return false; }

    KDKPtr<KWSWindow> host;
    bool started = false;
    std::u16string startPath;
    uint32_t startFlags = 0;
    KOM_DEVICE_KEY startDevice{-1, -1, -1};
    std::vector<std::pair<std::u16string, uint32_t>> opens;
    std::u16string filePath;
    std::u16string fileTitle;
    bool modified = false;
    std::vector<KDKPtr<KOMView>> views;
    KDKPtr<KOMView> active;
    std::vector<KDKPtr<KOMControl>> controls;
    std::vector<uint32_t> stateRequests;
    std::vector<uint32_t> executed;

private:
    uint32_t m_count = 1;
};

// A view whose window is a plain child window of `parent` (the manager's host when null).
class NotebookFakeView final : public KOMView {
public:
    NotebookFakeView(KOMDocumentManager* manager, KWSWindow* parent, const char16_t* name) : m_manager(manager)
    {
        KDKPtr<KWSWindow> host(parent);
        if (!host.IsValid()) manager->GetHostWindow(&host);
        KDKWindowFactory->CreateWindow(name, 0, 0, 50, 50, KWS_STYLE_VISIBLE, 0, host.Get(), &window);
    }
    ~NotebookFakeView()
    {
        if (window.IsValid()) window->Close();
    }
    uint32_t AddRef() override { return ++m_count; }
    uint32_t Release() override
    {
        const uint32_t n = --m_count;
        if (n == 0) delete this;
        return n;
    }
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }
    bool GetWindow(KWSWindow** out) override
    {
        *out = window.Get();
        if (*out != nullptr) (*out)->AddRef();
        return *out != nullptr;
    }
    bool GetDocumentManager(KOMDocumentManager** out) override
    {
        *out = m_manager;
        m_manager->AddRef();
        return true;
    }
    uint32_t GetEditActionScope(uint32_t) override { return 0; }
    bool IsEditActionEnabled(uint32_t) override { return false; }
    bool GetSelection(KOMObject**) override { return false; }
    void ClearSelection() override {}
    void SetActive(bool) override {}
    void OnObjectChanged(KOMObject*) override {}
    void OnObjectMetaDataChanged(KOMObject*, const char16_t*) override {}
    void OnObjectNotify2(KOMObject*) override {}
    void OnObjectStyleChanged(KOMObject*, uint32_t) override {}
    void OnObjectNotify4(KOMObject*) override {}
    void OnObjectNotify5(KOMObject*) override {}
    void OnDrawObject(KOMObject*, KGSGraphics*, uint32_t, uint32_t, uint32_t) override {}
    void OnHitTestObject(KOMObject*, float, float, uint32_t, KOSTransform*, uint32_t, uint32_t*) override {}
    void OnObjectAdded(KOMObject*, KOMObject*) override {}
    void OnObjectRemoved(KOMObject*, KOMObject*) override {}
    void OnObjectReordered(KOMObject*, KOMObject*) override {}
    void SetCurrentLayer(KOMPageObject*, KOMLayerObject*) override {}
    void OnLayerChanged(KOMPageObject*, KOMLayerObject*) override {}
    void OnRegionsChanged() override {}
    void SetDocument(KOMDocumentObject*) override {}
    void SetCurrentPage(KOMDocumentObject*, KOMPageObject*) override {}
    void OnUndoStateChanged(KOMDocumentObject*) override {}
    void OnToolChanged() override {}
    void OnToolOptionsChanged() override {}
    void OnToolPropertiesChanged(KOMObject*, uint32_t) override {}
    void OnSelectionChanged(KOMSelectionObject*) override {}
    void OnSelectionNotify1(KOMSelectionObject*) override {}
    void OnSelectionNotify2(KOMSelectionObject*, KOMObject*) override {}
    void RefreshMultimediaObject(KOMObject*) override {}
    bool GetCommandState(KOM_COMMAND_STATE*) override { return false; }
    bool ExecuteCommand(uint32_t, const char16_t*) override { return false; }
    void InvalidatePenArea(KOMObjectPen*) override {}
    void FlushRedraw() override {}
    void Redraw() override {}
    void FitToWindow() override {}
    void SaveViewState() override {}
    void RestoreViewState() override {}
    void SetFullScreen(uint32_t) override {}
    void InsertObject(KOMObject*, uint32_t) override {}
    void SetPendingInsert(KOMObjectPen*, KGSImage*, const KOS_POINTF*) override {}

    KDKPtr<KWSWindow> window;

private:
    KOMDocumentManager* m_manager;
    uint32_t m_count = 1;
};

// Makes recording managers and fake views; the page lists only when `withLists` is set.
class NotebookFakeViewFactory final : public KOMObjectViewFactory {
public:
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; } // lives on the test's stack
    bool QueryInterface(const GUID* id, void** out) override
    {
        if (id != nullptr && *id == IID_KOMObjectViewFactory) {
            *out = this;
            return true;
        }
        *out = nullptr;
        return false;
    }
    bool CreateDocumentManager(const char16_t*, KWSWindow* host, uint32_t flags, KOMDocumentManager** out) override
    {
        managerFlags = flags;
        manager = new RecordingDocumentManager(host);
        *out = manager;
        return true;
    }
    bool CreateSinglePageView(KOMDocumentManager* m, KWSWindow* parent, uint32_t, uint32_t, uint32_t, uint32_t,
                              uint32_t, uint32_t, uint32_t, uint32_t, float, uint32_t, uint32_t, uint32_t, uint32_t,
                              KOMView** out) override
    {
        pageView = new NotebookFakeView(m, parent, u"PAGE_VIEW");
        *out = pageView;
        return true;
    }
    bool CreateMultiPageView(KOMDocumentManager* m, KWSWindow* parent, uint32_t, uint32_t, uint32_t, uint32_t,
                             uint32_t, uint32_t, uint32_t, uint32_t, KOMView** out) override
    {
        *out = withLists ? new NotebookFakeView(m, parent, u"THUMBNAILS") : nullptr;
        return *out != nullptr;
    }
    bool CreateFileAttachmentView(KOMDocumentManager* m, KWSWindow* parent, uint32_t, uint32_t, uint32_t, uint32_t,
                                  uint32_t, uint32_t, uint32_t, uint32_t, KOMView** out) override
    {
        *out = withLists ? new NotebookFakeView(m, parent, u"ATTACHMENTS") : nullptr;
        return *out != nullptr;
    }
    bool CreateSelectionManager(KOMView*, KWSWindow*, KOMSelectionManagerCallback*, uint32_t, int32_t, int32_t,
                                int32_t, int32_t, int32_t, int32_t, uint8_t, uint8_t, uint32_t, uint32_t, uint32_t,
                                uint32_t, KOMSelectionManager**) override
    {
        return false;
    }

    bool withLists = false;
    uint32_t managerFlags = 0;
    RecordingDocumentManager* manager = nullptr; // held by the window
    NotebookFakeView* pageView = nullptr;        // held by the window
};

class RecordingLauncher final : public KSANotebookLauncher {
public:
    void Launch(const char16_t* id, const char16_t* commandLine) override
    {
        launches.emplace_back(id, commandLine != nullptr ? commandLine : u"(none)");
    }
    std::vector<std::pair<std::u16string, std::u16string>> launches;
};

inline HeadlessTestCore notebookCore;

class NotebookEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        notebookCore.Start("notebook", 52000, {"framekit.so", "paintkit.so"}, 2,
                           {IID_KWSWindowManager, IID_KWSWindowFactory, IID_KWSWindowSystem, IID_KGSGraphicsFactory,
                            IID_KGSGraphicsManager});
    }
    void TearDown() override
    {
        KDKDisconnectCore();
        notebookCore.Stop();
    }
};

inline const bool kNotebookEnvironmentAdded = [] {
    ::testing::AddGlobalTestEnvironment(new NotebookEnvironment);
    return true;
}();

// Dispatches the window thread's messages for about `ms` milliseconds.
inline void NotebookPump(uint32_t ms = 20)
{
    const uint64_t end = kpl::GetTickCount64() + ms;
    do {
        kpl::MSG message{};
        while (kpl::PeekMessage(&message, nullptr, 0, 0, kpl::PM_REMOVE)) {
            kpl::TranslateMessage(&message);
            kpl::DispatchMessage(&message);
        }
        kpl::MsgWaitForMultipleObjects(0, nullptr, false, 2, kpl::QS_ALLINPUT);
    } while (kpl::GetTickCount64() < end);
}

// The SDK connected to the core's root (or `root`) and the notebook's package, with the graphics
// and window systems attached.
class NotebookTest : public ::testing::Test {
protected:
    void Connect(KOSRoot* root)
    {
        ASSERT_NE(root, nullptr);
        ASSERT_TRUE(KDKConnectCore(root, u"app_notebook.krf"));
        ASSERT_TRUE(KDKConnectGraphics());
        ASSERT_TRUE(KDKConnectWindowSystem());
    }
    void SetUp() override { Connect(notebookCore.root); }
    void TearDown() override
    {
        NotebookPump(10);
        KDKDisconnectWindowSystem();
        KDKDisconnectGraphics();
        KDKDisconnectCore();
    }
};
