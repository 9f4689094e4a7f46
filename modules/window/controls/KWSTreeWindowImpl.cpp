#include "KWSTreeWindowImpl.h"

#include <algorithm>
#include <string>

#include "KWSWindowEventRaise.h"
#include "kdk/KDKCore.h"
#include "kpl/input.h"
#include "kpl/time.h"

using namespace kpl;

namespace {

constexpr DWORD kTreeStyle = TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_EDITLABELS | TVS_SHOWSELALWAYS;
constexpr int kPictureSize = 16;
constexpr size_t kLabelLimit = 255;
constexpr uint8_t kLeftButton = 147;
constexpr uint8_t kContextMenu = 152;

} // namespace

KWSTreeWindowImpl::KWSTreeWindowImpl(const char16_t* name, float x, float y, float width, float height,
                                     uint32_t style, uint32_t placement, KWSWindow* parent)
{
    m_controlClass = WC_TREEVIEW;
    m_hoveredSince = Now();
    if (KDKEventFactory.IsValid()) KDKEventFactory->CreateEventListener(&m_dragListener, false, &m_eventListener);
    Create(this, style, KWS_TYPE_TREE, name, x, y, width, height, placement, parent, false, WC_TREEVIEW, kTreeStyle,
           0, 0);
    if (m_eventListener.IsValid()) CoreAddListener(m_eventListener.Get());
}

KWSTreeWindowImpl::~KWSTreeWindowImpl()
{
    if (m_eventListener.IsValid()) CoreRemoveListener(m_eventListener.Get());
    m_eventListener.Reset();
}

bool KWSTreeWindowImpl::QueryInterface(const GUID* id, void** out)
{
    if (*id == IID_KWSTreeWindow || *id == IID_KWSListWindow) {
        AddRef();
        *out = static_cast<KWSTreeWindow*>(this);
        return true;
    }
    return KWSWindowBase::QueryInterface(id, out);
}

uint32_t KWSTreeWindowImpl::Now() { return s_clock != nullptr ? s_clock() : kpl::GetTickCount(); }

// ---- Workers (GUI thread) ----------------------------------------------------------------------

LRESULT KWSTreeWindowImpl::Send(UINT message, WPARAM wParam, LPARAM lParam)
{
    return SendMessage(GetWindowHandle(), message, wParam, lParam);
}

HTREEITEM KWSTreeWindowImpl::Next(HTREEITEM item, WPARAM how)
{
    return reinterpret_cast<HTREEITEM>(Send(TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(item)));
}

uint16_t KWSTreeWindowImpl::IdOf(HTREEITEM item)
{
    if (item == nullptr) return KWS_NO_ITEM;
    TVITEMW record{};
    record.mask = TVIF_HANDLE | TVIF_PARAM;
    record.hItem = item;
    if (!Send(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&record))) return KWS_NO_ITEM;
    return static_cast<uint16_t>(record.lParam & 0xFFFF);
}

HTREEITEM KWSTreeWindowImpl::Item(uint16_t id)
{
    if (id == KWS_TREE_ROOT) return Next(nullptr, TVGN_ROOT);
    auto it = m_handles.find(id);
    if (it == m_handles.end()) return nullptr;
    // A handle the control no longer knows (an item that went with an ancestor) is no item.
    TVITEMW record{};
    record.mask = TVIF_HANDLE;
    record.hItem = it->second;
    return Send(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&record)) ? it->second : nullptr;
}

HTREEITEM KWSTreeWindowImpl::ParentHandle(uint16_t parent)
{
    if (parent == KWS_TREE_ROOT) return nullptr;
    return Item(parent);
}

HTREEITEM KWSTreeWindowImpl::Child(HTREEITEM parent, uint16_t index)
{
    HTREEITEM child = Next(parent, TVGN_CHILD);
    for (uint16_t i = 0; child != nullptr && i < index; ++i) child = Next(child, TVGN_NEXT);
    return child;
}

