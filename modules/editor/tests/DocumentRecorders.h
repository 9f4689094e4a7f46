// Views and host callbacks that record what a document manager tells them, with the thread
// each call came on.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "KOSRefCounted.h"
#include "kdk/KDKPtr.h"
#include "kom/KOMContainers.h"
#include "kom/KOMDocumentManager.h"
#include "kom/KOMView.h"
#include "kws/KWSWindow.h"

// One call a view or control received, with the thread it came on.
struct DocCall {
    std::string what;
    int64_t value = 0;
    std::thread::id thread;
};

class DocCallLog {
public:
    void Add(std::string what, int64_t value = 0)
    {
        std::lock_guard lock(m_lock);
        m_calls.push_back({std::move(what), value, std::this_thread::get_id()});
    }
    std::vector<DocCall> All()
    {
        std::lock_guard lock(m_lock);
        return m_calls;
    }
    std::vector<std::string> Names()
    {
        std::vector<std::string> out;
        for (const DocCall& c : All()) out.push_back(c.what);
        return out;
    }
    size_t Count(const std::string& what)
    {
        size_t n = 0;
        for (const DocCall& c : All()) n += c.what == what;
        return n;
    }
    const DocCall* Last(const std::string& what)
    {
        std::lock_guard lock(m_lock);
        for (auto it = m_calls.rbegin(); it != m_calls.rend(); ++it)
            if (it->what == what) return &*it;
        return nullptr;
    }
    void Clear()
    {
        std::lock_guard lock(m_lock);
        m_calls.clear();
    }

private:
    std::mutex m_lock;
    std::vector<DocCall> m_calls;
};

// A view that answers the scopes and actions it is given and records the manager's calls.
class RecordingView final : public KOSRefCounted<KOMView, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KOMView, IID_KOSInterface);
    }
    bool GetWindow(KWSWindow** out) override
    {
        *out = window.Get();
        if (*out != nullptr) (*out)->AddRef();
        return *out != nullptr;
    }
    bool GetDocumentManager(KOMDocumentManager** out) override
    {
        *out = manager;
        if (manager != nullptr) manager->AddRef();
        return manager != nullptr;
    }
    uint32_t GetEditActionScope(uint32_t scope) override { return scope < 16 ? scopes[scope] : 0; }
    bool IsEditActionEnabled(uint32_t action) override { return action < 32 && actions[action]; }
    bool GetSelection(KOMObject** out) override
    {
        *out = nullptr;
        return false;
    }
    void ClearSelection() override {}
    void SetActive(bool active) override { log.Add("SetActive", active); }
    void OnObjectChanged(KOMObject*) override { log.Add("OnObjectChanged"); }
    void OnObjectMetaDataChanged(KOMObject*, const char16_t*) override {}
    void OnObjectNotify2(KOMObject*) override {}
    void OnObjectStyleChanged(KOMObject*, uint32_t) override {}
    void OnObjectNotify4(KOMObject*) override {}
    void OnObjectNotify5(KOMObject*) override {}
    void OnDrawObject(KOMObject*, KGSGraphics*, uint32_t, uint32_t, uint32_t) override {}
    void OnHitTestObject(KOMObject*, float, float, uint32_t, KOSTransform*, uint32_t, uint32_t*) override {}
    void OnObjectAdded(KOMObject*, KOMObject*) override { log.Add("OnObjectAdded"); }
    void OnObjectRemoved(KOMObject*, KOMObject*) override { log.Add("OnObjectRemoved"); }
    void OnObjectReordered(KOMObject*, KOMObject*) override {}
    void SetCurrentLayer(KOMPageObject*, KOMLayerObject*) override {}
    void OnLayerChanged(KOMPageObject*, KOMLayerObject*) override {}
    void OnRegionsChanged() override {}
    void SetDocument(KOMDocumentObject* document) override
    {
        log.Add("SetDocument", document != nullptr ? static_cast<int64_t>(document->GetChildCount()) : -1);
        this->document = document;
    }
    void SetCurrentPage(KOMDocumentObject*, KOMPageObject*) override { log.Add("SetCurrentPage"); }
    void OnUndoStateChanged(KOMDocumentObject*) override {}
    void OnToolChanged() override { log.Add("OnToolChanged"); }
    void OnToolOptionsChanged() override {}
    void OnToolPropertiesChanged(KOMObject*, uint32_t) override {}
    void OnSelectionChanged(KOMSelectionObject*) override {}
    void OnSelectionNotify1(KOMSelectionObject*) override {}
    void OnSelectionNotify2(KOMSelectionObject*, KOMObject*) override {}
    void RefreshMultimediaObject(KOMObject*) override {}
    bool GetCommandState(KOM_COMMAND_STATE*) override { return true; }
    bool ExecuteCommand(uint32_t command, const char16_t* parameter) override
    {
        log.Add("ExecuteCommand", command);
        parameters.push_back(parameter != nullptr ? std::optional<std::u16string>(parameter) : std::nullopt);
        return takes == command;
    }
    void InvalidatePenArea(KOMObjectPen*) override {}
    void FlushRedraw() override {}
    void Redraw() override {}
    void FitToWindow() override { log.Add("FitToWindow"); }
    void SaveViewState() override {}
    void RestoreViewState() override {}
    void SetFullScreen(uint32_t on) override { log.Add("SetFullScreen", on); }
    void InsertObject(KOMObject* object, uint32_t flags) override
    {
        log.Add("InsertObject", flags);
        inserted.push_back(object);
        KDKPtr<KOMObject> parent;
        insertedWithParent.push_back(object != nullptr && object->GetParent(&parent) && parent.IsValid());
    }
    void SetPendingInsert(KOMObjectPen*, KGSImage*, const KOS_POINTF*) override {}

    uint32_t scopes[16] = {1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1};
    bool actions[32] = {};
    uint32_t takes = 0xFFFFFFFF; // the command ExecuteCommand takes
    std::vector<std::optional<std::u16string>> parameters; // ExecuteCommand's texts, in order
    KDKPtr<KOMDocumentObject> document;
    KDKPtr<KWSWindow> window;
    KOMDocumentManager* manager = nullptr; // not counted; null answers none
    std::vector<KDKPtr<KOMObject>> inserted;
    std::vector<bool> insertedWithParent; // whether each still had a parent when it came in
    DocCallLog log;
    // Called from the destructor, as a view that takes itself out of its manager does.
    std::function<void(RecordingView*)> onDestroy;
    ~RecordingView() override
    {
        if (onDestroy) onDestroy(this);
    }
};

