// A window of the window system as a test double: it has an id, a parent, visibility, and a
// caster of its own on which tests cast window events; it records the calls the SDK makes on it.
// Everything else answers its failure value.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "KOSRefCounted.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKPtr.h"
#include "kws/KWSWindow.h"

// FakeWindowOf<I> is the double of a window interface I derived from KWSWindow; FakeWindow the
// plain window.
template <class Interface>
class FakeWindowOf : public KOSRefCounted<Interface, KOSAtomicCount> {
public:
    // Casting needs the SDK's event factory.
    explicit FakeWindowOf(uint32_t id, KWSWindow* parent = nullptr) : m_id(id), m_parent(parent)
    {
        if (KDKEventFactory.IsValid()) KDKEventFactory->CreateEventCaster(&m_caster);
    }

    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KWSWindow, IID_KOSEventCaster, IID_KOSInterface);
    }
    bool AddListener(KOSEventListener* listener) override { return m_caster->AddListener(listener); }
    bool RemoveListener(KOSEventListener* listener) override { return m_caster->RemoveListener(listener); }
    bool HasListener(KOSEventListener* listener) override { return m_caster->HasListener(listener); }

    // Casts the event synchronously to the window's listeners, as the window system does.
    bool Cast(KOSEvent* event) { return m_caster->Cast(event); }

    uint32_t GetID() override { return m_id; }
    bool IsVisible() override { return visible; }
    bool SetEnabled(bool enabled) override
    {
        Record(enabled ? "SetEnabled(true)" : "SetEnabled(false)");
        return true;
    }
    bool IsEnabled() override { return true; }
    bool SetFocus() override
    {
        Record("SetFocus");
        return true;
    }
    bool BringToForeground() override
    {
        Record("BringToForeground");
        return true;
    }
    bool Redraw(uint32_t flags, const float* rect) override
    {
        Record("Redraw(" + std::to_string(flags) + (rect == nullptr ? ", null)" : ", rect)"));
        return true;
    }
    bool GetParent(KWSWindow** out) override
    {
        *out = m_parent.Get();
        if (*out == nullptr) return false;
        (*out)->AddRef();
        return true;
    }
    bool GetScrollBar(uint32_t, KWSRangeWindow** out) override
    {
        *out = nullptr;
        return false;
    }

    std::vector<std::string> Calls()
    {
        std::lock_guard lock(m_callsLock);
        return m_calls;
    }
    int32_t Count() const { return this->m_refCount.value; }

    bool visible = true;
    // The outer size GetSize answers.
    float width = 0, height = 0;

    uint32_t GetType() override { return 0; }
    bool GetText(KOSString** a0) override { *a0 = nullptr; return false; }
    bool SetText(const char16_t*) override { return false; }
    uint32_t GetStyle() override { return 0; }
    bool ModifyStyle(uint32_t, uint32_t) override { return false; }
    bool SetVisible(bool) override { return false; }
    bool SetCloseEnabled(bool) override { return false; }
    bool IsCloseEnabled() override { return false; }
    bool SetSize(float, float) override { return false; }
    bool SetMinimumSize(float, float) override { return false; }
    bool SetMaximumSize(float, float) override { return false; }
    bool SetPosition(float x, float y) override
    {
        Record("SetPosition(" + std::to_string(static_cast<int>(x)) + ", " + std::to_string(static_cast<int>(y)) + ")");
        return true;
    }
    bool SetBounds(float, float, float, float) override { return false; }
    void GetSize(float* a0, float* a1) override
    {
        *a0 = width;
        *a1 = height;
    }
    void GetClientSize(float* a0, float* a1) override { *a0 = *a1 = 0; }
    void GetMinimumSize(float* a0, float* a1) override { *a0 = *a1 = 0; }
    void GetMaximumSize(float* a0, float* a1) override { *a0 = *a1 = 0; }
    void GetPosition(float* a0, float* a1) override { *a0 = *a1 = 0; }
    bool BringForward() override { return false; }
    bool SendBackward() override { return false; }
    bool SendToBack() override { return false; }
    bool BringToFront() override { return false; }
    bool SetTopMost(bool) override { return false; }
    bool IsTopMost() override { return false; }
    bool SetFullScreen(bool, int32_t) override { return false; }
    bool IsFullScreen() override { return false; }
    bool SetShowState(uint32_t) override { return false; }
    uint32_t GetShowState() override { return 0; }
    bool HasFocus() override { return false; }
    bool IsActive() override { return false; }
    bool Close() override { return false; }
    bool ShowPopupMenu(KWSWindow*, float, float) override { return false; }
    bool SetParent(KWSWindow*) override { return false; }
    bool GetOwner(KWSWindow** a0) override { *a0 = nullptr; return false; }
    bool CreateGraphics(KGSGraphics** a0) override { *a0 = nullptr; return false; }
    bool SetOpacity(uint8_t) override { return false; }
    bool SetIcon(KGSImage*) override { return false; }
    bool SetCursor(KGSImage*, float, float) override { return false; }
    bool AddHotKey(uint8_t, bool, bool, bool, uint16_t) override { return false; }
    bool RemoveHotKey(uint8_t, bool, bool, bool) override { return false; }
    bool SetHotKeysEnabled(bool) override { return false; }
    bool AreHotKeysEnabled() override { return false; }
    bool AddToolTip(const char16_t*, const float*) override { return false; }
    bool RemoveToolTips() override { return false; }
    uint32_t DoDragDrop(KWSClipboard*, uint32_t) override { return 0; }
    bool SetDropEnabled(bool) override { return false; }
    bool IsDropEnabled() override { return false; }
    uint32_t GetElementCount() override { return 0; }
    bool GetElementAt(uint32_t, KWSWindow** a1) override { *a1 = nullptr; return false; }
    bool GetElement(const char16_t*, bool, KWSWindow** a2) override { *a2 = nullptr; return false; }

protected:
    void Record(std::string call)
    {
        std::lock_guard lock(m_callsLock);
        m_calls.push_back(std::move(call));
    }

private:
    uint32_t m_id;
    KDKPtr<KWSWindow> m_parent;
    KDKPtr<KOSEventCasterControl> m_caster;
    std::mutex m_callsLock;
    std::vector<std::string> m_calls;
};

class FakeWindow final : public FakeWindowOf<KWSWindow> {
public:
    using FakeWindowOf::FakeWindowOf;
};
