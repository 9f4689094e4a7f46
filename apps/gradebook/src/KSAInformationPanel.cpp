#include "KSAInformationPanel.h"

#include <algorithm>
#include <deque>
#include <set>

#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kos/KOSObjectFactory.h"
#include "kos/KOSString.h"
#include "kws/KWSWindowFactory.h"

namespace {

constexpr uint32_t kPanelFill = 0xFFC0C0C0;
constexpr uint32_t kGroupFill = 0xFFD0EBFF;
constexpr uint32_t kGroupBlue = 0xFF005195;
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr float kTitleBar = 24;
constexpr float kGroupGap = 15;
constexpr float kMargin = 5;
constexpr uint8_t kHoverOpacity = 128;

bool SameWindow(KWSWindow* a, KWSWindow* b) { return a != nullptr && b != nullptr && a->GetID() == b->GetID(); }

std::u16string DefaultFont()
{
    KDKPtr<KOSString> font;
    if (KDKObjectFactory.IsValid() && KDKObjectFactory->ExpandString(u"%DEFAULT_FONT%", &font) && font.IsValid())
        return std::u16string(font->GetBuffer(), font->GetLength());
    return u"DejaVu Sans";
}

} // namespace

KSAInformationPanel::KSAInformationPanel(KWSWindow* parent) : m_parent(parent), m_font(DefaultFont())
{
    float width = 0, height = 0;
    if (parent != nullptr) parent->GetClientSize(&width, &height);
    if (KDKWindowFactory.IsValid())
        KDKWindowFactory->CreateWindow(u"CONST_STR_INFORMATION_PANEL_WINDOW", 0, 0, width, height, 0x4000, 0, parent,
                                       &m_window);
    if (m_window != nullptr) m_window->GetScrollBar(KWS_SCROLL_BAR_VERTICAL, &m_bar);
    Layout();
    if (m_listener.IsValid()) {
        if (m_parent != nullptr) m_parent->AddListener(m_listener.Get());
        if (m_window != nullptr) m_window->AddListener(m_listener.Get());
    }
}

KSAInformationPanel::~KSAInformationPanel()
{
    if (m_listener.IsValid()) {
        if (m_parent != nullptr) m_parent->RemoveListener(m_listener.Get());
        if (m_window != nullptr) m_window->RemoveListener(m_listener.Get());
    }
    m_bar.Release();
    if (m_window != nullptr) {
        m_window->Close();
        m_window->Release();
        m_window = nullptr;
    }
}

uint32_t KSAInformationPanel::Release()
{
    const uint32_t count = --m_refCount;
    if (count == 0) delete this;
    return count;
}

bool KSAInformationPanel::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    if (id != nullptr && *id == IID_KOSInterface) {
        AddRef();
        *out = static_cast<KOSInterface*>(this);
        return true;
    }
    *out = nullptr;
    return false;
}

void KSAInformationPanel::OnItemClicked(int32_t) {}

void KSAInformationPanel::ClearItems()
{
    m_items.clear();
    m_nextId = 0;
    m_hovered = -1;
}

const KSA_PANEL_ITEM* KSAInformationPanel::GetItem(int32_t id) const
{
    const auto it = m_items.find(id);
    return it != m_items.end() ? &it->second : nullptr;
}

int32_t KSAInformationPanel::AddItem(KSA_PANEL_ITEM item)
{
    if (m_nextId < 0) m_nextId = 0;
    item.id = m_nextId++;
    const int32_t id = item.id;
    m_items[id] = std::move(item);
    return id;
}

int32_t KSAInformationPanel::AddGroup(const char16_t* title, int32_t after)
{
    KSA_PANEL_ITEM item;
    item.kind = KSA_PANEL_GROUP;
    item.after = after;
    item.text = title != nullptr ? title : u"";
    return AddItem(std::move(item));
}

