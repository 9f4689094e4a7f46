#include "KSAFileAttachmentWindow.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "KOMEditorGlobals.h"
#include "KOMGeometryHelpers.h"
#include "KOMHelperSupport.h"
#include "kdk/KDKGeometry.h"
#include "kdk/KDKMediaFunctions.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKString.h"
#include "kgs/KGSGraphics.h"
#include "kom/KOMAttachmentObject.h"
#include "kom/KOMEditorServices.h"
#include "kws/KWSRangeWindow.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace {

constexpr const char16_t* kAttachmentCommandNames[4] = {u"MENU_ITEM_COPY", u"MENU_ITEM_CUT", u"MENU_ITEM_PASTE",
                                                         u"MENU_ITEM_SELECT_ALL"};
constexpr float kAttachmentNearZero = 0.0001f;
constexpr float kAttachmentCell = 40.0f;

// The file-name part of a path: after the last separator, or the whole path.
std::u16string AttachmentFileName(const std::u16string& path)
{
    const size_t at = path.rfind(KOMPathSeparator());
    return at == std::u16string::npos ? path : path.substr(at + 1);
}

} // namespace

KSAFileAttachmentWindow* KSAFileAttachmentWindow::Create(KOMDocumentManager* manager, KWSWindow* parent,
                                                         uint32_t flags, const KSA_ATTACHMENT_COLOURS& colours)
{
    auto* view = new (std::nothrow) KSAFileAttachmentWindow(manager, flags, colours);
    if (view != nullptr) view->Construct(parent);
    return view;
}

KSAFileAttachmentWindow::KSAFileAttachmentWindow(KOMDocumentManager* manager, uint32_t flags,
                                                 const KSA_ATTACHMENT_COLOURS& colours)
    : m_flags(flags), m_manager(manager), m_colours(colours)
{
}

void KSAFileAttachmentWindow::Construct(KWSWindow* parent)
{
    KDKPtr<KWSWindow> host(parent);
    if (!host.IsValid() && m_manager != nullptr) m_manager->GetHostWindow(&host);
    if (KDKWindowFactory.IsValid())
        KDKWindowFactory->CreateVirtualScrollWindow(u"WINDOW_FILE_ATTACHMENT_SCROLL", 0, 0, 0, 0, 0x9002, 0, host.Get(),
                                                    0, 0, &m_window);
    if (KDKWindowTable.IsValid()) {
        KDKWindowTable->CreateMenuWindow(u"MENU_FILE_ATTACHMENT_SELECTION", 0x10001000, nullptr, &m_menuSelection);
        KDKWindowTable->CreateMenuWindow(u"MENU_FILE_ATTACHMENT_NO_SELECTION", 0x10001000, nullptr,
                                         &m_menuNoSelection);
    }
    if (m_window != nullptr) {
        KDKPtr<KWSRangeWindow> bar;
        if (m_window->GetScrollBar(KWS_SCROLL_BAR_VERTICAL, &bar) && bar.IsValid()) bar->SetLineSize(80);
        m_window->SetDropEnabled(true);
    }
    KOMObjectViewFactory* factory = KOMEditorModule().viewFactory.Get();
    if (factory != nullptr)
        factory->CreateSelectionManager(this, m_window, this, IsListLayout() ? m_flags | KOM_LIST_VERTICAL : m_flags,
                                        20, 20, 4, 4, 10, 20, 0, 0, m_colours.selectionFill, m_colours.selectionLine,
                                        m_colours.inactiveFill, m_colours.inactiveLine, &m_selection);
    if (KDKWindowTable.IsValid())
        for (size_t i = 0; i < 4; ++i) m_commandIds[i] = KDKWindowTable->GetCommandID(kAttachmentCommandNames[i]);
    if (m_manager != nullptr) m_manager->AddView(this);
    LayoutItems();
}

