#include "KICChoicePoolItemDisplay.h"

#include <algorithm>
#include <cmath>

#include "KICLessonCommon.h"
#include "KICStepCommon.h"
#include "kdk/KDKGeometry.h"
#include "kdk/KDKModule.h"
#include "kic/KICActivityWizardFactoryImpl.h"
#include "kos/KOSObjectFactory.h"
#include "kos/KOSString.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowTable.h"

namespace {

constexpr char kSource[] = "KICChoicePoolItemDisplay";
constexpr uint32_t kEffectMove = 2;
constexpr uint16_t kSeparatorId = 0xFFFF;

KICChoicePoolItemDisplay::MenuProbe g_menuProbe = nullptr;

} // namespace

void KICChoicePoolItemDisplay::SetMenuProbe(MenuProbe probe) { g_menuProbe = probe; }

KICChoicePoolItemDisplay::KICChoicePoolItemDisplay(KICRefineHost* owner, KICActivityWizardManagerCallback* manager,
                                                   const KDKString& nameKey, float width, float height, float x,
                                                   float y)
    : KICItemDisplay(owner, manager, nameKey)
{
    m_emptyImage = KICScaledModuleImage(u"IMAGE_EMPTY", 16);
    KWSWindow* parent = owner != nullptr ? owner->GetStepWindow() : nullptr;
    if (!CreateGridWindow(u"CHOICE_POOL_ITEM_DISPLAY", x, y, width, height, parent, width, height)) return;
    if (KDKRoot.IsValid())
        KDKRoot->GetService(&IID_KOMClipboardManager, reinterpret_cast<KOSInterface**>(&m_clipboardManager));
    m_window->SetDropEnabled(true);
    FinishGridWindow();
}

KICChoicePoolItemDisplay::~KICChoicePoolItemDisplay()
{
    m_selection.Release();
    CloseGridWindow();
    m_itemMenu.Release();
    m_emptyMenu.Release();
}

void KICChoicePoolItemDisplay::SetItems(KOSList* items)
{
    float width = 0, height = 0;
    if (m_window != nullptr) m_window->GetClientSize(&width, &height);
    KICItemDisplay::SetItems(items, m_selection.Get(), width, height);
    const KDKString emptyName(KICModuleString(u"STR_EMPTY"));
    while (m_cells.size() < KIC_CHOICE_POOL_PLACES) {
        KIC_ITEM_DISPLAY_INFO cell;
        if (m_owner != nullptr) m_owner->GetBucketImage(emptyName, &cell.BucketImage);
        m_cells.push_back(std::move(cell));
    }
    // Laid out a second time, as the pool always has been: pictures come out smaller than in the library.
    LayoutItems(width, height, m_left);
    if (m_window != nullptr) m_window->Redraw(1, nullptr);
}

bool KICChoicePoolItemDisplay::SetInclusion(int32_t inclusion, int32_t mode, KOSList** entering, KOSList** leaving)
{
    return SetInclusionOfSelection(inclusion, mode, m_selection.Get(), entering, leaving);
}

uint32_t KICChoicePoolItemDisplay::GetSelection(KOSList** out)
{
    GetSelectedItems(out, m_selection.Get());
    return m_selection.IsValid() ? m_selection->GetSelectedCount() : 0;
}

void KICChoicePoolItemDisplay::RequestRepaint()
{
    if (m_window != nullptr) m_window->Redraw(1, nullptr);
}

void KICChoicePoolItemDisplay::OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update)
{
    if (!IsOwnWindow(window) || graphics == nullptr) return;
    float width = 0, height = 0;
    m_window->GetClientSize(&width, &height);
    graphics->FillRectangle(update.left, update.top, update.right, update.bottom, 0xFFFFFFFF);
    graphics->FillRectangle(0, 0, width - 1, height, 0xFFFFFFFF);
    graphics->DrawRectangle(0, 0, width - 1, height - 1, 0xFFC0C0C0, 0, 0, 2, false);
    const KOSRECT visible = GetVisibleRect(window);
    bool firstEmpty = true;
    for (const KIC_ITEM_DISPLAY_INFO& cell : m_cells) {
        if (!KDKRectsIntersect(cell.Picture, visible)) continue;
        if (cell.Item.IsValid()) {
            DrawCellContent(graphics, cell);
            graphics->DrawRectangle(cell.Frame.left, cell.Frame.top, cell.Frame.right, cell.Frame.bottom, 0xFF000000,
                                    1, 0, 2, false);
            DrawMark(graphics, cell);
        } else {
            if (firstEmpty && m_emptyImage.IsValid())
                graphics->DrawImageStretched(m_emptyImage.Get(), cell.Cell.left + 23, cell.Cell.top + 20,
                                             cell.Cell.left + 39, cell.Cell.top + 36);
            firstEmpty = false;
            graphics->DrawRectangle(cell.Frame.left, cell.Frame.top, cell.Frame.right, cell.Frame.bottom, 0xFFCCCCCC,
                                    1, 0, 2, false);
        }
        if (cell.BucketImage.IsValid())
            graphics->DrawImageStretched(cell.BucketImage.Get(), cell.Badge.left, cell.Badge.top, cell.Badge.right,
                                         cell.Badge.bottom);
    }
    if (m_selection.IsValid()) m_selection->Draw(graphics);
    if (m_internalDrag) graphics->DrawLines(m_marker, 2, kDropMarkerColour, 1, 0, 2, 2, 2);
}

