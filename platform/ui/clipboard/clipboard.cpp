// The clipboard: one per process, opened by one thread at a time; with the X11 backend also the
// CLIPBOARD selection (see kpl/clipboard.h).
#include <algorithm>
#include <cassert>
#include <mutex>
#include <vector>

#include "../shared_table.h"
#include "../ui_internal.h"
#include "clipboard_internal.h"
#include "kpl/error.h"
#include "kpl/gdi.h"
#include "kpl/metafile.h"
#include "kpl/text.h"
#include "kpl/thread.h"

namespace kpl {
namespace {

// The marker SetClipboardData answers for a delayed format.
void* const kDelayedMarker = reinterpret_cast<void*>(uintptr_t{1});

struct Entry {
    UINT format = 0;
    void* data = nullptr; // null: delayed
};

struct ClipState {
    std::mutex lock;
    uint32_t openThread = 0;
    HWND openWindow = nullptr;
    HWND owner = nullptr;
    // With X11: the data set here are the clipboard's content (from EmptyClipboard until
    // another program takes the selection). Headless they always are.
    bool local = false;
    std::vector<Entry> entries;
    // The format being rendered (WM_RENDERFORMAT) and the thread allowed to set it.
    UINT rendering = 0;
    // Handles made from another program's data; freed when the clipboard is closed.
    std::vector<Entry> foreign;
};

ClipState& C()
{
    static auto* state = new ClipState;
    return *state;
}

bool IsKnownFormat(UINT format)
{
    return format == CF_UNICODETEXT || format == CF_BITMAP || format == CF_ENHMETAFILE || format == CF_HDROP ||
           (format >= 0xC000 && format <= 0xFFFF);
}

Entry* FindLocked(UINT format)
{
    for (Entry& e : C().entries)
        if (e.format == format) return &e;
    return nullptr;
}

// Whether the content is the data set in this process (with X11: the selection is still ours).
bool LocalLocked()
{
    clip::Selection* sel = clip::TheSelection();
    return !sel || (C().local && sel->OwnedHere());
}

void FreeEntries(std::vector<Entry>& entries)
{
    for (const Entry& e : entries)
        if (e.data) clip::FreeData(e.format, e.data);
    entries.clear();
}

// Asks the owner to render a delayed format; the owner sets it while `rendering` names it.
// Called without the lock.
void Render(HWND owner, UINT format)
{
    {
        std::lock_guard lk(C().lock);
        C().rendering = format;
    }
    uintptr_t result = 0;
    if (GetWindowThreadProcessId(owner, nullptr) == GetCurrentThreadId())
        SendMessage(owner, WM_RENDERFORMAT, format, 0);
    else
        SendMessageTimeout(owner, WM_RENDERFORMAT, format, 0, SMTO_NORMAL, 5000, &result);
    std::lock_guard lk(C().lock);
    C().rendering = 0;
}

// The formats another program offers, by their targets, in the order of the targets.
std::vector<UINT> ForeignFormats(clip::Selection& sel)
{
    std::vector<UINT> formats;
    for (const std::string& t : sel.Targets()) {
        const UINT f = clip::FormatOfTarget(t);
        if (f && std::find(formats.begin(), formats.end(), f) == formats.end()) formats.push_back(f);
    }
    return formats;
}

} // namespace

bool OpenClipboard(HWND owner)
{
    std::lock_guard lk(C().lock);
    const uint32_t self = GetCurrentThreadId();
    if (C().openThread != 0 && C().openThread != self) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    C().openThread = self;
    C().openWindow = owner;
    return true;
}

bool CloseClipboard()
{
    std::vector<Entry> foreign;
    {
        std::lock_guard lk(C().lock);
        if (C().openThread != GetCurrentThreadId()) {
            SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
            return false;
        }
        C().openThread = 0;
        C().openWindow = nullptr;
        foreign.swap(C().foreign);
    }
    FreeEntries(foreign);
    return true;
}

bool EmptyClipboard()
{
    HWND previous = nullptr;
    std::vector<Entry> old;
    {
        std::lock_guard lk(C().lock);
        if (C().openThread != GetCurrentThreadId()) {
            SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
            return false;
        }
        previous = LocalLocked() ? C().owner : nullptr;
        old.swap(C().entries);
        C().owner = C().openWindow;
        C().local = true;
    }
    FreeEntries(old);
    if (previous && IsWindow(previous)) SendMessage(previous, WM_DESTROYCLIPBOARD, 0, 0);
    if (clip::Selection* sel = clip::TheSelection()) {
        if (!sel->Own()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
    }
    return true;
}

void* SetClipboardData(UINT format, void* data)
{
    if (format == CF_TEXT || format == CF_METAFILEPICT || !IsKnownFormat(format)) {
        assert(format != CF_TEXT && format != CF_METAFILEPICT && "SetClipboardData: unsupported format");
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    std::lock_guard lk(C().lock);
    const bool rendering = C().rendering == format && data != nullptr;
    if (!rendering && C().openThread != GetCurrentThreadId()) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    if (!data && !C().owner) {
        // Nobody could be asked to render it.
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    Entry* e = FindLocked(format);
    if (!e) {
        C().entries.push_back(Entry{format, nullptr});
        e = &C().entries.back();
    } else if (e->data && e->data != data) {
        clip::FreeData(format, e->data);
    }
    e->data = data;
    return data ? data : kDelayedMarker;
}

void* GetClipboardData(UINT format)
{
    HWND owner = nullptr;
    {
        std::lock_guard lk(C().lock);
        if (C().openThread != GetCurrentThreadId()) {
            SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
            return nullptr;
        }
        if (!IsKnownFormat(format)) return nullptr;
        if (LocalLocked()) {
            Entry* e = FindLocked(format);
            if (!e) return nullptr;
            if (e->data) return e->data;
            owner = C().owner;
        }
    }
    if (owner) {
        Render(owner, format);
        std::lock_guard lk(C().lock);
        Entry* e = FindLocked(format);
        return e ? e->data : nullptr;
    }
    // Another program's data.
    clip::Selection* sel = clip::TheSelection();
    if (!sel) return nullptr;
    const std::vector<std::string> offered = sel->Targets();
    for (const std::string& target : clip::TargetsOf(format)) {
        if (std::find(offered.begin(), offered.end(), target) == offered.end()) continue;
        std::optional<std::vector<uint8_t>> bytes = sel->Fetch(target);
        if (!bytes) continue;
        void* handle = clip::Decode(format, target, *bytes);
        if (!handle) continue;
        std::lock_guard lk(C().lock);
        C().foreign.push_back(Entry{format, handle});
        return handle;
    }
    return nullptr;
}

bool IsClipboardFormatAvailable(UINT format)
{
    {
        std::lock_guard lk(C().lock);
        if (LocalLocked()) return FindLocked(format) != nullptr;
    }
    clip::Selection* sel = clip::TheSelection();
    if (!sel) return false;
    const std::vector<UINT> formats = ForeignFormats(*sel);
    return std::find(formats.begin(), formats.end(), format) != formats.end();
}

UINT RegisterClipboardFormatW(const char16_t* name)
{
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Registered formats and registered window messages share one table, as they do on Windows.
    return RegisterWindowMessage(name);
}

int GetClipboardFormatNameW(UINT format, char16_t* buffer, int size)
{
    std::u16string name;
    if (format < 0xC000 || format > 0xFFFF || !buffer || size <= 0 ||
        !ui::TableName(ui::StringTable::Messages, static_cast<ATOM>(format), name))
        return 0;
    const size_t copied = std::min(name.size(), static_cast<size_t>(size - 1));
    name.copy(buffer, copied);
    buffer[copied] = 0;
    return static_cast<int>(copied);
}

HWND GetClipboardOwner()
{
    std::lock_guard lk(C().lock);
    return LocalLocked() ? C().owner : nullptr;
}

int CountClipboardFormats()
{
    {
        std::lock_guard lk(C().lock);
        if (LocalLocked()) return static_cast<int>(C().entries.size());
    }
    clip::Selection* sel = clip::TheSelection();
    return sel ? static_cast<int>(ForeignFormats(*sel).size()) : 0;
}

UINT EnumClipboardFormats(UINT format)
{
    std::vector<UINT> formats;
    {
        std::lock_guard lk(C().lock);
        if (C().openThread != GetCurrentThreadId()) {
            SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
            return 0;
        }
        if (LocalLocked())
            for (const Entry& e : C().entries) formats.push_back(e.format);
    }
    if (formats.empty())
        if (clip::Selection* sel = clip::TheSelection()) formats = ForeignFormats(*sel);
    SetLastError(ERROR_SUCCESS);
    if (format == 0) return formats.empty() ? 0 : formats.front();
    auto it = std::find(formats.begin(), formats.end(), format);
    return it == formats.end() || it + 1 == formats.end() ? 0 : *(it + 1);
}

bool HandOverClipboard(DWORD waitMs)
{
    clip::Selection* sel = clip::TheSelection();
    {
        std::lock_guard lk(C().lock);
        if (sel == nullptr || !LocalLocked()) return false;
    }
    // No clipboard lock is held while the manager's requests are answered on the selection's thread.
    return sel->HandOver(static_cast<uint32_t>(waitMs));
}

namespace clip {

namespace {

// The clipboard's answers to the CLIPBOARD selection.
class ClipboardProvider final : public SelectionProvider {
public:
    std::vector<std::string> OfferedTargets() override { return clip::OfferedTargets(); }
    std::optional<std::vector<uint8_t>> ExportTarget(const std::string& target) override
    {
        return clip::ExportTarget(target);
    }
    void Lost() override { SelectionLost(); }
};

} // namespace

Selection* TheSelection()
{
    static Selection* selection = [] () -> Selection* {
        if (ui::TheBackend().Kind() != DisplayBackend::X11) return nullptr;
        static ClipboardProvider provider;
        return MakeX11Selection("CLIPBOARD", &provider).release(); // lives as long as the process
    }();
    return selection;
}

UINT RtfFormat()
{
    static const UINT format = RegisterClipboardFormatW(u"Rich Text Format");
    return format;
}

std::vector<std::string> OfferedTargets()
{
    std::vector<UINT> formats;
    {
        std::lock_guard lk(C().lock);
        if (!LocalLocked()) return {};
        for (const Entry& e : C().entries) formats.push_back(e.format);
    }
    std::vector<std::string> targets;
    for (UINT f : formats)
        for (const std::string& t : TargetsOf(f)) targets.push_back(t);
    return targets;
}

std::optional<std::vector<uint8_t>> ExportTarget(const std::string& target)
{
    const UINT format = FormatOfTarget(target);
    if (!format) return std::nullopt;
    HWND owner = nullptr;
    {
        std::lock_guard lk(C().lock);
        if (!LocalLocked()) return std::nullopt;
        Entry* e = FindLocked(format);
        if (!e) return std::nullopt;
        if (e->data) return Encode(format, e->data, target);
        owner = C().owner;
    }
    if (!owner) return std::nullopt;
    Render(owner, format);
    std::lock_guard lk(C().lock);
    Entry* e = FindLocked(format);
    if (!e || !e->data) return std::nullopt;
    return Encode(format, e->data, target);
}

void SelectionLost()
{
    std::vector<Entry> old;
    {
        std::lock_guard lk(C().lock);
        C().local = false;
        C().owner = nullptr;
        old.swap(C().entries);
    }
    FreeEntries(old);
}

} // namespace clip
} // namespace kpl
