#include "KSAContentWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "KSAGalleryIds.h"
#include "KSAGalleryManager.h"
#include "KSAGallerySupport.h"
#include "KSAGalleryWindow.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKGeometry.h"
#include "kdk/KDKMediaFunctions.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKTextImage.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSImage.h"
#include "kom/KOMEditorServices.h"
#include "kom/KOMEditorTools.h"
#include "kom/KOMContainers.h"
#include "kom/KOMEditorTypes.h"
#include "kom/KOMObjectFactory.h"
#include "kom/KOMTypes.h"
#include "kos/KOSApplication.h"
#include "kws/KWSClipboard.h"
#include "kws/KWSRangeWindow.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowTable.h"

namespace {

constexpr uint32_t kBackground = 0xFFC8C8C8;
constexpr uint32_t kCaption = 0xFFD4DEF4;
constexpr uint32_t kBlack = 0xFF000000;
constexpr uint8_t kOverlayOpacity = 150;
// The horizontal attached scroll bar.
constexpr uint32_t kHorizontalBar = KDK_SCROLL_BAR_HORIZONTAL;

struct GroupSpec {
    const char16_t* title;
    const char16_t* image;
};
constexpr GroupSpec kGroups[KSAContentWindow::GROUP_COUNT] = {
    {u"STR_CONTENT_GROUP_TITLE_FOLDERS", u"IMAGE_GROUP_FOLDERS"},
    {u"STR_CONTENT_GROUP_TITLE_IMAGES", u"IMAGE_GROUP_IMAGES"},
    {u"STR_CONTENT_GROUP_TITLE_BACKGROUNDS", u"IMAGE_GROUP_TEMPLATES"},
    {u"STR_CONTENT_GROUP_TITLE_MULTIMEDIA", u"IMAGE_GROUP_MULTIMEDIA"},
    {u"STR_CONTENT_GROUP_TITLE_VOTE", u"IMAGE_GROUP_VOTE"},
    {u"STR_CONTENT_GROUP_TITLE_LESSONS", u"IMAGE_GROUP_LESSONS"},
    {u"STR_CONTENT_GROUP_TITLE_MARKUPS", u"IMAGE_GROUP_MARKUPS"},
};

KDKPtr<KGSImage> Image(const char16_t* name)
{
    KDKPtr<KGSImage> image;
    if (!KDKGetImage(name, &image)) image.Release();
    return image;
}

std::u16string Text(const char16_t* name)
{
    const char16_t* text = KDKGetString(name);
    return text != nullptr ? std::u16string(text) : std::u16string();
}

float ScrollPosition(KWSWindow* window, uint32_t which)
{
    KDKPtr<KWSRangeWindow> bar;
    if (window == nullptr || !window->GetScrollBar(which, &bar) || !bar.IsValid() || !bar->IsVisible()) return 0;
    return static_cast<float>(bar->GetRangePosition());
}

bool LaunchApplication(const char16_t* applicationId, const char16_t* arguments)
{
    KDKPtr<KOSApplication> application;
    KDKPtr<KOSApplicationInstance> instance;
    return KDKApplicationManager.IsValid() && KDKApplicationManager->GetApplication(applicationId, &application) &&
           application.IsValid() && application->Launch(arguments, &instance);
}

// A group title format ("%ls" the title, "%d" the number of items) filled in.
std::u16string FormatTitle(const std::u16string& format, const std::u16string& text, size_t count)
{
    if (format.empty()) return text;
    std::u16string title = format;
    if (const size_t at = title.find(u"%ls"); at != std::u16string::npos) title.replace(at, 3, text);
    if (const size_t at = title.find(u"%d"); at != std::u16string::npos) {
        const std::string digits = std::to_string(count);
        title.replace(at, 2, std::u16string(digits.begin(), digits.end()));
    }
    return title;
}

} // namespace

// ---- Groups -------------------------------------------------------------------------------------

KSAContentGroup::KSAContentGroup(const char16_t* titleName, const char16_t* imageName)
    : title(titleName != nullptr ? Text(titleName) : std::u16string()),
      image(imageName != nullptr ? Image(imageName) : KDKPtr<KGSImage>())
{
}

bool KSAContentGroup::IsExpanded() const
{
    const auto it = m_expandedByFolder.find(m_currentFolder);
    return it != m_expandedByFolder.end() ? it->second : m_defaultExpanded;
}

void KSAContentGroup::SetExpanded(bool expanded)
{
    m_expandedByFolder.erase(m_currentFolder);
    m_defaultExpanded = expanded;
}

void KSAContentGroup::SetExpandedFor(const std::u16string& folder, bool expanded)
{
    m_expandedByFolder[folder] = expanded;
}

uint32_t KSAProcessingFrameCount(const char16_t* text)
{
    if (text == nullptr) return 1;
    std::string digits;
    for (const char16_t* c = text; *c != 0 && digits.size() < 9; ++c) {
        if (*c == u'-' && digits.empty()) {
            digits += '-';
            continue;
        }
        if (*c < u'0' || *c > u'9') break;
        digits += static_cast<char>(*c);
    }
    const long value = digits.empty() || digits == "-" ? 0 : std::strtol(digits.c_str(), nullptr, 10);
    return value < 1 ? 1u : static_cast<uint32_t>(value);
}

