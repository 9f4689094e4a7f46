#include "KICItemDisplay.h"

#include <cmath>

#include "KICLessonCommon.h"
#include "KICStepCommon.h"
#include "KICWizardHelpers.h"
#include "kdk/KDKMediaFunctions.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kom/KOMEditorServices.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowTable.h"
#include "kws/KWSRangeWindow.h"

namespace {

constexpr float kFontSize = 8.0f;
constexpr uint32_t kCentred = 0x12;

KOSRECT Inset(const KOSRECT& r, float by) { return KOSRECT{r.left + by, r.top + by, r.right - by, r.bottom - by}; }

} // namespace

namespace {

// The property `key` of an item or a bucket; empty when it has none.
template <class T>
KDKString PropertyOf(T* object, const KDKString& key)
{
    KDKPtr<KOSString> name;
    if (object == nullptr || !object->GetProperty(key.GetBuffer(), &name) || !name.IsValid()) return KDKString();
    return KDKString(name->GetBuffer());
}

} // namespace

KDKString KICItemName(KICActivityItemDAO* item, const KDKString& key) { return PropertyOf(item, key); }

KDKString KICBucketName(KICActivityBucketDAO* bucket, const KDKString& key) { return PropertyOf(bucket, key); }

KDKPtr<KGSImage> KICScaledModuleImage(const char16_t* name, uint32_t size)
{
    KDKPtr<KGSBitmapImage> bitmap;
    if (!KDKGraphicsFactory.IsValid() || !KDKGraphicsFactory->CreateBitmapImage(size, size, nullptr, &bitmap) ||
        !bitmap.IsValid())
        return {};
    KDKPtr<KGSImage> image;
    if (KDKGetImage(name, &image) && image.IsValid()) {
        KDKPtr<KGSGraphics> graphics;
        if (KDKGraphicsFactory->CreateImageGraphics(bitmap.Get(), &graphics) && graphics.IsValid())
            graphics->DrawImageStretched(image.Get(), 0, 0, static_cast<float>(size), static_cast<float>(size));
    }
    return KDKPtr<KGSImage>(bitmap.Get());
}

KICItemDisplay::KICItemDisplay(KICRefineHost* owner, KICActivityWizardManagerCallback* manager,
                               const KDKString& nameKey)
    : m_owner(owner), m_manager(manager), m_nameKey(nameKey), m_font(KDKGetDefaultFontName())
{
}

void KICItemDisplay::SetItems(KOSList* items, KOMSelectionManager* selection, float width, float height)
{
    if (m_window != nullptr) m_window->RemoveToolTips();
    m_cells.clear();
    if (selection != nullptr) selection->ClearSelection();
    KDKPtr<KGSGraphics> measure = CreateMeasureGraphics();
    const KDKString emptyName(KICModuleString(u"STR_EMPTY"));
    for (KICActivityItemDAO* item : KICElements<KICActivityItemDAO>(items)) {
        KIC_ITEM_DISPLAY_INFO cell;
        if (item == nullptr) {
            if (m_owner != nullptr) m_owner->GetBucketImage(emptyName, &cell.BucketImage);
            m_cells.push_back(std::move(cell));
            continue;
        }
        cell.Item = item;
        if (item->HasImage() && !item->GetThumbnail(&cell.Image)) cell.Image.Release();
        const KDKString name = KICItemName(item, m_nameKey);
        if (!name.IsEmpty() && measure.IsValid())
            cell.Text = FitTextToRect(measure.Get(), name, 0, 0, 50, 50, m_font.GetBuffer(), kFontSize, 0, kCentred, 6);
        KDKPtr<KICActivityBucketDAO> bucket;
        if (m_owner != nullptr && item->GetBucket(&bucket) && bucket.IsValid())
            m_owner->GetBucketImage(KICBucketName(bucket.Get(), m_nameKey), &cell.BucketImage);
        m_cells.push_back(std::move(cell));
    }
    LayoutItems(width, height, GetLeftMargin());
}

