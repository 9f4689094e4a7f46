// The data of a drag: KWSDataObjectImpl keeps one block per desktop clipboard format and asks
// its render window for formats announced without data; KWSDropClipboardImpl is the
// KWSClipboard over it (writable when made for a drag or a render request, read-only for the
// data under the pointer during a drop).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "kpl/clipboard.h"
#include "kws/KWSClipboard.h"
#include "kws/KWSWindow.h"

class KWSDataObjectImpl {
public:
    KWSDataObjectImpl() = default;
    KWSDataObjectImpl(const KWSDataObjectImpl&) = delete;
    KWSDataObjectImpl& operator=(const KWSDataObjectImpl&) = delete;

    uint32_t AddRef();
    uint32_t Release();

    // Replaces the format's block with a copy of `block`; a null block announces the format for
    // rendering by the render window. The caller keeps its block.
    void SetData(kpl::UINT format, kpl::HGLOBAL block);
    void RemoveData(kpl::UINT format);
    void RemoveAll();
    // A copy of the format's block, which the caller frees; a format without data is asked of the
    // render window first. Null when there is none.
    kpl::HGLOBAL GetData(kpl::UINT format);
    // Whether the format is there (with data, or announced).
    bool QueryGetData(kpl::UINT format);
    // The formats in the order they were first set.
    std::vector<kpl::UINT> EnumFormats();
    // The window asked for announced formats (a reference is held; null lets it go).
    void SetRenderWindow(KWSWindow* window);

private:
    ~KWSDataObjectImpl();
    struct Entry {
        kpl::UINT format;
        kpl::HGLOBAL block; // null: announced only
    };
    std::atomic<uint32_t> m_refCount{1};
    std::recursive_mutex m_lock;
    std::vector<Entry> m_entries;
    KWSWindow* m_renderWindow = nullptr; // counted
};

class KWSDropClipboardImpl final : public KWSClipboard {
public:
    // Takes its own reference on the data object.
    KWSDropClipboardImpl(KWSDataObjectImpl* data, bool writable);

    uint32_t AddRef() override;
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    uint32_t IsDragClipboard() override { return 1; }
    bool IsFormatAvailable(uint32_t format) override;
    bool GetData(uint32_t format, KOSInterface** out) override;
    bool ClearForWindow(KWSWindow* window) override;
    bool Clear() override { return ClearForWindow(nullptr); }
    bool SetDataForWindow(uint32_t format, KOSInterface* object, KWSWindow* window) override;
    bool SetData(uint32_t format, KOSInterface* object) override { return SetDataForWindow(format, object, nullptr); }
    bool RenderAllFormats(KWSWindow*) override { return false; }

    // Borrowed: valid while this clipboard lives.
    KWSDataObjectImpl* GetDataObject() const { return m_data; }

private:
    ~KWSDropClipboardImpl();
    std::atomic<uint32_t> m_refCount{1};
    KWSDataObjectImpl* m_data;
    const bool m_writable;
};

// KWSWindowFactory::CreateDragClipboard: a writable drag clipboard over new, empty data.
bool KWSCreateDragClipboard(KWSClipboard** out);
// KWSWindowFactory::RegisterClipboardFormat: the format registered under the GUID's text, ORed
// with 0xFFFF0000 (0xFFFF0000 alone when it could not be registered).
uint32_t KWSRegisterClipboardFormat(const GUID* format);