KSA_ITEM_ACTION KSAItemAction(KSAGalleryItem* item)
{
    KSA_ITEM_ACTION action;
    if (item == nullptr) return action;
    switch (item->GetKind()) {
    case KSA_ITEM_FOLDER:
        if (!item->GetFolders().empty()) action.folder = *item->GetFolders().begin();
        break;
    case KSA_ITEM_IMAGE:
    case KSA_ITEM_MULTIMEDIA:
    case KSA_ITEM_VOTE: action.editorCommand = 0xF000; break;
    case KSA_ITEM_BACKGROUND: action.editorCommand = 0xF002; break;
    case KSA_ITEM_MARKUP: action.editorCommand = 0xF001; break;
    case KSA_ITEM_LESSON:
        action.notebookArguments = u"\"" + item->GetContentPath() + u"\" \"<CLEAR_FILENAME>\"";
        break;
    default: break;
    }
    return action;
}

// ---- The window ---------------------------------------------------------------------------------

KSAContentWindow::KSAContentWindow(KWSWindow* parent, KSAGalleryManager* manager, KSAGalleryWindow* galleryWindow,
                                   KOMEditorTools* tools)
    : m_manager(manager), m_galleryWindow(galleryWindow), m_tools(tools),
      m_groups{KSAContentGroup(kGroups[0].title, kGroups[0].image), KSAContentGroup(kGroups[1].title, kGroups[1].image),
               KSAContentGroup(kGroups[2].title, kGroups[2].image), KSAContentGroup(kGroups[3].title, kGroups[3].image),
               KSAContentGroup(kGroups[4].title, kGroups[4].image), KSAContentGroup(kGroups[5].title, kGroups[5].image),
               KSAContentGroup(kGroups[6].title, kGroups[6].image)},
      m_launch(LaunchApplication)
{
    // 1. Groups (all closed; the vote group open in the vote root), images, frames.
    for (KSAContentGroup& group : m_groups) group.SetExpanded(false);
    if (m_manager != nullptr) m_groups[KSA_ITEM_VOTE].SetExpandedFor(m_manager->RootPath(KSA_ROOT_VOTE), true);
    m_openImage = Image(u"IMAGE_GALLERY_ITEM_OPEN");
    m_closedImage = Image(u"IMAGE_GALLERY_ITEM_CLOSED");
    m_groupBackground = Image(u"IMAGE_GALLERY_GROUP_BACKGROUND");
    m_flashIcon = Image(u"IMAGE_FLASH_LOGO_ICON");
    m_videoIcon = Image(u"IMAGE_VIDEO_ICON");
    m_audioIcon = Image(u"IMAGE_AUDIO_ICON");
    m_audioPreview = Image(u"IMAGE_AUDIO_PREVIEW");
    m_processingImage = Image(u"IMAGE_PROCESSING");
    m_frameCount = KSAProcessingFrameCount(KDKGetString(u"STR_NUMBER_OF_PROCESSING_FRAMES"));
    // 2. Measures.
    MeasureLabels();
    if (m_groupBackground.IsValid() && m_groupBackground->GetHeight() > 0) {
        const uint32_t w = m_groupBackground->GetWidth(), h = m_groupBackground->GetHeight();
        std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
        KDKPtr<KGSBitmapImage> bitmap;
        if (m_groupBackground->QueryInterface(&IID_KGSBitmapImage, reinterpret_cast<void**>(&bitmap)) &&
            bitmap.IsValid() && bitmap->GetPixels(pixels.data()))
            for (uint32_t row = 0; row < h; ++row) m_headerColours.push_back(pixels[static_cast<size_t>(row) * w]);
        m_headerHeight = static_cast<float>(h);
    }
    // Command ids: the menus' entries from the window table, two allocated for the open-folder
    // entry and the separator below it.
    static constexpr const char16_t* kMenuNames[MENU_COMMAND_COUNT] = {
        u"MENU_ITEM_INSTALL", u"MENU_ITEM_INSERT_FILE", u"MENU_ITEM_COPY",       u"MENU_ITEM_SAVE",
        u"MENU_ITEM_PRINT",   u"MENU_ITEM_PASTE",       u"MENU_ITEM_DELETE",     u"MENU_ITEM_SELECT_ALL",
        u"MENU_ITEM_PROPERTIES", u"MENU_ITEM_EXPORT",   u"MENU_ITEM_EDIT"};
    if (KDKWindowTable.IsValid()) {
        for (uint32_t i = 0; i < MENU_COMMAND_COUNT; ++i) m_commandIds[i] = KDKWindowTable->GetCommandID(kMenuNames[i]);
        m_dropInsertCommand = KDKWindowTable->GetCommandID(u"MENU_ITEM_DRAG_INSERT");
        m_dropBackgroundCommand = KDKWindowTable->GetCommandID(u"MENU_ITEM_DRAG_INSERT_AS_BACKGROUND");
    }
    if (KDKWindowSystem.IsValid()) {
        m_openFolderCommand = KDKWindowSystem->AllocateCommandID();
        m_separatorCommand = KDKWindowSystem->AllocateCommandID();
    }
    // 3. The scroll window.
    if (!KDKWindowFactory.IsValid() ||
        !KDKWindowFactory->CreateVirtualScrollWindow(u"GALLERY_CONTENT_SCROLL_WINDOW", 0, 0, 10, 10,
                                                     KWS_STYLE_FORWARD_EVENTS | KWS_STYLE_WHOLE_BUFFER, 0, parent, 10,
                                                     10, &m_window) ||
        m_window == nullptr)
        return;
    if (KDKWindowTable.IsValid()) KDKWindowTable->AddHotKeys(m_window, u"HOT_KEY_GALLERY");
    m_window->SetDropEnabled(true);
    // 4. The selection manager, when the editor's view factory is there.
    if (KDKPtr<KOMObjectViewFactory> views = KSARootService<KOMObjectViewFactory>(IID_KOMObjectViewFactory);
        views.IsValid())
    {
        views->CreateSelectionManager(nullptr, m_window, this, 0, 10, 10, 4, 4, 10, 20, 0, 1, 0x280000FF, 0xFF0000FF,
                                      0x285C5C5C, 0xFF5C5C5C, &m_selection);
        m_clipboardManager = KSARootService<KOMClipboardManager>(IID_KOMClipboardManager);
    }
    // 5. Scroll step, listener, layout, shown.
    if (KDKPtr<KWSRangeWindow> bar; m_window->GetScrollBar(KWS_SCROLL_BAR_VERTICAL, &bar) && bar.IsValid())
        bar->SetLineSize(50);
    if (m_listener.IsValid()) m_window->AddListener(m_listener.Get());
    Relayout();
    m_window->SetVisible(true);
}