KSAFileAttachmentWindow::~KSAFileAttachmentWindow()
{
    if (m_manager != nullptr) m_manager->RemoveView(this);
    m_selection.Release();
    if (m_window != nullptr) {
        if (m_listener.IsValid()) m_window->RemoveListener(m_listener.Get());
    }
    m_menuSelection.Release();
    m_menuNoSelection.Release();
    if (m_window != nullptr) {
        m_window->Release();
        m_window = nullptr;
    }
    m_document.Release();
    m_items.clear();
}

bool KSAFileAttachmentWindow::IsOwnWindow(KWSWindow* window)
{
    return window != nullptr && m_window != nullptr && window->GetID() == m_window->GetID();
}

// ---- KOMView ----

bool KSAFileAttachmentWindow::GetWindow(KWSWindow** out)
{
    if (out == nullptr) return false;
    *out = m_window;
    if (m_window == nullptr) return false;
    m_window->AddRef();
    return true;
}

bool KSAFileAttachmentWindow::GetDocumentManager(KOMDocumentManager** out)
{
    if (out == nullptr) return false;
    *out = m_manager;
    if (m_manager == nullptr) return false;
    m_manager->AddRef();
    return true;
}

bool KSAFileAttachmentWindow::IsEditActionEnabled(uint32_t action)
{
    const uint32_t count = m_selection.IsValid() ? m_selection->GetSelectedCount() : 0;
    return count == 0 ? action == 0 : action == 1;
}

void KSAFileAttachmentWindow::OnObjectMetaDataChanged(KOMObject*, const char16_t* name)
{
    if (name != nullptr && std::u16string_view(name) == KSA_ATTACHMENT_KEY) RefreshItems();
}

void KSAFileAttachmentWindow::SetDocument(KOMDocumentObject* document)
{
    m_document = document;
    if (m_window == nullptr) return;
    if (document == nullptr) {
        if (m_listener.IsValid()) m_window->RemoveListener(m_listener.Get());
        return;
    }
    if (m_listener.IsValid() && !m_window->HasListener(m_listener.Get())) m_window->AddListener(m_listener.Get());
    OnClientSizeChanged(m_window);
    OnVisibilityChanged(m_window);
    RefreshItems();
}

void KSAFileAttachmentWindow::Redraw()
{
    if (m_window != nullptr) m_window->Redraw(1, nullptr);
}

KDKPtr<KOSList> KSAFileAttachmentWindow::GetAttachmentList()
{
    KDKPtr<KOSList> list;
    KDKPtr<KOSObject> value;
    if (m_document.IsValid() && m_document->GetMetaData(KSA_ATTACHMENT_KEY, &value) && value.IsValid())
        list = KOMQuery<KOSList>(value.Get(), IID_KOSList);
    return list;
}

void KSAFileAttachmentWindow::RefreshItems()
{
    m_items.clear();
    if (!m_document.IsValid()) return;
    KOMForEach(GetAttachmentList().Get(), [&](KOSInterface* item) {
        KDKPtr<KOMAttachmentObject> attachment = KOMQuery<KOMAttachmentObject>(item, IID_KOMAttachmentObject);
        KDKPtr<KOSString> path;
        if (!attachment.IsValid() || !attachment->GetFilePath(&path) || !path.IsValid()) return;
        KSA_FILE_ATTACHMENT_INFO info;
        info.path = KOMText(path.Get());
        if (info.path.empty()) return;
        if (KDKWindowSystem.IsValid()) KDKWindowSystem->GetFileIcon(info.path.c_str(), &info.icon);
        m_items[AttachmentFileName(info.path)] = std::move(info);
    });
    LayoutItems();
    Redraw();
}

const KSA_FILE_ATTACHMENT_INFO* KSAFileAttachmentWindow::ItemAt(uint32_t index) const
{
    if (index >= m_items.size()) return nullptr;
    auto it = m_items.begin();
    std::advance(it, index);
    return &it->second;
}

// ---- layout ----