uint16_t KWSTreeWindowImpl::CountChildren(HTREEITEM parent)
{
    uint16_t count = 0;
    for (HTREEITEM child = Next(parent, TVGN_CHILD); child != nullptr && count < 0xFFFF; child = Next(child, TVGN_NEXT))
        ++count;
    return count;
}

int KWSTreeWindowImpl::ImageIndex(HTREEITEM item)
{
    TVITEMW record{};
    record.mask = TVIF_HANDLE | TVIF_IMAGE;
    record.hItem = item;
    return Send(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&record)) ? record.iImage : 0;
}

void KWSTreeWindowImpl::SetImageIndex(HTREEITEM item, int index)
{
    TVITEMW record{};
    record.mask = TVIF_HANDLE | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    record.hItem = item;
    record.iImage = record.iSelectedImage = index;
    Send(TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&record));
}

bool KWSTreeWindowImpl::Select(HTREEITEM item)
{
    return Send(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item)) != 0;
}

// Index 0 of the list is a transparent picture: the picture of every item without one.
int KWSTreeWindowImpl::AddPicture(KGSImage* image)
{
    if (!m_pictures.Exists()) {
        if (!m_pictures.Create(kPictureSize, kPictureSize) || m_pictures.Add(nullptr) != 0) {
            m_pictures.Destroy();
            return 0;
        }
        const auto list = reinterpret_cast<LPARAM>(m_pictures.Handle());
        Send(TVM_SETIMAGELIST, TVSIL_NORMAL, list);
        Send(TVM_SETIMAGELIST, TVSIL_STATE, list);
    }
    return std::max(m_pictures.Add(image, kPictureSize), 0);
}

void KWSTreeWindowImpl::RemovePicture(int index)
{
    m_pictures.Remove(index);
    bool anyLeft = false;
    // Depth first over every item of the control.
    std::vector<HTREEITEM> stack;
    for (HTREEITEM top = Next(nullptr, TVGN_ROOT); top != nullptr; top = Next(top, TVGN_NEXT)) stack.push_back(top);
    while (!stack.empty()) {
        HTREEITEM item = stack.back();
        stack.pop_back();
        int picture = ImageIndex(item);
        if (picture > index) SetImageIndex(item, --picture);
        anyLeft = anyLeft || picture != 0;
        for (HTREEITEM child = Next(item, TVGN_CHILD); child != nullptr; child = Next(child, TVGN_NEXT))
            stack.push_back(child);
    }
    if (!anyLeft) {
        Send(TVM_SETIMAGELIST, TVSIL_NORMAL, 0);
        Send(TVM_SETIMAGELIST, TVSIL_STATE, 0);
        m_pictures.Destroy();
    }
    InvalidateRect(GetWindowHandle(), nullptr, true);
}

bool KWSTreeWindowImpl::InsertWorker(uint16_t parent, uint16_t index, uint16_t id, const char16_t* text,
                                     KGSImage* image, bool append)
{
    const int picture = image != nullptr ? AddPicture(image) : 0;
    HTREEITEM parentItem = ParentHandle(parent);
    HTREEITEM after = TVI_LAST;
    if (!append) {
        if (index == 0) after = TVI_FIRST;
        else if (index < CountChildren(parentItem)) after = Child(parentItem, static_cast<uint16_t>(index - 1));
    }
    TVINSERTSTRUCTW insert{};
    insert.hParent = parentItem != nullptr ? parentItem : TVI_ROOT;
    insert.hInsertAfter = after;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    std::u16string label = text != nullptr ? text : u"";
    insert.item.pszText = label.data();
    insert.item.iImage = insert.item.iSelectedImage = picture;
    insert.item.lParam = id;
    if (auto made = reinterpret_cast<HTREEITEM>(Send(TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert))))
        m_handles[id] = made;
    return true;
}