KSAContentWindow::~KSAContentWindow()
{
    if (KDKWindowSystem.IsValid()) {
        for (uint16_t id : {m_openFolderCommand, m_separatorCommand})
            if (id != 0xFFFF) KDKWindowSystem->FreeCommandID(id);
    }
    m_selection.Release();
    m_clipboardManager.Release();
    if (m_window != nullptr) {
        if (m_listener.IsValid()) m_window->RemoveListener(m_listener.Get());
        m_window->Close();
        m_window->Release();
        m_window = nullptr;
    }
}

uint32_t KSAContentWindow::Release()
{
    const uint32_t count = --m_refCount;
    if (count == 0) delete this;
    return count;
}

void KSAContentWindow::MeasureLabels()
{
    const KDKString font = KDKGetDefaultFontName();
    const KOSSIZE caption = KDKMeasureTextLine(u"XXXXXXXXXXX", font.GetBuffer(), 12.0f);
    const KOSSIZE label = KDKMeasureTextLine(u"XXXXXXXXXXX", font.GetBuffer(), 8.0f);
    if (caption.height > 0) m_captionHeight = std::ceil(caption.height);
    if (label.width > 0 && label.height > 0) SetLabelSize(std::ceil(label.width), std::ceil(label.height * 2));
}

void KSAContentWindow::SetLabelSize(float width, float height)
{
    m_labelWidth = width;
    m_labelHeight = height;
}

void KSAContentWindow::ShowItems(const std::vector<KDKPtr<KSAGalleryItem>>& items)
{
    if (m_selection.IsValid()) m_selection->ClearSelection();
    for (KSAContentGroup& group : m_groups) group.items.clear();
    for (const KDKPtr<KSAGalleryItem>& item : items) {
        const int32_t kind = item.IsValid() ? item->GetKind() : -1;
        if (kind >= 0 && kind < static_cast<int32_t>(GROUP_COUNT)) m_groups[static_cast<size_t>(kind)].items.push_back(item);
    }
    Relayout();
}

void KSAContentWindow::SetGroupFolder(std::u16string_view path)
{
    for (KSAContentGroup& group : m_groups) group.SetCurrentFolder(path);
}

std::vector<KDKPtr<KSAGalleryItem>> KSAContentWindow::SelectedItems(int32_t* focus)
{
    std::vector<KDKPtr<KSAGalleryItem>> selected;
    if (focus != nullptr) *focus = -1;
    if (!m_selection.IsValid()) return selected;
    const uint32_t count = m_selection->GetSelectedCount();
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t index = m_selection->GetSelectedItem(i);
        if (index >= 0 && static_cast<size_t>(index) < m_items.size()) selected.push_back(m_items[static_cast<size_t>(index)]);
    }
    if (focus != nullptr && !selected.empty()) *focus = m_selection->GetFocusItem();
    return selected;
}

void KSAContentWindow::SelectItems(const std::vector<KDKPtr<KSAGalleryItem>>& items)
{
    if (!m_selection.IsValid()) return;
    m_selection->ClearSelection();
    int32_t first = -1;
    for (uint32_t i = 0; i < m_items.size(); ++i) {
        const bool wanted = std::any_of(items.begin(), items.end(),
                                        [&](const KDKPtr<KSAGalleryItem>& item) { return item.Get() == m_items[i].Get(); });
        if (!wanted) continue;
        m_selection->SelectItem(i);
        if (first < 0) first = static_cast<int32_t>(i);
    }
    if (first >= 0) m_selection->ScrollToItem(static_cast<uint32_t>(first));
    RequestRepaint();
    if (m_galleryWindow != nullptr) m_galleryWindow->UpdateCommandStates();
}

void KSAContentWindow::SelectAll()
{
    std::vector<KDKPtr<KSAGalleryItem>> content;
    for (const KDKPtr<KSAGalleryItem>& item : m_items)
        if (item.IsValid() && !item->IsFolder()) content.push_back(item);
    SelectItems(content);
}