int32_t KSAInformationPanel::AddText(int32_t group, int32_t after, const char16_t* text, float fontSize,
                                     uint32_t colour, KGSImage* icon, uint8_t iconOpacity, uint32_t flags)
{
    KSA_PANEL_ITEM item;
    item.kind = KSA_PANEL_TEXT;
    item.group = group;
    item.after = after;
    item.flags = flags;
    item.image = icon;
    item.opacity = iconOpacity;
    KDKPtr<KOSString> rtf;
    if (KDKGraphicsFactory.IsValid() &&
        KDKGraphicsFactory->CreateRichText(text != nullptr ? text : u"", m_font.c_str(), fontSize, colour, 0, 0, &rtf) &&
        rtf.IsValid())
        item.text.assign(rtf->GetBuffer(), rtf->GetLength());
    return AddItem(std::move(item));
}

int32_t KSAInformationPanel::AddSeparator(int32_t group, int32_t after)
{
    KSA_PANEL_ITEM item;
    item.kind = KSA_PANEL_SEPARATOR;
    item.group = group;
    item.after = after;
    return AddItem(std::move(item));
}

int32_t KSAInformationPanel::AddImage(int32_t group, int32_t after, KGSImage* picture, uint8_t opacity, uint32_t flags)
{
    KSA_PANEL_ITEM item;
    item.kind = KSA_PANEL_PICTURE;
    item.group = group;
    item.after = after;
    item.image = picture;
    item.opacity = opacity;
    item.flags = flags;
    return AddItem(std::move(item));
}

float KSAInformationPanel::ScrollY() const
{
    return m_bar.IsValid() && m_bar->IsVisible() ? static_cast<float>(m_bar->GetRangePosition()) : 0;
}

void KSAInformationPanel::LayoutPass(bool groups, float width)
{
    float running = kMargin;
    int32_t lastPlaced = -1, lastGroup = -1;
    std::set<int32_t> entered;
    std::deque<int32_t> queue;
    for (const auto& [id, item] : m_items)
        if ((item.kind == KSA_PANEL_GROUP) == groups) queue.push_back(id);
    KDKPtr<KGSOffScreenGraphics> measure;
    size_t idle = 0; // items taken since the last placement
    while (!queue.empty()) {
        // A whole circuit without a placement: the rest wait for items that never come.
        if (idle >= queue.size()) break;
        const int32_t id = queue.front();
        queue.pop_front();
        KSA_PANEL_ITEM& item = m_items[id];
        if (item.after != lastPlaced) {
            queue.push_back(id);
            ++idle;
            continue;
        }
        idle = 0;
        float x = kMargin, top = running, w = width - 2 * kMargin, h = 0;
        if (item.group != -1) {
            w -= 20;
            x = 15;
            if (entered.insert(item.group).second) {
                const KSA_PANEL_ITEM* group = GetItem(item.group);
                top = running + kMargin + (group != nullptr && !group->text.empty() ? kTitleBar : 0);
            }
            if (item.group != lastGroup && lastGroup != -1) top += kGroupGap;
            lastGroup = item.group;
        }
        switch (item.kind) {
        case KSA_PANEL_GROUP: {
            float low = 65535, high = 0;
            for (const auto& [otherId, other] : m_items) {
                if (other.group != id) continue;
                low = std::min(low, other.top);
                high = std::max(high, other.bottom);
            }
            top = low - kMargin - (item.text.empty() ? 0 : kTitleBar);
            h = high - top + kMargin;
            break;
        }
        case KSA_PANEL_TEXT: {
            float textWidth = w;
            float iconHeight = 0;
            if (item.image.IsValid()) {
                textWidth -= static_cast<float>(item.image->GetWidth()) + kMargin;
                iconHeight = static_cast<float>(item.image->GetHeight());
            }
            if (!measure.IsValid() && KDKGraphicsFactory.IsValid() &&
                KDKGraphicsFactory->CreateOffScreenGraphics(1, 1, &measure))
                measure->BeginPaint();
            if (measure.IsValid() && !item.text.empty()) h = measure->GetRichTextHeight(item.text.c_str(), textWidth);
            h = std::max(h, iconHeight);
            break;
        }
        case KSA_PANEL_SEPARATOR: h = 1; break;
        case KSA_PANEL_PICTURE: {
            if (!item.image.IsValid() || item.image->GetWidth() == 0) break;
            if (!(m_bar.IsValid() && m_bar->IsVisible()) && KDKWindowSystem.IsValid()) {
                const float bar = KDKWindowSystem->GetSystemSize(3).x;
                w -= bar;
                x += static_cast<float>(static_cast<int>(bar / 2));
            }
            const float pw = static_cast<float>(item.image->GetWidth()), ph = static_cast<float>(item.image->GetHeight());
            if (w > pw) {
                x = x + w / 2 - pw / 2;
                w = pw;
                h = ph;
            } else {
                h = ph / pw * w;
            }
            break;
        }
        default: break;
        }
        item.left = x;
        item.top = top;
        item.right = x + w;
        item.bottom = top + h;
        running = item.bottom + kMargin;
        m_contentHeight = std::max(m_contentHeight, running);
        lastPlaced = id;
    }
    if (measure.IsValid()) measure->EndPaint();
}