void KWSTreeWindowImpl::RemoveWorker(uint16_t id)
{
    if (HTREEITEM item = Item(id)) {
        const int picture = ImageIndex(item);
        for (HTREEITEM child = Next(item, TVGN_CHILD); child != nullptr;) {
            HTREEITEM next = Next(child, TVGN_NEXT);
            RemoveWorker(IdOf(child));
            child = next;
        }
        const uint16_t own = IdOf(item);
        if (Send(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item)) && picture != 0) RemovePicture(picture);
        if (auto it = m_handles.find(own); it != m_handles.end() && it->second == item) m_handles.erase(it);
    }
    m_handles.erase(id);
}

void KWSTreeWindowImpl::RaiseLabelEvent(const char16_t* text)
{
    KOSEventCasterControl* caster = GetCaster();
    if (!KDKEventFactory.IsValid() || caster == nullptr) return;
    KWS_LABEL_EVENT_DATA record{};
    record.size = sizeof record;
    record.code = KWSWindowEventCode(KWS_FAMILY_SELECTION, 1);
    record.accessor = KOSEventAccessor;
    record.window = this;
    record.windowAccessor = KOSEventAccessor;
    record.text = text;
    KDKPtr<KOSEvent> event;
    if (KDKEventFactory->CreateEvent(&record, &event)) caster->Cast(event.Get());
}

POINT KWSTreeWindowImpl::CursorInClient()
{
    POINT p{};
    GetCursorPos(&p);
    ScreenToClient(GetWindowHandle(), &p);
    return p;
}

// ---- List operations ---------------------------------------------------------------------------

bool KWSTreeWindowImpl::GetItemText(uint16_t id, KOSString** out)
{
    *out = nullptr;
    return Marshal(false, [&] {
        HTREEITEM item = Item(id);
        if (item == nullptr || !KDKObjectFactory.IsValid()) return false;
        char16_t buffer[kLabelLimit + 1] = {};
        TVITEMW record{};
        record.mask = TVIF_HANDLE | TVIF_TEXT;
        record.hItem = item;
        record.pszText = buffer;
        record.cchTextMax = static_cast<int>(kLabelLimit + 1);
        if (!Send(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&record))) return false;
        return KDKObjectFactory->CreateString(buffer, out) && *out != nullptr;
    });
}

// A label longer than 255 characters is cut there.
bool KWSTreeWindowImpl::SetItemText(uint16_t id, const char16_t* text)
{
    return Marshal(false, [&] {
        HTREEITEM item = Item(id);
        if (item == nullptr) return false;
        std::u16string label = text != nullptr ? text : u"";
        if (label.size() > kLabelLimit) label.resize(kLabelLimit);
        TVITEMW record{};
        record.mask = TVIF_HANDLE | TVIF_TEXT;
        record.hItem = item;
        record.pszText = label.data();
        return Send(TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&record)) != 0;
    });
}

bool KWSTreeWindowImpl::GetItemImage(uint16_t id, KGSImage** out)
{
    *out = nullptr;
    return Marshal(false, [&] {
        HTREEITEM item = Item(id);
        const int picture = item != nullptr ? ImageIndex(item) : 0;
        return picture > 0 && m_pictures.HandOut(picture, out);
    });
}

void KWSTreeWindowImpl::SetItemImage(uint16_t id, KGSImage* image)
{
    Marshal(false, [&] {
        HTREEITEM item = Item(id);
        if (item == nullptr) return false;
        const int picture = ImageIndex(item);
        if (picture != 0 && image != nullptr) {
            m_pictures.Replace(picture, image, kPictureSize);
            InvalidateRect(GetWindowHandle(), nullptr, true);
        } else if (picture != 0) {
            SetImageIndex(item, 0);
            RemovePicture(picture);
        } else if (image != nullptr) {
            if (const int added = AddPicture(image); added > 0) SetImageIndex(item, added);
        }
        return true;
    });
}

bool KWSTreeWindowImpl::RemoveItem(uint16_t id)
{
    Marshal(false, [&] {
        RemoveWorker(id);
        return true;
    });
    return true;
}

bool KWSTreeWindowImpl::AddItem(uint16_t id, const char16_t* text, KGSImage* image)
{
    return AddChildItem(KWS_TREE_ROOT, id, text, image);
}