uint32_t KSAContentWindow::CopySelection(KWSClipboard* clipboard)
{
    if (m_manager == nullptr) return 0;
    return m_manager->CopyItemsCommand(clipboard, m_window, m_clipboardManager.Get());
}

void KSAContentWindow::SetStatusText(std::u16string_view text)
{
    m_statusText = text;
    Relayout();
}

void KSAContentWindow::Relayout()
{
    if (m_window != nullptr) m_window->RemoveToolTips();
    m_itemRects.clear();
    m_items.clear();
    float width = 0, height = 0;
    if (m_window != nullptr) m_window->GetClientSize(&width, &height);
    float y = m_captionHeight + 10;
    if (m_statusText.empty()) {
        const float cellWidth = CellWidth(), cellHeight = CellHeight();
        for (KSAContentGroup& group : m_groups) {
            if (group.items.empty()) {
                group.headerRect = KOSRECT{0, 0, 0, 0};
                continue;
            }
            group.headerRect = KOSRECT{0, y, width, y + m_headerHeight};
            y += m_headerHeight + 2;
            if (!group.IsExpanded()) continue;
            float x = 0, tallest = 0;
            for (const KDKPtr<KSAGalleryItem>& item : group.items) {
                if (width < x + cellWidth + 20 && x > 0) {
                    x = 0;
                    y += tallest + CELL_GAP;
                    tallest = 0;
                }
                const KOSRECT cell{x + CELL_LEFT, y + 10, x + CELL_LEFT + cellWidth, y + 10 + cellHeight};
                m_itemRects.push_back(cell);
                m_items.push_back(item);
                tallest = std::max(tallest, cellHeight);
                x = cell.right + 5;
            }
            y += tallest + 20;
        }
    }
    m_toolTipsFor = KOSRECT{0, 0, -1, -1};
    if (m_window != nullptr) {
        m_window->SetVirtualSize(width, std::max(height, y));
        UpdateToolTips();
        m_window->Redraw(1, nullptr);
    }
}

void KSAContentWindow::UpdateToolTips()
{
    // Only the cells in view carry their name's tooltip: the window refreshes every tooltip at each
    // scroll, which thousands of cells would make slow.
    const KOSRECT visible = VisibleRect();
    if (m_window == nullptr || (visible.left == m_toolTipsFor.left && visible.top == m_toolTipsFor.top &&
                                visible.right == m_toolTipsFor.right && visible.bottom == m_toolTipsFor.bottom))
        return;
    m_toolTipsFor = visible;
    m_window->RemoveToolTips();
    for (size_t i = 0; i < m_itemRects.size() && i < m_items.size(); ++i) {
        const KOSRECT& cell = m_itemRects[i];
        if (!KDKRectsIntersect(cell, visible)) continue;
        const float rect[4] = {cell.left, cell.top, cell.right, cell.bottom};
        m_window->AddToolTip(m_items[i]->GetDisplayName().c_str(), rect);
    }
}

void KSAContentWindow::AdvanceProcessingFrame()
{
    m_currentFrame = m_currentFrame + 1 >= m_frameCount ? 0 : m_currentFrame + 1;
    if (m_window != nullptr) m_window->Redraw(1, nullptr);
}

void KSAContentWindow::Activate(uint32_t index)
{
    if (index >= m_items.size()) return;
    KSAGalleryItem* item = m_items[index].Get();
    const KSA_ITEM_ACTION action = KSAItemAction(item);
    if (!action.folder.empty()) {
        if (m_manager != nullptr) m_manager->SelectFolder(action.folder);
    } else if (action.editorCommand != 0) {
        if (m_tools != nullptr) m_tools->SendCommand(action.editorCommand, item->GetContentPath().c_str());
    } else if (!action.notebookArguments.empty() && m_launch != nullptr) {
        m_launch(NOTEBOOK_APP_ID, action.notebookArguments.c_str());
    }
}

KOSRECT KSAContentWindow::VisibleRect() const
{
    float width = 0, height = 0;
    if (m_window != nullptr) m_window->GetClientSize(&width, &height);
    const float x = ScrollPosition(m_window, kHorizontalBar), y = ScrollPosition(m_window, KWS_SCROLL_BAR_VERTICAL);
    return KOSRECT{x, y, x + width, y + height};
}

void KSAContentWindow::OnClientSizeChanged(KWSWindow* window)
{
    if (IsOwnWindow(window)) Relayout();
}

void KSAContentWindow::OnMouseMove(KWSWindow* window, uint8_t, float x, float y, uint32_t)
{
    if (IsOwnWindow(window) && std::fabs(x - m_mouseDownX) > 5 && std::fabs(y - m_mouseDownY) > 5)
        m_mouseDownX = m_mouseDownY = 0;
}

void KSAContentWindow::OnMouseDown(KWSWindow* window, uint8_t, float x, float y, uint32_t)
{
    if (!IsOwnWindow(window)) return;
    m_mouseDownX = x;
    m_mouseDownY = y;
    m_window->SetFocus();
}