void KICChoicePoolItemDisplay::AddBucketsToContextMenu(KWSMenuWindow* menu)
{
    if (m_owner == nullptr) return;
    for (const KIC_BUCKET_INFO& entry : m_owner->GetBucketInfos()) {
        menu->AddItem(entry.CommandId, entry.DisplayName.GetBuffer(), entry.BubbleImage.Get());
        m_bucketCommands.push_back(entry.CommandId);
    }
}

void KICChoicePoolItemDisplay::ShowEmptyCellMenu(float x, float y)
{
    m_bucketCommands.clear();
    m_emptyMenu.Release();
    if (!KDKWindowTable.IsValid() || m_window == nullptr ||
        !KDKWindowTable->CreateMenuWindow(u"MENU_IMAGE_CONTEXT_EMPTY", kMenuStyle, m_window, &m_emptyMenu) ||
        !m_emptyMenu.IsValid()) {
        m_emptyMenu.Release();
        return;
    }
    AddBucketsToContextMenu(m_emptyMenu.Get());
    if (g_menuProbe != nullptr) g_menuProbe(m_emptyMenu.Get(), u"MENU_IMAGE_CONTEXT_EMPTY", x, y);
    m_window->ShowPopupMenu(m_emptyMenu.Get(), x, y);
    m_emptyMenu.Release();
}

void KICChoicePoolItemDisplay::OnContextMenu(float x, float y)
{
    m_bucketCommands.clear();
    KDKPtr<KOSList> selected;
    GetSelectedItems(&selected, m_selection.Get());
    bool anyItem = false;
    for (KICActivityItemDAO* item : KICElements<KICActivityItemDAO>(selected.Get())) anyItem |= item != nullptr;
    if (anyItem && KDKWindowTable.IsValid() && m_window != nullptr) {
        m_itemMenu.Release();
        if (KDKWindowTable->CreateMenuWindow(u"MENU_IMAGE_CONTEXT", kMenuStyle, m_window, &m_itemMenu) &&
            m_itemMenu.IsValid()) {
            for (uint16_t id : {m_includeId, m_excludeId, m_clearId}) m_itemMenu->SetItemEnabled(id, true);
            m_itemMenu->AddItem(kSeparatorId, nullptr, nullptr);
            AddBucketsToContextMenu(m_itemMenu.Get());
            if (g_menuProbe != nullptr) g_menuProbe(m_itemMenu.Get(), u"MENU_IMAGE_CONTEXT", x, y);
            m_window->ShowPopupMenu(m_itemMenu.Get(), x, y);
        }
        m_itemMenu.Release();
    } else if (!anyItem) {
        ShowEmptyCellMenu(x, y);
    }
    m_emptyClickPending = false;
}

void KICChoicePoolItemDisplay::ChooseBucket(uint16_t command)
{
    for (size_t i = 0; i < m_bucketCommands.size(); ++i) {
        if (m_bucketCommands[i] != command) continue;
        KIC_LOG("KICChoicePoolItemDisplay::AddBucketsToContextMenu", 0, u"Change bucket context menu item %d was clicked",
                static_cast<int>(i));
        KDKPtr<KICActivityBucketDAO> bucket;
        if (m_owner != nullptr) {
            m_owner->FindBucketByCommandId(&bucket, command);
            m_owner->ChangeBucket(bucket.Get());
        }
        return;
    }
}

void KICChoicePoolItemDisplay::OnCommand(KWSWindow* window, uint16_t command)
{
    if (window == nullptr || m_owner == nullptr) return;
    if (m_itemMenu.IsValid() && window->GetID() == m_itemMenu->GetID()) {
        if (const int32_t inclusion = InclusionOfCommand(command); inclusion != 0)
            m_owner->SetInclusion(inclusion, m_window);
        else
            ChooseBucket(command);
    } else if (m_emptyMenu.IsValid() && window->GetID() == m_emptyMenu->GetID()) {
        ChooseBucket(command);
    }
}