bool KWSTreeWindowImpl::InsertItem(uint16_t index, uint16_t id, const char16_t* text, KGSImage* image)
{
    return InsertChildItem(KWS_TREE_ROOT, index, id, text, image);
}

bool KWSTreeWindowImpl::RemoveAllItems()
{
    Marshal(false, [&] {
        RemoveAllWorker();
        return true;
    });
    return false; // the final count
}

void KWSTreeWindowImpl::RemoveAllWorker()
{
    while (HTREEITEM first = Next(nullptr, TVGN_ROOT)) {
        RemoveWorker(IdOf(first));
        // An id shared with a later item names that one: the first goes by its handle.
        if (Next(nullptr, TVGN_ROOT) == first) Send(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(first));
    }
    if (m_pictures.Exists()) {
        Send(TVM_SETIMAGELIST, TVSIL_NORMAL, 0);
        Send(TVM_SETIMAGELIST, TVSIL_STATE, 0);
        m_pictures.Destroy();
    }
    m_handles.clear();
}

uint16_t KWSTreeWindowImpl::GetItemIndex(uint16_t id)
{
    return Marshal(KWS_NO_ITEM, [&] {
        HTREEITEM item = Item(id);
        if (item == nullptr) return KWS_NO_ITEM;
        uint16_t index = 0;
        for (HTREEITEM before = Next(item, TVGN_PREVIOUS); before != nullptr; before = Next(before, TVGN_PREVIOUS))
            ++index;
        return index;
    });
}

bool KWSTreeWindowImpl::GetItemFlag(uint16_t id)
{
    return Marshal(false, [&] {
        auto it = m_labelFlags.find(id);
        return it != m_labelFlags.end() && it->second;
    });
}

void KWSTreeWindowImpl::SetItemFlag(uint16_t id, bool flag)
{
    Marshal(false, [&] {
        m_labelFlags[id] = flag;
        return true;
    });
}

bool KWSTreeWindowImpl::EditItem(uint16_t id)
{
    return Marshal(false, [&] {
        auto it = m_labelFlags.find(id);
        if (it == m_labelFlags.end() || !it->second || id == KWS_TREE_ROOT) return false;
        HTREEITEM item = Item(id);
        if (item == nullptr) return false;
        Send(TVM_EDITLABELW, 0, reinterpret_cast<LPARAM>(item));
        return true;
    });
}

bool KWSTreeWindowImpl::ClearSelection()
{
    return Marshal(false, [&] {
        Select(nullptr);
        return true;
    });
}

uint16_t KWSTreeWindowImpl::GetSelectedItem()
{
    return Marshal(KWS_NO_ITEM, [&] { return IdOf(Next(nullptr, TVGN_CARET)); });
}

bool KWSTreeWindowImpl::SetSelectedItem(uint16_t id)
{
    return Marshal(false, [&] {
        HTREEITEM item = Item(id);
        return item != nullptr && Select(item);
    });
}

bool KWSTreeWindowImpl::SetItemSelected(uint16_t id, bool selected)
{
    if (selected) return SetSelectedItem(id);
    ClearSelection();
    return true;
}

// ---- Tree operations ---------------------------------------------------------------------------

bool KWSTreeWindowImpl::AddChildItem(uint16_t parent, uint16_t id, const char16_t* text, KGSImage* image)
{
    // At the child count is after the last child: no need to count them.
    Marshal(false, [&] { return InsertWorker(parent, 0, id, text, image, true); });
    return true;
}

bool KWSTreeWindowImpl::InsertChildItem(uint16_t parent, uint16_t index, uint16_t id, const char16_t* text,
                                        KGSImage* image)
{
    Marshal(false, [&] { return InsertWorker(parent, index, id, text, image, false); });
    return true;
}

uint16_t KWSTreeWindowImpl::GetParentItem(uint16_t id)
{
    if (id == KWS_TREE_ROOT) return KWS_TREE_ROOT;
    return Marshal(KWS_NO_ITEM, [&] {
        HTREEITEM item = Item(id);
        if (item == nullptr) return KWS_NO_ITEM;
        HTREEITEM parent = Next(item, TVGN_PARENT);
        return parent == nullptr ? KWS_TREE_ROOT : IdOf(parent);
    });
}