void KSAFileAttachmentWindow::LayoutItems()
{
    float w = 0, h = 0;
    if (m_window != nullptr) m_window->GetClientSize(&w, &h);
    if (std::fabs(w) < kAttachmentNearZero || std::fabs(h) < kAttachmentNearZero) {
        m_rows = 0;
        m_columns = 0;
        return;
    }
    const auto count = static_cast<uint32_t>(m_items.size());
    float contentWidth = 0, contentHeight = 0;
    if (!IsListLayout()) {
        const auto across = static_cast<int32_t>((w - 20) / 60);
        m_columns = static_cast<uint32_t>(std::max(1, across));
        m_rows = (count + m_columns - 1) / m_columns;
        contentWidth = static_cast<float>(m_columns) * 60 + 20;
        contentHeight = static_cast<float>(m_rows) * 60 + 20;
    } else {
        m_columns = 1;
        m_rows = count;
        contentWidth = w;
        contentHeight = static_cast<float>(m_rows) * 80 + 20;
    }
    if (h < contentHeight && KDKWindowSystem.IsValid())
        contentWidth -= static_cast<float>(KDKWindowSystem->GetSystemSize(3).x);
    if (m_window != nullptr) m_window->SetVirtualSize(contentWidth, contentHeight);
    uint32_t i = 0;
    for (auto& [name, item] : m_items) {
        const uint32_t row = i / m_columns, column = i % m_columns;
        float left = 0, top = 0;
        if (!IsListLayout()) {
            left = static_cast<float>(column) * 60 + 20;
            top = static_cast<float>(row) * 60 + 20;
        } else {
            left = contentWidth / 2 - 20;
            top = static_cast<float>(i) * 80 + 20;
        }
        item.bounds = KOSRECT{left, top, left + kAttachmentCell, top + kAttachmentCell};
        ++i;
    }
}

KOSRECT* KSAFileAttachmentWindow::GetItemBounds(KOSRECT* out, uint32_t index)
{
    if (out == nullptr) return out;
    const KSA_FILE_ATTACHMENT_INFO* item = ItemAt(index);
    *out = item != nullptr ? item->bounds : KOSRECT{};
    return out;
}

bool KSAFileAttachmentWindow::GetPointTransform(KOSTransform** out)
{
    if (out != nullptr) *out = nullptr;
    return false;
}

// ---- painting ----

void KSAFileAttachmentWindow::OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update)
{
    if (!IsOwnWindow(window) || graphics == nullptr) return;
    graphics->FillRectangle(update.left, update.top, update.right, update.bottom, m_colours.background);
    DrawItems(graphics);
    if (m_selection.IsValid()) m_selection->Draw(graphics);
}

void KSAFileAttachmentWindow::DrawItems(KGSGraphics* graphics)
{
    if (m_window == nullptr) return;
    KOSRECT visible{};
    GetVisibleRect(&visible, m_window);
    const KDKString font = KDKGetDefaultFontName();
    for (const auto& [name, item] : m_items) {
        const KOSRECT& b = item.bounds;
        if (!KDKRectsIntersect(b, visible)) continue;
        if (item.icon.IsValid()) {
            const float left = b.left + (b.right - b.left) / 2 - 16;
            const float top = b.top + (b.bottom - b.top) / 2 - 16;
            graphics->DrawImageStretched(item.icon.Get(), left, top, left + 32, top + 32);
        }
        // The grid layout has no room for names: they show in the list layout only.
        if (!IsListLayout()) continue;
        graphics->DrawText(name.c_str(), visible.left, b.bottom, visible.right, b.bottom + 20, font.GetBuffer(), 8.0f, 0,
                           6, 0x12, m_colours.text);
    }
}

// ---- window events ----

void KSAFileAttachmentWindow::OnClientSizeChanged(KWSWindow* window)
{
    if (IsOwnWindow(window)) LayoutItems();
}

void KSAFileAttachmentWindow::OnVisibilityChanged(KWSWindow* window)
{
    if (IsOwnWindow(window) && m_window->IsVisible()) Redraw();
}

// ---- selection callbacks ----

void KSAFileAttachmentWindow::OnSelectionTracking()
{
    if (!IsListLayout()) UpdateSelectionCommandStates();
}
