// The board tests drive a document manager as its attached capture device, its local storage,
// interactive mode and the activity wizard would: the device objects are fakes behind the real
// device interfaces, their records are cast to the manager's listener on the window thread, and
// the view inserts what the manager hands it into the document as the page view does.
#pragma once

#include <memory>

#include "../documents/DocumentTest.h"
#include "BoardDevices.h"
#include "FakeDeviceOperations.h"
#include "KOMDeviceManagerImpl.h"
#include "KOMDocumentMedia.h"
#include "KOMPageDialogs.h"
#include "KOMPaste.h"
#include "UnusedInteractiveOperations.h"
#include "kcs/KCSLocalStorage.h"
#include "kom/KOMObjectPen.h"

// A stylus, an eraser or a plain pen.
class BoardPen final : public KOMEditorCounted<KCSEraser> {
public:
    BoardPen(uint32_t kind, uint32_t color, float width) : kind(kind), color(color), width(width) {}
    bool QueryInterface(const GUID* id, void** out) override
    {
        if (*id == IID_KCSStylus) {
            if (kind != KCS_PEN_STYLUS) return *out = nullptr, false;
            *out = &m_stylus;
            AddRef();
            return true;
        }
        if (*id == IID_KCSEraser && kind != KCS_PEN_ERASER) return *out = nullptr, false;
        return Answer(this, id, out, IID_KCSEraser, IID_KCSPen, IID_KOSInterface);
    }
    bool GetName(KOSString** out) override { return *out = nullptr, false; }
    bool GetIcon(KGSImage** out) override { return *out = nullptr, false; }
    uint32_t GetKind() override { return kind; }
    uint32_t GetStyle() override { return 0; }
    bool ModifyStyle(uint32_t, uint32_t) override { return false; }
    uint32_t GetUniqueID() override { return kind + 1; }
    uint32_t GetPenID() override { return kind; }
    uint32_t GetOwnerID() override { return 0; }
    bool GetEventSource(KOSEventSource** out) override { return *out = nullptr, false; }
    float GetWidth() override { return width; }

    uint32_t kind, color;
    float width;

private:
    // The stylus face, answering with the pen's count.
    class StylusFace final : public KCSStylus {
    public:
        explicit StylusFace(BoardPen* pen) : m_pen(pen) {}
        uint32_t AddRef() override { return m_pen->AddRef(); }
        uint32_t Release() override { return m_pen->Release(); }
        bool QueryInterface(const GUID* id, void** out) override { return m_pen->QueryInterface(id, out); }
        bool GetName(KOSString** out) override { return m_pen->GetName(out); }
        bool GetIcon(KGSImage** out) override { return m_pen->GetIcon(out); }
        uint32_t GetKind() override { return m_pen->kind; }
        uint32_t GetStyle() override { return 0; }
        bool ModifyStyle(uint32_t, uint32_t) override { return false; }
        uint32_t GetUniqueID() override { return m_pen->GetUniqueID(); }
        uint32_t GetPenID() override { return 1; }
        uint32_t GetOwnerID() override { return 0; }
        bool GetEventSource(KOSEventSource** out) override { return *out = nullptr, false; }
        uint32_t GetStylusID() override { return 1; }
        uint32_t GetColor() override { return m_pen->color; }
        bool SetColor(uint32_t) override { return false; }
        uint32_t GetDefaultColor() override { return m_pen->color; }
        float GetWidth() override { return m_pen->width; }
        bool SetWidth(float) override { return false; }
        float GetDefaultWidth() override { return m_pen->width; }
        bool RestoreDefaults() override { return false; }

    private:
        BoardPen* m_pen;
    };
    StylusFace m_stylus{this};
};

// Interactive mode, on or off, with a device of its own.
class BoardInteractiveMode final : public KOMEditorCounted<UnusedInteractiveOperations> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return Answer(this, id, out, IID_KISManager, IID_KOSInterface);
    }
    bool SetEnabled(bool on) override
    {
        enabled = on;
        ++switches;
        return true;
    }
    bool IsEnabled() override { return enabled; }
    bool GetDevice(KCSDevice** out) override
    {
        *out = device.Get();
        if (*out != nullptr) (*out)->AddRef();
        return *out != nullptr;
    }
    KDKPtr<KCSDevice> device;
    bool enabled = false;
    int switches = 0;
};