uint16_t KWSTreeWindowImpl::GetChildCount(uint16_t parent)
{
    return Marshal(uint16_t{0}, [&] {
        if (parent == KWS_TREE_ROOT) return CountChildren(nullptr);
        HTREEITEM item = Item(parent);
        return item != nullptr ? CountChildren(item) : uint16_t{0};
    });
}

uint16_t KWSTreeWindowImpl::GetChildItem(uint16_t parent, uint16_t index)
{
    return Marshal(KWS_NO_ITEM, [&] {
        HTREEITEM item = nullptr;
        if (parent != KWS_TREE_ROOT && (item = Item(parent)) == nullptr) return KWS_NO_ITEM;
        return IdOf(Child(item, index));
    });
}

bool KWSTreeWindowImpl::IsItemExpanded(uint16_t id)
{
    return Marshal(false, [&] {
        HTREEITEM item = Item(id);
        return item != nullptr &&
               (Send(TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), TVIS_EXPANDED | TVIS_EXPANDPARTIAL) != 0);
    });
}

void KWSTreeWindowImpl::ExpandItem(uint16_t id, bool expand)
{
    Marshal(false, [&] {
        HTREEITEM item = Item(id);
        return item != nullptr && Send(TVM_EXPAND, expand ? TVE_EXPAND : TVE_COLLAPSE, reinterpret_cast<LPARAM>(item));
    });
}

// ---- Messages and drag feedback ----------------------------------------------------------------

