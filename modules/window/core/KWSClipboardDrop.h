// The data of a drag: KWSDataObjectImpl keeps one handle per desktop clipboard format and asks
// its render window for formats announced without data; KWSDropClipboardImpl is the
// KWSClipboard over drag data (writable when made for a drag or a render request over the
// module's own data, read-only for the data under the pointer during a drop).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "kpl/clipboard.h"
#include "kpl/dragdrop.h"
#include "kws/KWSClipboard.h"
#include "kws/KWSWindow.h"

// The data of the system's own drags. Entries hold handles of the clipboard's kinds (a global
// block; a bitmap for CF_BITMAP; an enhanced metafile for CF_ENHMETAFILE), each the data
// object's own copy.
class KWSDataObjectImpl final : public kpl::DragData {
public:
    KWSDataObjectImpl() = default;
    KWSDataObjectImpl(const KWSDataObjectImpl&) = delete;
    KWSDataObjectImpl& operator=(const KWSDataObjectImpl&) = delete;

    uint32_t AddRef();
    uint32_t Release();
    // This data object for the drag loop, which holds a reference while it keeps it.
    std::shared_ptr<kpl::DragData> Share();

    // Replaces the format's data with a copy of `handle`; a null handle announces the format for
    // rendering by the render window. The caller keeps its handle.
    void SetData(kpl::UINT format, void* handle);
    void RemoveData(kpl::UINT format);
    void RemoveAll();
    // A copy of the format's handle, which the caller frees (ReleaseStgMedium); a format without
    // data is asked of the render window first. Null when there is none.
    void* GetHandle(kpl::UINT format);
    // The window asked for announced formats (a reference is held; null lets it go).
    void SetRenderWindow(KWSWindow* window);

    // kpl::DragData: the formats in the order they were first set; a format is there with data or
    // announced.
    std::vector<kpl::UINT> Formats() override;
    kpl::HRESULT QueryGetData(kpl::UINT format) override;
    kpl::HRESULT GetData(kpl::UINT format, kpl::STGMEDIUM* out) override;

private:
    ~KWSDataObjectImpl() override;
    struct Entry {
        kpl::UINT format;
        void* handle; // null: announced only
    };
    std::atomic<uint32_t> m_refCount{1};
    std::recursive_mutex m_lock;
    std::vector<Entry> m_entries;
    KWSWindow* m_renderWindow = nullptr; // counted
};

class KWSDropClipboardImpl final : public KWSClipboard {
public:
    // Over the module's own data; takes its own reference on them.
    KWSDropClipboardImpl(KWSDataObjectImpl* data, bool writable);
    // Read-only, over the data of a drag under the pointer (the module's own data or another
    // program's).
    explicit KWSDropClipboardImpl(std::shared_ptr<kpl::DragData> data);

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

    // The module's own data behind this clipboard, null for another program's. Borrowed: valid
    // while this clipboard lives.
    KWSDataObjectImpl* GetDataObject() const { return m_data; }
    // The data as the drag loop takes them.
    std::shared_ptr<kpl::DragData> GetDragData() const { return m_source; }

private:
    ~KWSDropClipboardImpl();
    std::atomic<uint32_t> m_refCount{1};
    std::shared_ptr<kpl::DragData> m_source;
    KWSDataObjectImpl* m_data = nullptr; // counted through m_source
    const bool m_writable;
};

// KWSWindowFactory::CreateDragClipboard: a writable drag clipboard over new, empty data.
bool KWSCreateDragClipboard(KWSClipboard** out);
// KWSWindowFactory::RegisterClipboardFormat: the format registered under the GUID's text, ORed
// with 0xFFFF0000 (0xFFFF0000 alone when it could not be registered).
uint32_t KWSRegisterClipboardFormat(const GUID* format);