// The module's sound player, recording the sounds played.
class RecordingSoundPlayer final : public KOMEditorCounted<KOMModuleSoundPlayer> {
public:
    bool QueryInterface(const GUID* id, void** out) override { return Answer(this, id, out, IID_KOSInterface); }
    bool Play(const char16_t* name, uint32_t) override
    {
        std::lock_guard hold(lock);
        played.emplace_back(name);
        return true;
    }
    std::vector<std::u16string> Played()
    {
        std::lock_guard hold(lock);
        return played;
    }
    std::mutex lock;
    std::vector<std::u16string> played;
};

// A view that inserts what the manager hands it as the page view does (a page as a new current
// page after the current one, an object onto the current layer) and records the rest.
class InsertingView final : public KOSRefCounted<KOMView, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override { return KOSAnswerQuery(this, id, out, IID_KOMView, IID_KOSInterface); }
    bool GetWindow(KWSWindow** out) override { return *out = nullptr, false; }
    bool GetDocumentManager(KOMDocumentManager** out) override { return *out = nullptr, false; }
    uint32_t GetEditActionScope(uint32_t scope) override { return scope < 16 ? scopes[scope] : 0; }
    bool IsEditActionEnabled(uint32_t action) override { return action < 32 && actions[action]; }
    bool GetSelection(KOMObject** out) override
    {
        *out = selection.Get();
        if (*out != nullptr) (*out)->AddRef();
        return *out != nullptr;
    }
    void ClearSelection() override { log.Add("ClearSelection"); }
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
    void SetDocument(KOMDocumentObject* document) override { this->document = document; }
    void SetCurrentPage(KOMDocumentObject*, KOMPageObject*) override {}
    void OnUndoStateChanged(KOMDocumentObject*) override {}
    void OnToolChanged() override {}
    void OnToolOptionsChanged() override {}
    void OnToolPropertiesChanged(KOMObject*, uint32_t) override {}
    void OnSelectionChanged(KOMSelectionObject*) override {}
    void OnSelectionNotify1(KOMSelectionObject*) override {}
    void OnSelectionNotify2(KOMSelectionObject*, KOMObject*) override {}
    void RefreshMultimediaObject(KOMObject*) override { log.Add("RefreshMultimediaObject"); }
    bool GetCommandState(KOM_COMMAND_STATE*) override { return true; }
    bool ExecuteCommand(uint32_t, const char16_t*) override { return false; }
    void InvalidatePenArea(KOMObjectPen*) override { log.Add("InvalidatePenArea"); }
    void FlushRedraw() override { log.Add("FlushRedraw"); }
    void Redraw() override { log.Add("Redraw"); }
    void FitToWindow() override {}
    void SaveViewState() override {}
    void RestoreViewState() override {}
    void SetFullScreen(uint32_t) override {}
    void InsertObject(KOMObject* object, uint32_t flags) override
    {
        log.Add("InsertObject", flags);
        KDKPtr<KOMPageObject> page = KOMQuery<KOMPageObject>(object, IID_KOMPageObject);
        KDKPtr<KOSObject> copy;
        KDKPtr<KOMObject> parent;
        if (page.IsValid() && page->GetParent(&parent) && parent.IsValid() && page->Clone(&copy))
            page = KOMQuery<KOMPageObject>(copy.Get(), IID_KOMPageObject);
        if (page.IsValid() && document.IsValid()) {
            const int32_t at = document->GetCurrentPageIndex();
            document->InsertPage(static_cast<uint32_t>(at + 1), page.Get());
            document->SetCurrentPageAt(static_cast<uint32_t>(at + 1));
            return;
        }
        KDKPtr<KOMPageObject> current;
        KDKPtr<KOMLayerObject> layer;
        if (document.IsValid() && document->GetCurrentPage(&current) && current->GetCurrentLayer(&layer))
            layer->AddObject(object);
    }
    void SetPendingInsert(KOMObjectPen*, KGSImage*, const KOS_POINTF*) override {}

    uint32_t scopes[16] = {1, 1, 1, 1, 1, 1, 1, 2, 2, 1, 1, 1, 1, 1, 1, 1};
    bool actions[32] = {};
    KDKPtr<KOMObject> selection;
    KDKPtr<KOMDocumentObject> document;
    DocCallLog log;
};