void KSAContentWindow::OnMouseUp(KWSWindow* window, uint8_t, float x, float y, uint32_t)
{
    if (!IsOwnWindow(window) || std::fabs(x - m_mouseDownX) >= 5 || std::fabs(y - m_mouseDownY) >= 5) return;
    for (KSAContentGroup& group : m_groups) {
        const KOSRECT& r = group.headerRect;
        if (r.right > r.left && x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
            group.SetExpanded(!group.IsExpanded());
            Relayout();
            return;
        }
    }
}

void KSAContentWindow::OnRangeTrack(KWSWindow* window, int32_t position) { TrackScrollBar(window, position); }

void KSAContentWindow::OnRangeTrackEnd(KWSWindow*, int32_t)
{
    if (m_window != nullptr) m_window->Redraw(1, nullptr);
}

void KSAContentWindow::OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT)
{
    if (!IsOwnWindow(window) || graphics == nullptr) return;
    float width = 0, height = 0;
    m_window->GetClientSize(&width, &height);
    const KOSRECT visible = VisibleRect();
    const KDKString font = KDKGetDefaultFontName();
    UpdateToolTips();
    graphics->FillRectangle(visible.left, visible.top, visible.right, visible.bottom, kBackground);
    if (!m_statusText.empty()) {
        float fw = 0;
        if (m_processingImage.IsValid()) {
            fw = static_cast<float>(m_processingImage->GetWidth() / std::max(1u, m_frameCount));
            const float fx = std::floor((width - fw) / 2), fy = std::floor((height - fw) / 2);
            const float sx = fw * static_cast<float>(m_currentFrame);
            graphics->DrawImage(m_processingImage.Get(), sx, 0, sx + fw,
                                static_cast<float>(m_processingImage->GetHeight()), visible.left + fx, visible.top + fy,
                                visible.left + fx + fw, visible.top + fy + static_cast<float>(m_processingImage->GetHeight()));
        }
        const float top = std::floor((height - fw) / 2) + fw + 5;
        graphics->DrawText(m_statusText.c_str(), visible.left, visible.top + top, visible.right, visible.bottom,
                           font.GetBuffer(), 10.0f, 0, 0, 17, kBlack);
        return;
    }
    // The caption bar with the folder's last name.
    graphics->FillRectangle(0, 0, width, m_captionHeight + 10, kCaption);
    if (m_manager != nullptr) {
        const std::u16string& path = m_manager->CurrentFolder();
        const size_t slash = path.rfind(u'\\');
        const std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
        graphics->DrawText(name.c_str(), 4, 4, width - 8, m_captionHeight + 4, font.GetBuffer(), 12.0f, 0, 6, 9, kBlack);
    }
    size_t index = 0;
    for (const KSAContentGroup& group : m_groups) {
        if (!group.items.empty() && KDKRectsIntersect(group.headerRect, visible)) PaintGroup(graphics, group);
        if (group.items.empty() || !group.IsExpanded()) continue;
        for (size_t i = 0; i < group.items.size() && index < m_itemRects.size(); ++i, ++index)
            if (KDKRectsIntersect(m_itemRects[index], visible)) PaintItem(graphics, m_items[index].Get(), m_itemRects[index]);
    }
    if (m_selection.IsValid()) m_selection->Draw(graphics);
}

void KSAContentWindow::PaintGroup(KGSGraphics* graphics, const KSAContentGroup& group)
{
    const KOSRECT& r = group.headerRect;
    const float h = r.bottom - r.top;
    // The header's rows in the colours of the background picture's first column.
    if (!m_headerColours.empty()) {
        for (size_t i = 0; i < static_cast<size_t>(h) && i < m_headerColours.size(); ++i) {
            const float y = r.top + static_cast<float>(i);
            graphics->FillRectangle(r.left, y, r.right, y + 1, m_headerColours[i]);
        }
    } else {
        graphics->FillRectangle(r.left, r.top, r.right, r.bottom, 0xFFE8E8E8);
    }
    float iconWidth = 0, iconX = 0;
    if (KGSImage* icon = group.IsExpanded() ? m_openImage.Get() : m_closedImage.Get(); icon != nullptr) {
        iconWidth = static_cast<float>(icon->GetWidth());
        iconX = std::floor((h - iconWidth) / 2);
        graphics->DrawImageAt(icon, r.left + iconX, r.top + std::floor((h - static_cast<float>(icon->GetHeight())) / 2));
    }
    if (group.image.IsValid())
        graphics->DrawImageAt(group.image.Get(), r.right - static_cast<float>(group.image->GetWidth()),
                              r.top + std::floor((h - static_cast<float>(group.image->GetHeight())) / 2));
    const KOS_POINTF top[2] = {{r.left, r.top}, {r.right, r.top}};
    const KOS_POINTF bottom[2] = {{r.left, r.bottom - 1}, {r.right, r.bottom - 1}};
    graphics->DrawLines(top, 2, kBlack, 1, 0, 0, 0, 0);
    graphics->DrawLines(bottom, 2, kBlack, 1, 0, 0, 0, 0);
    const std::u16string title = FormatTitle(Text(u"STR_CONTENT_GROUP_TITLE"), group.title, group.items.size());
    const KDKString font = KDKGetDefaultFontName();
    graphics->DrawText(title.c_str(), r.left + iconWidth + 2 * iconX, r.top, r.right, r.bottom, font.GetBuffer(), 12.0f,
                       0, 0, 10, kBlack);
}