void KICChoicePoolItemDisplay::OnSelectionCommitted()
{
    if (!m_selection.IsValid() || m_selection->GetSelectedCount() != 1 || m_owner == nullptr) return;
    const int32_t focus = m_selection->GetFocusItem();
    KOSList* pool = m_owner->GetChoicePool();
    const uint32_t items = pool != nullptr ? pool->GetCount() : 0;
    if (focus < 0 || static_cast<uint32_t>(focus) != items || static_cast<size_t>(focus) >= m_cells.size() ||
        m_cells[focus].Item.IsValid())
        return;
    if (!m_emptyClickPending) {
        m_emptyClickPending = true;
        return;
    }
    const KOSRECT& cell = m_cells[focus].Cell;
    m_emptyClickPending = false;
    ShowEmptyCellMenu((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
}

uint32_t KICChoicePoolItemDisplay::FillDragData(KWSClipboard* clipboard)
{
    std::vector<uint64_t> ids;
    const uint32_t n = GetSelectedItemIds(ids, m_selection.Get());
    if (n == 0 || clipboard == nullptr || !KDKObjectFactory.IsValid()) return 0;
    std::vector<uint8_t> bytes(static_cast<size_t>(n) * 8);
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t b = 0; b < 8; ++b) bytes[i * 8 + b] = static_cast<uint8_t>(ids[i] >> (8 * b));
    KDKPtr<KOSData> data;
    if (!KDKObjectFactory->CreateData(bytes.data(), static_cast<uint32_t>(bytes.size()), false, &data) ||
        !data.IsValid())
        return 0;
    clipboard->SetData(KICActivityItemClipboardFormat(), data.Get());
    m_internalDrag = true;
    return kEffectMove;
}

void KICChoicePoolItemDisplay::OnDragEnded(KWSClipboard*)
{
    m_internalDrag = false;
    if (m_clipboardManager.IsValid()) m_clipboardManager->ClearDragObjects(false);
}

bool KICChoicePoolItemDisplay::FindDropPosition(float x, float y, int32_t* position)
{
    for (size_t i = 0; i < m_cells.size(); ++i) {
        const KOSRECT& c = m_cells[i].Cell;
        if (KDKPointInRect(x, y, KOSRECT{c.left + 7, c.top, c.right + 12, c.bottom})) {
            *position = static_cast<int32_t>(i);
            return true;
        }
    }
    float width = 0, height = 0;
    if (m_window != nullptr) m_window->GetClientSize(&width, &height);
    const KOSRECT front = m_cells.empty() ? KOSRECT{} : m_cells[0].Frame;
    if (!m_cells.empty() && KDKPointInRect(x, y, KOSRECT{0, front.top, front.left, front.bottom})) {
        *position = -1;
        return true;
    }
    if (m_cells.size() > 10) {
        const KOSRECT& end = m_cells[9].Frame;
        const KOSRECT& start = m_cells[10].Frame;
        if (KDKPointInRect(x, y, KOSRECT{end.right, end.top, width, end.bottom}) ||
            KDKPointInRect(x, y, KOSRECT{0, start.top, start.left, start.bottom})) {
            *position = 9;
            return true;
        }
    }
    return false;
}

std::vector<uint64_t> KICChoicePoolItemDisplay::ReadDraggedIds(const void* bytes, uint32_t size)
{
    std::vector<uint64_t> ids;
    if (bytes == nullptr) return ids;
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (uint32_t i = 0; i < size / 8; ++i) {
        uint64_t id = 0;
        for (uint32_t b = 0; b < 8; ++b) id |= static_cast<uint64_t>(p[i * 8 + b]) << (8 * b);
        ids.push_back(id);
    }
    return ids;
}

std::vector<uint64_t> KICChoicePoolItemDisplay::DraggedIds(KWSClipboard* data)
{
    KDKPtr<KOSInterface> object;
    KDKPtr<KOSData> block;
    if (data == nullptr || !data->IsFormatAvailable(KICActivityItemClipboardFormat()) ||
        !data->GetData(KICActivityItemClipboardFormat(), &object) || !object.IsValid() ||
        !object->QueryInterface(&IID_KOSData, reinterpret_cast<void**>(&block)) || !block.IsValid())
        return {};
    return ReadDraggedIds(block->GetBuffer(), block->GetSize());
}

void KICChoicePoolItemDisplay::MoveItemsInChoicePool(KWSClipboard* data, float x, float y)
{
    int32_t p = 0;
    if (m_owner == nullptr || !FindDropPosition(x, y, &p)) return;
    KIC_LOG("KICChoicePoolItemDisplay::MoveItemsInChoicePool", 0, u"Item was dropped at %f, %f\n",
            static_cast<double>(x), static_cast<double>(y));
    const std::vector<uint64_t> ids = DraggedIds(data);
    if (ids.empty()) return;
    const std::vector<KICActivityItemDAO*> pool = KICElements<KICActivityItemDAO>(m_owner->GetChoicePool());
    // The dragged items in pool order, the others, and how many of the others stay before them.
    std::vector<KICActivityItemDAO*> moved, kept;
    size_t anchorAt = 0;
    bool anchored = p == -1;
    for (size_t position = 0; position < pool.size(); ++position) {
        KICActivityItemDAO* item = pool[position];
        const uint64_t id = item != nullptr ? item->GetId() : 0;
        const auto copies = std::count(ids.begin(), ids.end(), id);
        if (item != nullptr && copies > 0)
            for (long c = 0; c < copies; ++c) moved.push_back(item);
        else
            kept.push_back(item);
        const bool last = position + 1 == pool.size();
        if (!anchored && (static_cast<int32_t>(position) == p || (last && p > static_cast<int32_t>(position)))) {
            anchorAt = kept.size();
            p = static_cast<int32_t>(anchorAt) - 1;
            anchored = true;
        }
    }
    std::vector<KICActivityItemDAO*> order;
    order.insert(order.end(), kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(anchorAt));
    order.insert(order.end(), moved.begin(), moved.end());
    order.insert(order.end(), kept.begin() + static_cast<std::ptrdiff_t>(anchorAt), kept.end());
    KDKPtr<KOSList> list;
    list.Attach(KICNewList());
    if (!list.IsValid()) return;
    for (KICActivityItemDAO* item : order) {
        KIC_LOG("KICChoicePoolItemDisplay::MoveItemsInChoicePool", 0, u"Next item in list has ID: %.16llx\n",
                static_cast<unsigned long long>(item != nullptr ? item->GetId() : 0));
        list->AddTail(item);
    }
    SetItems(list.Get());
    m_owner->SetChoicePool(list.Get());
    for (size_t i = 0; m_selection.IsValid() && i < ids.size(); ++i) {
        const int64_t cell = static_cast<int64_t>(p) + 1 + static_cast<int64_t>(i);
        if (cell >= 0 && static_cast<size_t>(cell) < m_cells.size()) m_selection->SelectItem(static_cast<uint32_t>(cell));
    }
}

void KICChoicePoolItemDisplay::OnDragEnter(KWSWindow* window, uint8_t key, float x, float y, KWSClipboard* data,
                                           uint32_t allowed, uint32_t* effect)
{
    if (!IsOwnWindow(window)) return;
    m_internalDrag = true;
    OnDragOver(window, key, x, y, data, allowed, effect);
}

void KICChoicePoolItemDisplay::OnDragOver(KWSWindow* window, uint8_t, float x, float y, KWSClipboard* data,
                                          uint32_t allowed, uint32_t* effect)
{
    int32_t p = 0;
    if (!IsOwnWindow(window) || data == nullptr || !data->IsFormatAvailable(KICActivityItemClipboardFormat()) ||
        !FindDropPosition(x, y, &p) || !m_internalDrag)
        return;
    if (effect != nullptr) *effect = allowed & kEffectMove;
    if (p == -1) {
        const KOSRECT& first = m_cells[0].Cell;
        m_marker[0] = KOS_POINTF{first.left - 2, first.top};
        m_marker[1] = KOS_POINTF{first.left - 2, first.bottom};
    } else {
        while (p > 0 && !m_cells[static_cast<size_t>(p)].Item.IsValid()) --p;
        const KOSRECT& cell = m_cells[static_cast<size_t>(p)].Cell;
        m_marker[0] = KOS_POINTF{cell.right + 3, cell.top};
        m_marker[1] = KOS_POINTF{cell.right + 3, cell.bottom};
    }
    m_window->Redraw(2, nullptr);
}

void KICChoicePoolItemDisplay::OnDragLeave(KWSWindow* window, uint8_t, float, float, KWSClipboard*, uint32_t,
                                           uint32_t* effect)
{
    if (!IsOwnWindow(window)) return;
    m_internalDrag = false;
    if (effect != nullptr) *effect = 0;
    if (m_window != nullptr) m_window->Redraw(1, nullptr);
}

void KICChoicePoolItemDisplay::OnDrop(KWSWindow* window, uint8_t key, float x, float y, KWSClipboard* data,
                                      uint32_t allowed, uint32_t* effect)
{
    if (!IsOwnWindow(window)) return;
    uint32_t reported = 0;
    OnDragOver(window, key, x, y, data, allowed, &reported);
    if (reported != kEffectMove) return;
    if (effect != nullptr) *effect = reported;
    MoveItemsInChoicePool(data, x, y);
}