// A host callback recording the device and conversion notices.
class BoardControl final : public KOSRefCounted<KOMControl, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override { return KOSAnswerQuery(this, id, out, IID_KOSInterface); }
    void OnCommandStates(KOM_COMMAND_STATE* states, uint32_t count) override
    {
        for (uint32_t i = 0; i < count; ++i)
            if (states[i].command == KOM_COMMAND_DOWNLOAD_INK) log.Add("DownloadState", states[i].enabled);
    }
    bool OnCommand(uint32_t) override { return false; }
    void OnLoadBegin() override {}
    void OnLoadEnd() override {}
    void OnLoadProgress(uint32_t, uint32_t, uint32_t) override {}
    void OnSaveBegin() override {}
    void OnSaveEnd() override {}
    void OnSaveProgress(uint32_t, uint32_t, uint32_t) override {}
    void OnConvertBegin() override { log.Add("OnConvertBegin"); }
    void OnConvertEnd() override { log.Add("OnConvertEnd"); }
    void OnConvertProgress(uint32_t percent) override { log.Add("OnConvertProgress", percent); }
    void OnDeviceAttached(KCSDevice* device) override { log.Add("OnDeviceAttached", device->GetUniqueID()); }
    void OnDeviceDetached() override { log.Add("OnDeviceDetached"); }
    void OnDeviceConnectionChanged(KCSDevice*) override { log.Add("OnDeviceConnectionChanged"); }
    void OnDocumentRenamed(KOMDocumentObject*) override {}
    void OnModifiedChanged(bool) override {}
    void OnPageChanged(uint32_t, uint32_t) override {}
    bool QueryHost(const char16_t*, uint32_t, uint32_t, uint32_t*) override { return false; }
    void OnClosed() override {}
    DocCallLog log;
};