void KSAContentWindow::PaintItem(KGSGraphics* graphics, KSAGalleryItem* item, const KOSRECT& cell)
{
    KDKPtr<KGSImage> preview;
    KGSImage* overlay = nullptr;
    switch (item->GetCategory()) {
    case 1:
        preview = m_audioPreview;
        overlay = m_audioIcon.Get();
        break;
    case 2: overlay = m_videoIcon.Get(); break;
    case 4: overlay = m_flashIcon.Get(); break;
    default: break;
    }
    if (!preview.IsValid() && !item->GetPreviewImage(&preview)) preview.Release();
    float previewHeight = PREVIEW;
    if (preview.IsValid()) {
        const float w = static_cast<float>(preview->GetWidth());
        previewHeight = static_cast<float>(preview->GetHeight());
        const float x = std::floor(cell.left + (cell.right - cell.left - w) / 2), y = cell.top;
        graphics->DrawImageAt(preview.Get(), x, y);
        if (overlay != nullptr) {
            const uint8_t before = graphics->GetOpacity();
            graphics->SetOpacity(kOverlayOpacity);
            graphics->DrawImageStretched(overlay, x + w - 15, y + w - 15, x + w + 5, y + w + 5);
            graphics->SetOpacity(before);
        }
    }
    const KDKString font = KDKGetDefaultFontName();
    graphics->DrawText(item->GetDisplayName().c_str(), cell.left, cell.top + previewHeight + 5, cell.right, cell.bottom,
                       font.GetBuffer(), 8.0f, 0, 4, 17, kBlack);
}

KOSRECT* KSAContentWindow::GetItemBounds(KOSRECT* out, uint32_t index)
{
    *out = index < m_itemRects.size() ? m_itemRects[index] : KOSRECT{0, 0, 0, 0};
    return out;
}

void KSAContentWindow::RequestRepaint()
{
    if (m_window != nullptr) m_window->Redraw(1, nullptr);
}

void KSAContentWindow::OnSelectionCommitted()
{
    if (m_galleryWindow != nullptr) m_galleryWindow->UpdateCommandStates();
}

void KSAContentWindow::OnDragEnded(KWSClipboard*)
{
    if (m_galleryWindow != nullptr) m_galleryWindow->UpdateCommandStates();
}

uint32_t KSAContentWindow::FillDragData(KWSClipboard* clipboard)
{
    if (m_manager == nullptr) return 0;
    if (m_clipboardManager.IsValid()) m_clipboardManager->ClearDragObjects(false);
    return m_manager->FillItemDragData(clipboard, m_window, m_clipboardManager.Get());
}

void KSAContentWindow::OnRenderFormat(KWSWindow* window, KWSClipboard* clipboard, uint32_t format)
{
    if (IsOwnWindow(window) && m_clipboardManager.IsValid() && clipboard != nullptr)
        m_clipboardManager->RenderFormat(clipboard, format, 0xFFFFFFFF);
}

void KSAContentWindow::InsertDroppedData(uint32_t, uint8_t, float, float, KWSClipboard*, KOSList* objects, uint32_t,
                                         uint32_t, uint8_t)
{
    if (m_manager == nullptr) return;
    if (m_dropAsBackground) {
        m_dropAsBackground = false;
        AddAsBackgrounds(objects);
        return;
    }
    m_manager->AddObjects(objects, m_manager->CurrentFolder(), 0);
}

// ---- Menus -------------------------------------------------------------------------------------

KDKPtr<KWSMenuWindow> KSAContentWindow::BuildContextMenu()
{
    KDKPtr<KWSMenuWindow> menu;
    if (m_manager == nullptr || !KDKWindowTable.IsValid()) return menu;
    const std::u16string& current = m_manager->CurrentFolder();
    const bool markups = KSAPathLiesIn(current, m_manager->RootPath(KSA_ROOT_MARKUPS));
    if (!KDKWindowTable->CreateMenuWindow(markups ? u"MENU_GALLERY_MARKUPS" : u"MENU_GALLERY_CONTENT", 0x10001000,
                                          nullptr, &menu) ||
        !menu.IsValid())
        return KDKPtr<KWSMenuWindow>();
    int32_t focus = -1;
    const std::vector<KDKPtr<KSAGalleryItem>> selection = SelectedItems(&focus);
    KDKPtr<KWSClipboard> clipboard;
    if (!KDKWindowSystem.IsValid() || !KDKWindowSystem->GetClipboard(&clipboard)) clipboard.Release();
    auto enable = [&](MenuCommand command, bool on) { menu->SetItemEnabled(m_commandIds[command], on); };
    enable(MENU_COPY, m_manager->AnythingSelected());
    enable(MENU_PASTE, m_manager->CanPaste(clipboard.Get()));
    enable(MENU_DELETE, m_manager->CanDeleteSelection());
    enable(MENU_SELECT_ALL, true);
    enable(MENU_PROPERTIES, m_manager->CanEditProperties());
    enable(MENU_EXPORT, !selection.empty());
    if (markups) {
        enable(MENU_SAVE, m_manager->PagesOnly());
        enable(MENU_PRINT, m_manager->PagesOnly());
        enable(MENU_EDIT, m_manager->CanEditMarkup());
        return menu;
    }
    // The open-folder entry: one folder, or a sub-menu of the folders the selection shares.
    m_openFolder.clear();
    const bool common = m_manager->FoldersInCommon();
    const KSAStringSet folders = common ? selection.front()->GetFolders() : KSAStringSet{};
    const std::u16string open = m_manager->String(u"STR_MENU_OPEN_FOLDER");
    menu->InsertChildItem(KWS_TREE_ROOT, 0, m_openFolderCommand, open.empty() ? u"Open" : open.c_str(), nullptr);
    menu->InsertChildItem(KWS_TREE_ROOT, 1, m_separatorCommand, nullptr, nullptr);
    if (folders.size() == 1) {
        m_openFolder = *folders.begin();
    } else if (folders.size() > 1 && KDKWindowSystem.IsValid()) {
        for (const std::u16string& folder : folders) {
            const uint16_t id = KDKWindowSystem->AllocateCommandID();
            m_openFolderPaths[id] = folder;
            menu->AddChildItem(m_openFolderCommand, id, folder.c_str(), nullptr);
        }
    }
    menu->SetItemEnabled(m_openFolderCommand, common);
    enable(MENU_INSERT_FILE, !m_manager->IsProtectedPath(current));
    // Install goes with the separator after it unless the selection can be installed.
    if (!m_manager->CanInstall() || selection.empty()) {
        const uint16_t index = menu->GetItemIndex(m_commandIds[MENU_INSTALL]);
        if (index != KWS_NO_ITEM) {
            const uint16_t next = menu->GetItemID(static_cast<uint16_t>(index + 1));
            menu->RemoveItem(m_commandIds[MENU_INSTALL]);
            if (next != KWS_NO_ITEM) menu->RemoveItem(next);
        }
    }
    return menu;
}