// A host callback that records the manager's calls and answers commands and open requests as set.
class RecordingControl final : public KOSRefCounted<KOMControl, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override { return KOSAnswerQuery(this, id, out, IID_KOSInterface); }
    void OnCommandStates(KOM_COMMAND_STATE* states, uint32_t count) override
    {
        std::lock_guard lock(m_lock);
        for (uint32_t i = 0; i < count; ++i) {
            Kept kept{states[i].command, states[i].enabled, states[i].checked, states[i].available, {}};
            if (states[i].text != nullptr) kept.text = states[i].text->GetBuffer();
            this->states.push_back(kept);
        }
    }
    bool OnCommand(uint32_t command) override
    {
        log.Add("OnCommand", command);
        return takes == command;
    }
    void OnLoadBegin() override { log.Add("OnLoadBegin"); }
    void OnLoadEnd() override { log.Add("OnLoadEnd"); }
    void OnLoadProgress(uint32_t, uint32_t, uint32_t) override {}
    void OnSaveBegin() override { log.Add("OnSaveBegin"); }
    void OnSaveEnd() override { log.Add("OnSaveEnd"); }
    void OnSaveProgress(uint32_t, uint32_t, uint32_t) override
    {
        if (onSaveProgress) onSaveProgress();
    }
    void OnConvertBegin() override {}
    void OnConvertEnd() override {}
    void OnConvertProgress(uint32_t) override {}
    void OnDeviceAttached(KCSDevice*) override {}
    void OnDeviceDetached() override {}
    void OnDeviceConnectionChanged(KCSDevice*) override {}
    void OnDocumentRenamed(KOMDocumentObject*) override { log.Add("OnDocumentRenamed"); }
    void OnModifiedChanged(bool modified) override { log.Add("OnModifiedChanged", modified); }
    void OnPageChanged(uint32_t current, uint32_t count) override
    {
        log.Add("OnPageChanged", static_cast<int64_t>(current) * 1000 + count);
    }
    bool QueryHost(const char16_t*, uint32_t mode, uint32_t allowed, uint32_t* action) override
    {
        log.Add("QueryHost", mode * 100 + allowed * 10 + *action);
        if (hostAction) *action = hostAction(mode, *action);
        return false;
    }
    // When set, the action a host takes for an open request of `mode`.
    std::function<uint32_t(uint32_t mode, uint32_t action)> hostAction;
    void OnClosed() override { log.Add("OnClosed"); }

    struct Kept {
        uint32_t command;
        uint8_t enabled, checked, available;
        std::u16string text;
    };
    // The last state sent for `command`.
    bool LastState(uint32_t command, Kept& out)
    {
        std::lock_guard lock(m_lock);
        for (auto it = states.rbegin(); it != states.rend(); ++it)
            if (it->command == command) return out = *it, true;
        return false;
    }

    uint32_t takes = 0xFFFFFFFF;
    std::vector<Kept> states;
    DocCallLog log;
    // Called on the thread that reports a save's progress; set before the save starts.
    std::function<void()> onSaveProgress;

private:
    std::mutex m_lock;
};