void KSAInformationPanel::Layout()
{
    float width = 0, height = 0;
    if (m_window != nullptr) m_window->GetClientSize(&width, &height);
    m_contentHeight = 0;
    LayoutPass(false, width);
    LayoutPass(true, width);
    if (m_bar.IsValid()) {
        if (height < m_contentHeight) {
            m_bar->SetRange(0, static_cast<int32_t>(m_contentHeight));
            m_bar->SetPageSize(static_cast<int32_t>(height));
            m_bar->SetLineSize(10);
            m_bar->SetRangePosition(0);
            m_bar->SetVisible(true);
        } else {
            m_bar->SetRangePosition(0);
            m_bar->SetVisible(false);
        }
    }
    if (m_window != nullptr) m_window->Redraw(0, nullptr);
}

int32_t KSAInformationPanel::HitTest(float x, float y) const
{
    const float py = y + ScrollY();
    for (const auto& [id, item] : m_items) {
        if (item.kind == KSA_PANEL_GROUP) continue;
        if (x >= item.left && x <= item.right && py >= item.top && py <= item.bottom) return id;
    }
    return -1;
}

void KSAInformationPanel::RedrawItems(int32_t first, int32_t second)
{
    if (m_window == nullptr) return;
    bool any = false;
    float rect[4] = {0, 0, 0, 0};
    for (int32_t id : {first, second}) {
        const KSA_PANEL_ITEM* item = GetItem(id);
        if (item == nullptr) continue;
        if (!any) {
            rect[0] = item->left, rect[1] = item->top, rect[2] = item->right, rect[3] = item->bottom;
        } else {
            rect[0] = std::min(rect[0], item->left), rect[1] = std::min(rect[1], item->top);
            rect[2] = std::max(rect[2], item->right), rect[3] = std::max(rect[3], item->bottom);
        }
        any = true;
    }
    if (!any) return;
    const float scroll = ScrollY();
    const float grown[4] = {rect[0] - 1, rect[1] - 1 - scroll, rect[2] + 1, rect[3] + 1 - scroll};
    m_window->Redraw(0, grown);
}

void KSAInformationPanel::UpdateHover(float x, float y)
{
    const int32_t under = HitTest(x, y);
    if (under == m_hovered) return;
    const KSA_PANEL_ITEM* item = GetItem(under);
    const int32_t previous = m_hovered;
    m_hovered = item != nullptr && (item->flags & KSA_PANEL_LINK) != 0 ? under : -1;
    RedrawItems(previous, m_hovered);
}

void KSAInformationPanel::OnClientSizeChanged(KWSWindow* window)
{
    if (SameWindow(window, m_parent)) {
        float width = 0, height = 0;
        m_parent->GetClientSize(&width, &height);
        if (m_window != nullptr) m_window->SetSize(width, height);
    } else if (SameWindow(window, m_window)) {
        Layout();
    }
}

void KSAInformationPanel::OnMouseMove(KWSWindow* window, uint8_t, float x, float y, uint32_t)
{
    if (SameWindow(window, m_window)) UpdateHover(x, y);
}