void KSAContentWindow::ReleaseContextMenu(KWSMenuWindow* menu)
{
    for (const auto& [id, folder] : m_openFolderPaths) {
        if (menu != nullptr) menu->RemoveItem(id);
        if (KDKWindowSystem.IsValid()) KDKWindowSystem->FreeCommandID(id);
    }
    if (menu != nullptr) {
        menu->RemoveItem(m_openFolderCommand);
        menu->RemoveItem(m_separatorCommand);
    }
    m_openFolderPaths.clear();
}

void KSAContentWindow::OnContextMenu(float x, float y)
{
    if (m_window == nullptr) return;
    const KDKPtr<KWSMenuWindow> menu = BuildContextMenu();
    if (!menu.IsValid()) return;
    // Commands chosen in the menu come back through OnCommand while it shows.
    m_window->ShowPopupMenu(menu.Get(), x, y);
    ReleaseContextMenu(menu.Get());
}

bool KSAContentWindow::RunCommand(uint16_t command)
{
    if (m_manager == nullptr || command == KWS_NO_COMMAND_ID) return false;
    if (command == m_openFolderCommand) {
        if (m_openFolder.empty()) return false;
        m_manager->SelectFolder(m_openFolder);
        return true;
    }
    if (const auto it = m_openFolderPaths.find(command); it != m_openFolderPaths.end()) {
        m_manager->SelectFolder(it->second);
        return true;
    }
    KDKPtr<KWSClipboard> clipboard;
    if (!KDKWindowSystem.IsValid() || !KDKWindowSystem->GetClipboard(&clipboard)) clipboard.Release();
    if (command == m_commandIds[MENU_INSTALL]) m_manager->InstallSelectionCommand();
    else if (command == m_commandIds[MENU_INSERT_FILE]) m_manager->InsertFileCommand();
    else if (command == m_commandIds[MENU_COPY]) CopySelection(clipboard.Get());
    else if (command == m_commandIds[MENU_PASTE]) m_manager->PasteCommand(clipboard.Get());
    else if (command == m_commandIds[MENU_DELETE]) m_manager->DeleteItemsCommand();
    else if (command == m_commandIds[MENU_SELECT_ALL]) m_manager->SelectAllCommand();
    else if (command == m_commandIds[MENU_PROPERTIES]) m_manager->ItemPropertiesCommand();
    else if (command == m_commandIds[MENU_EDIT]) m_manager->EditMarkupCommand();
    else if (command == m_commandIds[MENU_SAVE]) m_manager->SaveAsNotebookCommand();
    else if (command == m_commandIds[MENU_PRINT]) m_manager->PrintCommand();
    else if (command == m_commandIds[MENU_EXPORT]) {
        if (m_galleryWindow != nullptr) m_galleryWindow->RunCommand(KSAGalleryCommands::EXPORT, false);
    } else {
        return false;
    }
    if (m_galleryWindow != nullptr) m_galleryWindow->UpdateCommandStates();
    return true;
}

void KSAContentWindow::OnCommand(KWSWindow* window, uint16_t command)
{
    if (m_dropMenuResult != nullptr) {
        *m_dropMenuResult = command;
        return;
    }
    // The menus' commands name the menu as their window, the hot keys this window.
    if (window != nullptr) RunCommand(command);
}

void KSAContentWindow::OnDeleteItems()
{
    if (m_manager == nullptr || !m_manager->MovedData()) return;
    m_manager->SetMovedData(false);
    m_manager->CompleteItemMove(m_manager->CurrentFolder());
}