uint32_t KWSTreeWindowImpl::PreTranslate(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    SeeMessage(hwnd, message);
    if (hwnd != GetWindowHandle()) return KWS_PRE_CONTINUE;
    switch (message) {
    case WM_DESTROY:
        RemoveAllWorker();
        return KWS_PRE_CONTINUE;
    case WM_MOUSEMOVE:
        TrackLeave(hwnd);
        return KWS_PRE_CONTINUE;
    case WM_PAINT:
    case WM_ERASEBKGND:
        return PaintThroughPrint(hwnd, message, lParam, result);
    case WM_COMMAND:
        return m_editing ? KWS_PRE_DEFAULT : KWS_PRE_CONTINUE;
    case WM_VSCROLL:
    case WM_HSCROLL:
        // The control's own bar scrolls the control, not an attached bar of the window.
        return lParam == 0 ? KWS_PRE_DEFAULT : KWS_PRE_CONTINUE;
    case WM_LBUTTONUP:
        // The control takes the button-up of a click for itself; NM_CLICK reports it (below).
        return KWS_PRE_DEFAULT;
    case WM_NOTIFY:
        break;
    default:
        return KWS_PRE_CONTINUE;
    }
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header == nullptr || header->hwndFrom != hwnd) return KWS_PRE_CONTINUE;
    (void)wParam;
    switch (header->code) {
    case TVN_BEGINLABELEDITW: {
        const auto* info = reinterpret_cast<const NMTVDISPINFOW*>(lParam);
        const auto id = static_cast<uint16_t>(info->item.lParam & 0xFFFF);
        auto it = m_labelFlags.find(id);
        if (it == m_labelFlags.end() || !it->second) {
            *result = 1; // refused: no edit begins, so editing stays off
            return KWS_PRE_HANDLED;
        }
        m_editing = true;
        return KWS_PRE_DEFAULT;
    }
    case TVN_ENDLABELEDITW: {
        const auto* info = reinterpret_cast<const NMTVDISPINFOW*>(lParam);
        if (info->item.pszText != nullptr) RaiseLabelEvent(info->item.pszText);
        m_editing = false;
        *result = 0; // the label stays as it was: the caller sets the new one if it takes it
        return KWS_PRE_HANDLED;
    }
    case TVN_BEGINDRAGW:
    case TVN_BEGINRDRAGW: {
        const auto* info = reinterpret_cast<const NMTREEVIEWW*>(lParam);
        TVHITTESTINFO hit{info->ptDrag, 0, nullptr};
        Send(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
        Select(hit.hItem);
        KWSRaiseControlEvent(KWS_FAMILY_SELECTION, 2, this, GetCaster());
        return KWS_PRE_DEFAULT;
    }
    case TVN_SELCHANGEDW:
        if (m_selectionEvents) KWSRaiseControlEvent(KWS_FAMILY_SELECTION, 0, this, GetCaster());
        return KWS_PRE_DEFAULT;
    case NM_RCLICK: {
        TVHITTESTINFO hit{CursorInClient(), 0, nullptr};
        Send(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
        if (hit.hItem == nullptr || !(hit.flags & TVHT_ONITEM)) return KWS_PRE_DEFAULT;
        Select(hit.hItem);
        KWSRaiseInputEvent(KWS_INPUT_CLICK, kContextMenu, GetTickCount(), static_cast<float>(hit.pt.x),
                           static_cast<float>(hit.pt.y), this, GetCaster());
        *result = 0;
        return KWS_PRE_HANDLED;
    }
    case NM_CLICK: {
        const POINT p = CursorInClient();
        KWSRaiseInputEvent(KWS_INPUT_BUTTON_UP, kLeftButton, GetTickCount(), static_cast<float>(p.x),
                           static_cast<float>(p.y), this, GetCaster());
        *result = 0;
        return KWS_PRE_HANDLED;
    }
    default:
        return KWS_PRE_DEFAULT;
    }
}

void KWSTreeWindowImpl::DragListener::OnEvent(KOSEvent* event)
{
    const auto* data = static_cast<const KWS_DRAG_EVENT_DATA*>(event->GetData());
    if (data == nullptr || KWSEventFamilyOf(data->code) != KWS_FAMILY_DRAG || data->window != m_tree) return;
    m_tree->OnDragEvent(KWSEventCodeOf(data->code), data->x, data->y);
}

// While something is dragged over the tree: the item under it is selected without selection
// events, the topmost shown item scrolls the tree up after 100 ms, and a collapsed item under
// the drag for over a second opens.
void KWSTreeWindowImpl::OnDragEvent(uint32_t code, float x, float y)
{
    if (!IsCreated()) return;
    switch (code) {
    case 0:
        m_selectionEvents = false;
        m_expandCandidate = IdOf(Next(nullptr, TVGN_CARET));
        m_expandCandidateSince = Now();
        return;
    case 1: {
        TVHITTESTINFO hit{{static_cast<LONG>(x), static_cast<LONG>(y)}, 0, nullptr};
        Send(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
        const uint32_t now = Now();
        HTREEITEM firstShown = Next(nullptr, TVGN_FIRSTVISIBLE);
        if (hit.hItem != nullptr) {
            if (m_hovered == nullptr || hit.hItem != m_hovered) {
                Select(hit.hItem);
                m_hovered = hit.hItem;
                m_hoveredSince = now;
            } else if (now - m_hoveredSince > 100 && hit.hItem == firstShown && hit.hItem != Next(nullptr, TVGN_ROOT)) {
                if (HTREEITEM above = Next(hit.hItem, TVGN_PREVIOUSVISIBLE)) Select(above);
            }
        }
        const uint16_t selected = IdOf(Next(nullptr, TVGN_CARET));
        if (selected != m_expandCandidate) {
            m_expandCandidate = selected;
            m_expandCandidateSince = now;
        } else if (selected != KWS_NO_ITEM && now - m_expandCandidateSince > 1000) {
            HTREEITEM item = Item(selected);
            if (item != nullptr && !(Send(TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), TVIS_EXPANDED) != 0))
                Send(TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item));
        }
        return;
    }
    case 2:
    case 3:
        m_hovered = nullptr;
        m_selectionEvents = true;
        m_expandCandidate = KWS_NO_ITEM;
        m_expandCandidateSince = 0;
        return;
    default:
        return;
    }
}