void KSAInformationPanel::OnMouseDown(KWSWindow* window, uint8_t, float, float, uint32_t)
{
    if (SameWindow(window, m_window)) m_window->SetFocus();
}

void KSAInformationPanel::OnMouseUp(KWSWindow* window, uint8_t, float x, float y, uint32_t)
{
    if (!SameWindow(window, m_window)) return;
    UpdateHover(x, y);
    if (m_hovered == -1) return;
    const int32_t clicked = m_hovered;
    OnItemClicked(clicked);
    m_hovered = -1;
    RedrawItems(clicked, -1);
}

void KSAInformationPanel::OnRangeTrack(KWSWindow* window, int32_t position)
{
    TrackScrollBar(window, position);
    if (m_window != nullptr) m_window->Redraw(0, nullptr);
}

void KSAInformationPanel::OnRangeTrackEnd(KWSWindow*, int32_t)
{
    if (m_window != nullptr) m_window->Redraw(0, nullptr);
}

void KSAInformationPanel::OnPaint(KWSWindow* window, KGSGraphics* g, KOSRECT)
{
    if (g == nullptr || !SameWindow(window, m_window)) return;
    float width = 0, height = 0;
    m_window->GetClientSize(&width, &height);
    g->FillRectangle(0, 0, width, height, kPanelFill);
    g->Save();
    const float dy = -ScrollY();
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& [id, item] : m_items) {
            if ((item.kind == KSA_PANEL_GROUP) != (pass == 0)) continue;
            const float left = item.left, top = item.top + dy, right = item.right, bottom = item.bottom + dy;
            const bool hovered = id == m_hovered;
            const uint8_t saved = g->GetOpacity();
            if (hovered) g->SetOpacity(kHoverOpacity);
            switch (item.kind) {
            case KSA_PANEL_GROUP:
                g->FillRectangle(left, top, right, bottom, kGroupFill);
                if (!item.text.empty()) {
                    g->FillRectangle(left, top, right, top + kTitleBar, kGroupBlue);
                    g->DrawText(item.text.c_str(), left + 5, top, right - 5, top + kTitleBar, m_font.c_str(), 10, 0,
                                0x02 | 0x04, 0x02 | 0x08, kWhite);
                }
                g->DrawRectangle(left, top, right - 1, bottom - 1, kGroupBlue, 1, 0, 0, false);
                break;
            case KSA_PANEL_TEXT: {
                float textLeft = left;
                if (item.image.IsValid()) {
                    const uint8_t before = g->GetOpacity();
                    const bool smooth = g->IsSmoothing();
                    g->SetOpacity(hovered ? kHoverOpacity : item.opacity);
                    g->SetSmoothing(true);
                    g->DrawImageAt(item.image.Get(), left, top);
                    g->SetSmoothing(smooth);
                    g->SetOpacity(before);
                    textLeft = left + static_cast<float>(item.image->GetWidth()) + kMargin;
                }
                if (!item.text.empty()) g->DrawRichText(item.text.c_str(), textLeft, top, right, bottom);
                break;
            }
            case KSA_PANEL_SEPARATOR: g->FillRectangle(left, top, right, bottom, kWhite); break;
            case KSA_PANEL_PICTURE: {
                if (!item.image.IsValid() || bottom <= top) break;
                const bool smooth = g->IsSmoothing();
                g->SetSmoothing(true);
                g->SetOpacity(hovered ? kHoverOpacity : item.opacity);
                g->DrawImageStretched(item.image.Get(), left, top, right, bottom);
                g->SetOpacity(saved);
                if ((item.flags & KSA_PANEL_NO_FRAME) == 0)
                    g->DrawRectangle(left, top, right - 1, bottom - 1, hovered ? 0xFF0000FF : 0xFF000000, 1, 0, 0, false);
                g->SetSmoothing(smooth);
                break;
            }
            default: break;
            }
            g->SetOpacity(saved);
        }
    }
    g->Restore();
}