bool KICItemDisplay::LayoutItems(float width, float /*height*/, int32_t left)
{
    KOSRECT at{static_cast<float>(left), kTop, static_cast<float>(left) + kCell, kTop + kCell};
    uint32_t row = 1;
    for (KIC_ITEM_DISPLAY_INFO& cell : m_cells) {
        cell.Cell = at;
        cell.Picture = Inset(at, 5);
        cell.Frame = Inset(at, 7);
        cell.Mark = KOSRECT{at.right - 16, at.bottom - 16, at.right, at.bottom};
        cell.Badge = KOSRECT{at.left + 23, at.top + 45, at.left + 39, at.top + 61};
        if (cell.Item.IsValid()) {
            const KDKString name = KICItemName(cell.Item.Get(), m_nameKey);
            if (!name.IsEmpty() && m_window != nullptr) {
                const float tip[4] = {cell.Picture.left, cell.Picture.top, cell.Picture.right, cell.Picture.bottom};
                m_window->AddToolTip(name.GetBuffer(), tip);
            }
            // The thumbnail is drawn from the current picture, so every pass shrinks it once more.
            KDKPtr<KGSBitmapImage> thumbnail;
            KDKPtr<KGSGraphics> graphics;
            if (cell.Item->HasImage() && cell.Image.IsValid() && KDKGraphicsFactory.IsValid() &&
                KDKGraphicsFactory->CreateBitmapImage(static_cast<uint32_t>(kCell), static_cast<uint32_t>(kCell),
                                                      nullptr, &thumbnail) &&
                thumbnail.IsValid() && KDKGraphicsFactory->CreateImageGraphics(thumbnail.Get(), &graphics) &&
                graphics.IsValid()) {
                graphics->DrawImageStretched(cell.Image.Get(), 5, 5, 55, 55);
                graphics.Release();
                cell.Image = KDKPtr<KGSImage>(thumbnail.Get());
            }
        }
        if (at.right + 5 + kCell <= width) {
            at.left += kPitch;
            at.right += kPitch;
        } else {
            at = KOSRECT{static_cast<float>(left), row * kPitch + kTop, static_cast<float>(left) + kCell,
                         row * kPitch + kTop + kCell};
            ++row;
        }
    }
    return true;
}

KOSRECT KICItemDisplay::GetVisibleRect(KWSWindow* window)
{
    KOSRECT out{};
    if (window == nullptr) return out;
    KDKPtr<KWSRangeWindow> horizontal, vertical;
    if (window->GetScrollBar(KDK_SCROLL_BAR_HORIZONTAL, &horizontal) && horizontal.IsValid() && horizontal->IsVisible())
        out.left = static_cast<float>(horizontal->GetRangePosition());
    if (window->GetScrollBar(KWS_SCROLL_BAR_VERTICAL, &vertical) && vertical.IsValid() && vertical->IsVisible())
        out.top = static_cast<float>(vertical->GetRangePosition());
    float width = 0, height = 0;
    window->GetClientSize(&width, &height);
    out.right = out.left + width;
    out.bottom = out.top + height;
    return out;
}

bool KICItemDisplay::GetSelectedItems(KOSList** out, KOMSelectionManager* selection)
{
    *out = KICNewList();
    if (*out == nullptr) return false;
    for (uint32_t i = 0; selection != nullptr && i < m_cells.size(); ++i)
        if (selection->IsItemSelected(i)) (*out)->AddTail(m_cells[i].Item.Get());
    return true;
}

uint32_t KICItemDisplay::GetSelectedItemIds(std::vector<uint64_t>& out, KOMSelectionManager* selection)
{
    out.assign(selection != nullptr ? selection->GetSelectedCount() : 0, 0);
    uint32_t filled = 0;
    for (uint32_t i = 0; selection != nullptr && i < m_cells.size() && filled < out.size(); ++i)
        if (selection->IsItemSelected(i) && m_cells[i].Item.IsValid()) out[filled++] = m_cells[i].Item->GetId();
    return filled;
}

bool KICItemDisplay::SetInclusionOfSelection(int32_t inclusion, int32_t mode, KOMSelectionManager* selection,
                                             KOSList** entering, KOSList** leaving)
{
    KDKPtr<KOSList> selected;
    if (!GetSelectedItems(&selected, selection) || !m_manager.IsValid()) return false;
    KDKPtr<KOSList> rotated;
    rotated.Attach(KICNewList());
    if (!rotated.IsValid()) return false;
    const std::vector<KICActivityItemDAO*> items = KICElements<KICActivityItemDAO>(selected.Get());
    for (size_t i = 1; i < items.size(); ++i)
        if (items[i] != nullptr) rotated->AddTail(items[i]);
    if (!items.empty() && items.front() != nullptr) rotated->AddTail(items.front());
    return m_manager->SetInclusionSetting(mode, rotated.Get(), inclusion, entering, leaving);
}