class BoardTest : public DocumentTest {
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        KOMEditorModule().deviceManager.Attach(KOMDeviceManagerImpl::Create());
        devices.Attach(new BoardDeviceManager);
        ASSERT_TRUE(KDKRoot->RegisterService(&IID_KCSDeviceManager, devices.Get()));
        sounds.Attach(new RecordingSoundPlayer);
        KOMSetModuleSoundPlayer(sounds.Get());
        for (uint32_t kind : {KCS_PEN_GENERIC, KCS_PEN_STYLUS, KCS_PEN_ERASER})
            pens[kind].Attach(new BoardPen(kind, kind == KCS_PEN_STYLUS ? 0xFF0000FF : 0, kind == KCS_PEN_ERASER ? 2 : 0.1f));
    }
    void TearDown() override
    {
        DropBoard();
        KDKRoot->UnregisterService(&IID_KCSDeviceManager);
        if (interactive.IsValid()) KDKRoot->UnregisterService(&IID_KISManager);
        KOMSetModuleSoundPlayer(nullptr);
        DocumentTest::TearDown();
    }
    void DropBoard()
    {
        if (manager.IsValid()) {
            PumpUntil([&] { return !manager->EventManager()->IsProcessing(); });
            manager->RemoveView(board.Get());
            manager->RemoveControl(boardControl.Get());
        }
        Drop();
        board.Release();
        boardControl.Release();
    }
    // Audio feedback, auto download and clear-local-storage as given; the rest as they are.
    void SetFeedback(bool audio, bool autoDownload = false, bool clearStorage = false)
    {
        KOMSettingsManager* s = KOMEditorModule().settingsManager.Get();
        s->SetNotebookSettings(s->GetAntialiasing(), s->GetAutoRecovery(), audio, s->GetFullScreenBorder(),
                               s->GetConnectOnNew(), s->GetWakeOnWrite(), autoDownload, clearStorage, s->GetTrashCan(),
                               s->GetOverrideLaunchButton(), nullptr);
    }
    void UseInteractiveMode()
    {
        interactive.Attach(new BoardInteractiveMode);
        ASSERT_TRUE(KDKRoot->RegisterService(&IID_KISManager, interactive.Get()));
    }
    // A manager with the inserting view (active) and the recording control.
    void MakeBoard(uint32_t flags = KOM_DM_DEVICES | KOM_DM_INSERT_PAGES)
    {
        manager.Attach(KOMDocumentManagerImpl::Create(u"Lesson", host.Get(), flags));
        ASSERT_TRUE(manager.IsValid());
        board.Attach(new InsertingView);
        boardControl.Attach(new BoardControl);
        manager->AddControl(boardControl.Get());
        manager->AddView(board.Get());
        manager->SetActiveView(board.Get());
    }
    KDKPtr<BoardDevice> AddDevice(uint32_t uniqueId, uint32_t style = KCS_STYLE_OFFERED)
    {
        KDKPtr<BoardDevice> device;
        device.Attach(new BoardDevice(uniqueId, style));
        devices->devices.push_back(device);
        return device;
    }
    KDKPtr<KCSDevice> Attached()
    {
        KDKPtr<KCSDevice> device;
        manager->GetConnectedDevice(&device);
        return device;
    }

    // Records as the device and its storage cast them.
    void Pen(uint32_t code, uint32_t kind, float x, float y)
    {
        KCS_INPUT_EVENT_DATA r{};
        r.size = sizeof r;
        r.code = KOSMakeEventCode(KOMEventType(KOM_EVENT_DEVICE), 2, code);
        r.pen = pens[kind].Get();
        r.x = x;
        r.y = y;
        Cast(&r);
    }
    void Button(uint32_t command)
    {
        KCS_COMMAND_EVENT_DATA r{};
        r.size = sizeof r;
        r.code = KOSMakeEventCode(KOMEventType(KOM_EVENT_DEVICE), 2, 3);
        r.command = command;
        Cast(&r);
    }
    void Notice(uint32_t kind, KCSDevice* device)
    {
        KCS_DEVICE_NOTICE_DATA r{};
        r.size = sizeof r;
        r.code = KOSMakeEventCode(KOMEventType(KOM_EVENT_DEVICE), 1, kind);
        r.device = device;
        Cast(&r);
    }
    void Flush()
    {
        KOS_EVENT_DATA r{};
        r.size = sizeof r;
        r.code = KOSMakeEventCode(KOMEventType(KOM_EVENT_DOCUMENT), KOM_DOCUMENT_GROUP_ERASER, 0);
        Cast(&r);
    }
    void Stored(uint32_t groupAndCode, int32_t marker = 0)
    {
        KCS_STORAGE_BUTTON_DATA r{};
        r.size = sizeof r;
        r.code = KOSMakeEventCode(KOMEventType(KOM_EVENT_DEVICE_DATA), groupAndCode >> 8, groupAndCode & 0xFF);
        r.command = marker;
        Cast(&r);
    }
    // A stored stroke of `points` with `pen`; `claimed` overrides the count the record states.
    void StoredStroke(uint32_t kind, const std::vector<KOS_POINTF>& points, int64_t claimed = -1)
    {
        std::vector<unsigned char> bytes(KCSStrokeRecordSize(static_cast<uint32_t>(points.size())));
        auto* r = reinterpret_cast<KCS_STORAGE_STROKE_DATA*>(bytes.data());
        r->size = static_cast<uint32_t>(bytes.size());
        r->code = KOSMakeEventCode(KOMEventType(KOM_EVENT_DEVICE_DATA), 1, 1);
        r->pen = pens[kind].Get();
        r->count = claimed >= 0 ? static_cast<uint32_t>(claimed) : static_cast<uint32_t>(points.size());
        std::memcpy(bytes.data() + KCSStrokeRecordSize(0), points.data(), points.size() * sizeof(KOS_POINTF));
        Cast(r);
    }

    KDKPtr<KOMLayerObject> Layer(uint32_t page)
    {
        KDKPtr<KOMDocumentObject> document = Document();
        return CurrentLayer(PageAt(document.Get(), page).Get());
    }
    uint32_t Objects(uint32_t page) { return Layer(page)->GetChildCount(); }

    KDKPtr<BoardDeviceManager> devices;
    KDKPtr<BoardInteractiveMode> interactive;
    KDKPtr<RecordingSoundPlayer> sounds;
    KDKPtr<BoardPen> pens[3];
    KDKPtr<InsertingView> board;
    KDKPtr<BoardControl> boardControl;
};
