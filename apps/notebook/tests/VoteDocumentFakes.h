// Stand-ins around a real document of the object model for the vote dock's tests: a clip nothing
// plays (vote objects are multimedia objects whose clip is not looked at) and a document manager
// of one document.
#pragma once

#include <vector>

#include "VoteViewFakes.h"
#include "kom/KMSMultimediaInterfaces.h"
#include "kom/KOMContainers.h"
#include "kom/KOMDocumentManager.h"

// A clip nothing plays: the vote objects are multimedia objects, their clip is not looked at.
class SilentClip final : public VoteFakeCounted<KMSMultimediaClip> {
public:
    bool Clone(KOSObject** out) override
    {
        AddRef();
        *out = this;
        return true;
    }
    int32_t Compare(KOSObject* other) override { return other == this ? 0 : 1; }
    const GUID* GetTypeId() override { return &IID_KMSMultimediaClip; }
    bool WriteTo(KOSIO*, const char16_t*) override { return false; }
    int32_t GetKind() override { return -1; }
    bool GetExtension(KOSString** out) override
    {
        *out = nullptr;
        return false;
    }
    bool IsReady() override { return true; }
    bool Prepare(KOSEventListener*) override { return false; }
    uint32_t GetPreviewImage(KGSImage** out, const char16_t*) override
    {
        if (out != nullptr) *out = nullptr;
        return 2;
    }
    KOSIO* OpenStream() override { return nullptr; }
};

// A document manager of one document that keeps the controls it is given and records the
// command states it is asked to update.
class DocumentHolder final : public VoteFakeCounted<KOMDocumentManager> {
public:
    explicit DocumentHolder(KOMDocumentObject* document) : document(document) {}
    bool GetDocument(KOMDocumentObject** out) override
    {
        *out = document.Get();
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
        for (auto& control : std::vector<KDKPtr<KOMControl>>(controls))
            if (control->OnCommand(command)) return true;
        return false;
    }
    bool GetName(KOSString**) override { return false; }
    uint32_t GetFlags() override { return 0; }
    void Start(const char16_t*, uint32_t, const KOM_DEVICE_KEY*) override {}
    void Open(const char16_t*, uint32_t) override {}
    bool Load(const char16_t*) override { return false; }
    bool Save(const char16_t*) override { return false; }
    bool GetFilePath(KOSString**) override { return false; }
    bool GetFileFolder(KOSString**) override { return false; }
    bool GetFileTitle(KOSString**) override { return false; }
    bool IsModified() override { return false; }
    bool GetPageTemplate(KOMPageObject**) override { return false; }
    bool GetSnapToGrid() override { return false; }
    bool GetSnapToAngle() override { return false; }
    bool GetDisplayGrid() override { return false; }
    uint32_t GetGridSpacing() override { return 0; }
    bool GetHostWindow(KWSWindow**) override { return false; }
    void AddView(KOMView*) override {}
    void RemoveView(KOMView*) override {}
    void SetActiveView(KOMView*) override {}
    bool GetActiveView(KOMView**) override { return false; }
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

    KDKPtr<KOMDocumentObject> document;
    std::vector<KDKPtr<KOMControl>> controls;
    std::vector<uint32_t> stateRequests;
};
