// A document manager that only declines commands, for the message manager's routing: every
// other operation does nothing.
#pragma once

#include <atomic>
#include <vector>

#include "KOMHelperSupport.h"
#include "kom/KOMDocumentManager.h"

class FakeDocumentManager final : public KOMDocumentManager {
public:
    explicit FakeDocumentManager(std::vector<uint32_t> declined = {}) : declined(std::move(declined)) {}
    uint32_t AddRef() override { return ++m_count; }
    uint32_t Release() override { return --m_count; } // lives on the test's stack
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }
    bool GetName(KOSString** out) override { return name.empty() ? Null(out) : KOMMakeString(name, out); }
    uint32_t GetFlags() override { return 0; }
    void Start(const char16_t*, uint32_t, const KOM_DEVICE_KEY*) override {}
    void Open(const char16_t*, uint32_t) override {}
    bool Load(const char16_t*) override { return false; }
    bool Save(const char16_t*) override { return false; }
    bool GetFilePath(KOSString** out) override { return Null(out); }
    bool GetFileFolder(KOSString** out) override { return Null(out); }
    bool GetFileTitle(KOSString** out) override { return Null(out); }
    bool GetDocument(KOMDocumentObject** out) override { return Null(out); }
    bool IsModified() override { return false; }
    bool GetPageTemplate(KOMPageObject** out) override { return Null(out); }
    bool GetSnapToGrid() override { return false; }
    bool GetSnapToAngle() override { return false; }
    bool GetDisplayGrid() override { return false; }
    uint32_t GetGridSpacing() override { return 0; }
    bool GetViewGraphics(KOMView*, KGSGraphics** out) override { return Null(out); }
    bool HasViewGraphics(KOMView*) override { return false; }
    void RemoveViewGraphics(KOMView*) override {}
    bool TakeViewGraphicsDirty(KOMView*) override { return true; }
    bool GetHostWindow(KWSWindow** out) override { return Null(out); }
    void AddView(KOMView*) override {}
    void RemoveView(KOMView*) override {}
    void SetActiveView(KOMView*) override {}
    bool GetActiveView(KOMView** out) override { return Null(out); }
    void AddControl(KOMControl*) override {}
    void RemoveControl(KOMControl*) override {}
    void AddDeclinedCommand(uint32_t command) override { declined.push_back(command); }
    uint32_t GetDeclinedCommandCount() override { return static_cast<uint32_t>(declined.size()); }
    uint32_t GetDeclinedCommand(uint32_t index) override { return index < declined.size() ? declined[index] : 0; }
    void UpdateCommandStates(const uint32_t*, uint32_t) override {}
    bool ExecuteCommand(uint32_t, const char16_t*) override { return false; }
    bool GetCommandState(KOM_COMMAND_STATE*) override { return false; }
    uint32_t DoDragDrop(KWSWindow*, KWSClipboard*, uint32_t) override { return 0; }
    bool GetDragWindow(KWSWindow** out) override { return out != nullptr && Null(out); }
    void ConnectDevice(KCSDevice*) override {}
    bool GetConnectedDevice(KCSDevice** out) override { return Null(out); }
    bool GetDevicePen(KOMObjectPen** out) override { return Null(out); }

    std::vector<uint32_t> declined;
    // The name GetName answers; none when empty.
    std::u16string name;

private:
    template <class T>
    static bool Null(T** out)
    {
        *out = nullptr;
        return false;
    }
    std::atomic<uint32_t> m_count{1};
};