KOSRECT* KICItemDisplay::GetItemBounds(KOSRECT* out, uint32_t index)
{
    *out = index < m_cells.size() ? m_cells[index].Cell : KOSRECT{};
    return out;
}

bool KICItemDisplay::GetPointTransform(KOSTransform** out)
{
    if (out != nullptr) *out = nullptr;
    return false;
}

void KICItemDisplay::DrawCellContent(KGSGraphics* graphics, const KIC_ITEM_DISPLAY_INFO& cell)
{
    const int32_t mode = m_owner != nullptr ? m_owner->GetMode() : KIC_ACTIVITY_MODE_TEXT;
    if (mode == KIC_ACTIVITY_MODE_IMAGE && cell.Image.IsValid()) {
        graphics->DrawImageStretched(cell.Image.Get(), cell.Picture.left, cell.Picture.top, cell.Picture.right,
                                     cell.Picture.bottom);
        return;
    }
    const KOSRECT box = InsetRect(cell.Picture.left, cell.Picture.top, cell.Picture.right, cell.Picture.bottom);
    graphics->DrawText(cell.Text.GetBuffer() != nullptr ? cell.Text.GetBuffer() : u"", box.left, box.top, box.right,
                       box.bottom, m_font.GetBuffer(), kFontSize, 0, 4, kCentred, 0xFF000000);
}

void KICItemDisplay::DrawMark(KGSGraphics* graphics, const KIC_ITEM_DISPLAY_INFO& cell)
{
    KDKPtr<KGSImage> mark;
    if (cell.Item.IsValid() && m_owner != nullptr && m_owner->GetMarkImage(cell.Item->GetInclusion(), &mark) &&
        mark.IsValid())
        graphics->DrawImageStretched(mark.Get(), cell.Mark.left, cell.Mark.top, cell.Mark.right, cell.Mark.bottom);
}

bool KICItemDisplay::CreateGridWindow(const char16_t* name, float x, float y, float width, float height,
                                      KWSWindow* parent, float virtualWidth, float virtualHeight)
{
    constexpr uint32_t kGridStyle = 0x9002;
    if (!KDKWindowFactory.IsValid() ||
        !KDKWindowFactory->CreateVirtualScrollWindow(name, x, y, width, height, kGridStyle, 0, parent, virtualWidth,
                                                     virtualHeight, &m_window) ||
        m_window == nullptr) {
        m_window = nullptr;
        return false;
    }
    return true;
}

int32_t KICItemDisplay::InclusionOfCommand(uint16_t command) const
{
    if (command == m_includeId) return KIC_INCLUSION_INCLUDE;
    if (command == m_excludeId) return KIC_INCLUSION_EXCLUDE;
    if (command == m_clearId) return KIC_INCLUSION_EITHER;
    return 0;
}

void KICItemDisplay::FinishGridWindow()
{
    float clientWidth = 0, clientHeight = 0;
    m_window->GetClientSize(&clientWidth, &clientHeight);
    m_left = static_cast<int32_t>(std::floor((clientWidth - kTenCells) / 2));
    KDKPtr<KOMObjectViewFactory> views;
    if (KDKRoot.IsValid()) KDKRoot->GetService(&IID_KOMObjectViewFactory, reinterpret_cast<KOSInterface**>(&views));
    if (views.IsValid())
        views->CreateSelectionManager(nullptr, m_window, this, 0, 5, 5, 0, 0, 10, 20, 0, 0, kSelectionFill,
                                      kSelectionLine, kSelectionFill, kSelectionLine, &m_selection);
    if (KDKWindowTable.IsValid()) {
        m_includeId = KDKWindowTable->GetCommandID(u"MENU_ITEM_INCLUDE");
        m_excludeId = KDKWindowTable->GetCommandID(u"MENU_ITEM_EXCLUDE");
        m_clearId = KDKWindowTable->GetCommandID(u"MENU_ITEM_CLEAR");
    }
    if (m_listener.IsValid()) m_window->AddListener(m_listener.Get());
    m_window->SetVisible(true);
}

void KICItemDisplay::CloseGridWindow()
{
    if (m_window == nullptr) return;
    if (m_listener.IsValid()) m_window->RemoveListener(m_listener.Get());
    m_window->Close();
    m_window->Release();
    m_window = nullptr;
}