KDKPtr<KWSMenuWindow> KSAContentWindow::BuildDropMenu(KWSClipboard* data)
{
    KDKPtr<KWSMenuWindow> menu;
    if (!KDKWindowTable.IsValid() ||
        !KDKWindowTable->CreateMenuWindow(u"MENU_DRAG_DROP_CONTENT", 0x10001000, nullptr, &menu) || !menu.IsValid())
        return KDKPtr<KWSMenuWindow>();
    bool own = false;
    const uint32_t kind =
        m_clipboardManager.IsValid() && data != nullptr ? m_clipboardManager->GetPasteContentKind(data, 15, &own) : 0;
    if ((kind & 1) == 0) menu->RemoveItem(m_dropBackgroundCommand);
    return menu;
}

int32_t KSAContentWindow::ChooseDropEffect(KWSClipboard* data, uint32_t, float x, float y)
{
    m_dropAsBackground = false;
    const KDKPtr<KWSMenuWindow> menu = BuildDropMenu(data);
    if (!menu.IsValid() || m_window == nullptr) return 0;
    uint16_t chosen = KWS_NO_COMMAND_ID;
    m_dropMenuResult = &chosen;
    m_window->ShowPopupMenu(menu.Get(), x, y);
    m_dropMenuResult = nullptr;
    if (chosen == m_dropBackgroundCommand) m_dropAsBackground = true;
    else if (chosen != m_dropInsertCommand) return 0;
    return KWS_DROP_COPY;
}

std::vector<KDKPtr<KSAGalleryItem>> KSAContentWindow::AddAsBackgrounds(KOSList* objects)
{
    std::vector<KDKPtr<KSAGalleryItem>> made;
    const KDKPtr<KOMObjectFactory> factory = KSARootService<KOMObjectFactory>(IID_KOMObjectFactory);
    KDKPtr<KOSList> pages, members;
    KDKPtr<KOSEnumeration> entries;
    if (m_manager == nullptr || objects == nullptr || !m_clipboardManager.IsValid() || !factory.IsValid() ||
        !KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(&pages) || !KDKObjectFactory->CreateList(&members) ||
        !objects->GetEnumeration(&entries) || !entries.IsValid())
        return made;
    // A collection gives each of its members.
    while (entries->HasMoreElements()) {
        KOSInterface* entry = nullptr; // borrowed
        if (!entries->GetNextElement(&entry)) break;
        KDKPtr<KOMObject> object;
        if (entry == nullptr || !entry->QueryInterface(&IID_KOMObject, reinterpret_cast<void**>(&object)) ||
            !object.IsValid())
            continue;
        KDKPtr<KOMGroupObject> group;
        if (object->GetType() == KOM_TYPE_COLLECTION &&
            object->QueryInterface(&IID_KOMGroupObject, reinterpret_cast<void**>(&group)) && group.IsValid()) {
            for (uint32_t i = 0; i < group->GetChildCount(); ++i) {
                KDKPtr<KOMObject> child;
                if (group->GetChild(i, &child) && child.IsValid()) members->AddTail(child.Get());
            }
        } else {
            members->AddTail(object.Get());
        }
    }
    KDKPtr<KOSEnumeration> each;
    if (!members->GetEnumeration(&each) || !each.IsValid()) return made;
    while (each->HasMoreElements()) {
        KOSInterface* entry = nullptr; // borrowed
        if (!each->GetNextElement(&entry)) break;
        KDKPtr<KOMObject> object;
        if (entry == nullptr || !entry->QueryInterface(&IID_KOMObject, reinterpret_cast<void**>(&object))) continue;
        KDKPtr<KOSList> one;
        KDKPtr<KGSImage> bitmap;
        if (!KDKObjectFactory->CreateList(&one)) continue;
        one->AddTail(object.Get());
        m_clipboardManager->RenderObjectsToBitmap(one.Get(), 0xFFFFFFFF, &bitmap);
        if (!bitmap.IsValid() || bitmap->GetWidth() == 0 || bitmap->GetHeight() == 0) continue;
        KDKPtr<KOMPageObject> page;
        KDKPtr<KOMLayerObject> layer;
        KDKPtr<KOMObject> picture;
        picture.Attach(CreateImageObject(0, bitmap.Get()));
        if (!picture.IsValid() ||
            !factory->CreatePage(static_cast<float>(bitmap->GetWidth()), static_cast<float>(bitmap->GetHeight()),
                                 0xFFFFFFFF, nullptr, &page) ||
            !factory->CreateLayer(nullptr, &layer))
            continue;
        page->AddLayer(layer.Get());
        page->SetCurrentLayer(layer.Get());
        page->SetBackground(picture.Get(), KOM_BACKGROUND_PLACE);
        KDKPtr<KOSObject> source;
        if (object->GetMetaData(u"SOURCE_FILE", &source) && source.IsValid())
            page->SetMetaData(u"SOURCE_FILE", source.Get(), 7);
        pages->AddTail(page.Get());
    }
    return m_manager->AddObjects(pages.Get(), m_manager->CurrentFolder(), 4);
}

void KSAContentWindow::OnEvent(KOSEvent* event)
{
    const KSAGalleryManager::CallFrame frame(m_manager);
    KDKWindow<KWSVirtualScrollWindow>::OnEvent(event);
}
