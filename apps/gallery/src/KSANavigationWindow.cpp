#include "KSANavigationWindow.h"

#include <vector>

#include "KSAGalleryManager.h"
#include "KSAGallerySupport.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSImage.h"
#include "kos/KOSString.h"
#include "kws/KWSClipboard.h"
#include "kws/KWSMenuWindow.h"
#include "kws/KWSWindowEvents.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace {

std::u16string ItemText(KWSTreeWindow* tree, uint16_t id)
{
    KDKPtr<KOSString> text;
    if (tree == nullptr || !tree->GetItemText(id, &text) || !text.IsValid() || text->GetBuffer() == nullptr) return {};
    return text->GetBuffer();
}

// The system key codes of the Control key and of the right mouse button.
constexpr uint8_t kControlKey = 79;
constexpr uint8_t kRightButton = 148;
constexpr const char16_t* kMenuNames[] = {u"MENU_ITEM_INSTALL", u"MENU_ITEM_NEW_FOLDER", u"MENU_ITEM_COPY",
                                          u"MENU_ITEM_PASTE",   u"MENU_ITEM_DELETE",     u"MENU_ITEM_RENAME",
                                          u"MENU_ITEM_PROPERTIES", u"MENU_ITEM_EXPORT"};

KDKPtr<KWSClipboard> SystemClipboard()
{
    KDKPtr<KWSClipboard> clipboard;
    if (!KDKWindowSystem.IsValid() || !KDKWindowSystem->GetClipboard(&clipboard)) clipboard.Release();
    return clipboard;
}

} // namespace

uint32_t KSATreeDropEffect(bool ownData, uint32_t offered, bool control, bool canPaste)
{
    const uint32_t allowed = offered & (ownData ? (KWS_DROP_COPY | KWS_DROP_MOVE) : KWS_DROP_COPY);
    if (allowed == 0 || !canPaste) return 0;
    if (control) return (allowed & KWS_DROP_COPY) != 0 ? KWS_DROP_COPY : KWS_DROP_MOVE;
    return (allowed & KWS_DROP_MOVE) != 0 ? KWS_DROP_MOVE : KWS_DROP_COPY;
}

KSANavigationWindow::KSANavigationWindow(KWSWindow* parent, KSAGalleryManager* manager) : m_manager(manager)
{
    if (!KDKGetImage(u"IMAGE_FOLDER_GALLERY", &m_galleryImage)) m_galleryImage.Release();
    if (!KDKGetImage(u"IMAGE_FOLDER_LOCATION", &m_locationImage)) m_locationImage.Release();
    if (!KDKWindowFactory.IsValid() ||
        !KDKWindowFactory->CreateTreeWindow(u"GALLERY_NAVIGATION_TREE_WINDOW", 0, 0, 200, 200,
                                            KWS_STYLE_FORWARD_EVENTS, 0, parent, &m_window) ||
        m_window == nullptr)
        return;
    m_window->SetDropEnabled(true);
    for (uint32_t i = 0; i < MENU_ITEM_COUNT; ++i)
        m_menuIds[i] = KDKWindowTable.IsValid() ? KDKWindowTable->GetCommandID(kMenuNames[i]) : KWS_NO_ITEM;
    if (KDKWindowTable.IsValid()) {
        m_dragCopyId = KDKWindowTable->GetCommandID(u"MENU_ITEM_DRAG_COPY");
        m_dragMoveId = KDKWindowTable->GetCommandID(u"MENU_ITEM_DRAG_MOVE");
    }
    if (KDKWindowTable.IsValid()) KDKWindowTable->AddHotKeys(m_window, u"HOT_KEY_GALLERY");
    if (m_listener.IsValid()) m_window->AddListener(m_listener.Get());
    m_window->SetVisible(true);
}

KSANavigationWindow::~KSANavigationWindow()
{
    if (m_window != nullptr) {
        if (m_listener.IsValid()) m_window->RemoveListener(m_listener.Get());
        m_window->Close();
        m_window->Release();
        m_window = nullptr;
    }
    for (const auto& entry : m_pathOfNode) FreeNode(entry.first);
}

uint32_t KSANavigationWindow::Release()
{
    const uint32_t count = --m_refCount;
    if (count == 0) delete this;
    return count;
}

uint16_t KSANavigationWindow::AllocateNode()
{
    return KDKWindowSystem.IsValid() ? KDKWindowSystem->AllocateCommandID() : KWS_NO_ITEM;
}

void KSANavigationWindow::FreeNode(uint16_t node)
{
    if (KDKWindowSystem.IsValid() && node != KWS_NO_ITEM) KDKWindowSystem->FreeCommandID(node);
}

uint16_t KSANavigationWindow::NodeOf(std::u16string_view path) const
{
    const auto it = m_nodeOfPath.find(path);
    return it != m_nodeOfPath.end() ? it->second : KWS_NO_ITEM;
}

uint16_t KSANavigationWindow::AddFolderNode(std::u16string_view path, uint32_t imageKind, bool sorted)
{
    // 1. An existing node.
    if (const uint16_t node = NodeOf(path); node != KWS_NO_ITEM) return node;
    // 2. Parent and name.
    const size_t slash = path.rfind(u'\\');
    if (slash == std::u16string_view::npos || m_window == nullptr) return KWS_NO_ITEM;
    const std::u16string_view parentPath = path.substr(0, slash);
    const std::u16string name(path.substr(slash + 1));
    // 3. The parent first.
    uint16_t parent = KWS_TREE_ROOT;
    if (!parentPath.empty()) {
        parent = AddFolderNode(parentPath, imageKind, true);
        if (parent == KWS_NO_ITEM) return KWS_NO_ITEM;
    }
    // 4. The node's id and place.
    const uint16_t node = AllocateNode();
    if (node == KWS_NO_ITEM) return KWS_NO_ITEM;
    const uint16_t count = m_window->GetChildCount(parent);
    uint16_t index = count;
    if (sorted) {
        const std::u16string lower = MakeLowerCopy(name);
        for (uint16_t i = 0; i < count; ++i)
            if (MakeLowerCopy(ItemText(m_window, m_window->GetChildItem(parent, i))) > lower) {
                index = i;
                break;
            }
    }
    // 5. The image, 6. the node with its editable flag.
    KGSImage* image = imageKind == 0 ? m_locationImage.Get() : imageKind == 1 ? m_galleryImage.Get() : nullptr;
    if (!m_window->InsertChildItem(parent, index, node, name.c_str(), image)) {
        FreeNode(node);
        return KWS_NO_ITEM;
    }
    const bool editable = m_manager == nullptr || (!m_manager->IsBuiltInFolder(path) && !m_manager->IsProtectedPath(path));
    m_window->SetItemFlag(node, editable);
    // 7. Both maps; the first node is selected.
    m_pathOfNode[node] = std::u16string(path);
    m_nodeOfPath[std::u16string(path)] = node;
    if (m_window->GetSelectedItem() == KWS_NO_ITEM) {
        m_selecting = true;
        m_window->SetSelectedItem(node);
        m_selecting = false;
    }
    return node;
}

void KSANavigationWindow::RemoveFolderNode(std::u16string_view path)
{
    const uint16_t node = NodeOf(path);
    if (node == KWS_NO_ITEM || m_window == nullptr) return;
    std::vector<std::u16string> children;
    for (uint16_t i = 0, n = m_window->GetChildCount(node); i < n; ++i) {
        const auto it = m_pathOfNode.find(m_window->GetChildItem(node, i));
        if (it != m_pathOfNode.end()) children.push_back(it->second);
    }
    for (const std::u16string& child : children) RemoveFolderNode(child);
    m_window->RemoveItem(node);
    m_nodeOfPath.erase(m_pathOfNode[node]);
    m_pathOfNode.erase(node);
    FreeNode(node);
}

void KSANavigationWindow::SelectFolderNode(std::u16string_view path)
{
    const uint16_t node = NodeOf(path);
    if (node == KWS_NO_ITEM || m_window == nullptr || m_window->GetSelectedItem() == node) return;
    m_selecting = true;
    m_window->SetSelectedItem(node);
    m_selecting = false;
}

std::u16string KSANavigationWindow::GetSelectedPath()
{
    if (m_window == nullptr) return {};
    const auto it = m_pathOfNode.find(m_window->GetSelectedItem());
    return it != m_pathOfNode.end() ? it->second : std::u16string();
}

void KSANavigationWindow::EditSelectedLabel()
{
    if (m_window != nullptr) m_window->EditItem(m_window->GetSelectedItem());
}

bool KSANavigationWindow::CanEditSelected()
{
    return m_window != nullptr && m_window->GetItemFlag(m_window->GetSelectedItem());
}

std::vector<std::u16string> KSANavigationWindow::ChildLabels(uint16_t node)
{
    std::vector<std::u16string> labels;
    if (m_window == nullptr) return labels;
    for (uint16_t i = 0, n = m_window->GetChildCount(node); i < n; ++i)
        labels.push_back(ItemText(m_window, m_window->GetChildItem(node, i)));
    return labels;
}

void KSANavigationWindow::OnSelectionChanged(KWSWindow* window)
{
    if (!IsOwnWindow(window) || m_selecting || m_manager == nullptr) return;
    const std::u16string path = GetSelectedPath();
    if (!path.empty() && path != m_manager->CurrentFolder()) m_manager->SelectFolder(path);
}

void KSANavigationWindow::OnItemLabelEdited(KWSWindow* window, const char16_t* text)
{
    if (IsOwnWindow(window) && m_manager != nullptr && text != nullptr) m_manager->RenameFolder(text);
}

bool KSANavigationWindow::IsOwnData(KWSClipboard* data) const
{
    return m_manager != nullptr && data != nullptr &&
           ((m_manager->FolderFormat() != 0 &&
             data->IsFormatAvailable(KWS_CLIPBOARD_REGISTERED | m_manager->FolderFormat())) ||
            (m_manager->ItemFormat() != 0 && data->IsFormatAvailable(KWS_CLIPBOARD_REGISTERED | m_manager->ItemFormat())));
}

uint32_t KSANavigationWindow::Effect(KWSClipboard* data, uint32_t offered)
{
    if (m_manager == nullptr || data == nullptr) return 0;
    const bool own = IsOwnData(data);
    const bool control = KDKWindowSystem.IsValid() && (KDKWindowSystem->GetKeyState(kControlKey) & 1) != 0;
    return KSATreeDropEffect(own, offered, control, m_manager->CanPaste(data));
}

uint32_t KSANavigationWindow::DropData(KWSClipboard* data, uint32_t effect)
{
    if (m_manager == nullptr || effect == 0) return 0;
    const uint32_t applied = m_manager->DropOnFolder(data, effect, GetSelectedPath());
    // Dragged items that moved leave their source folder when their drag ends.
    if (applied == KWS_DROP_MOVE) m_manager->SetMovedData(true);
    return applied;
}

void KSANavigationWindow::FinishFolderDrag(const std::u16string& path, uint32_t result)
{
    if (result == KWS_DROP_MOVE && m_manager != nullptr && m_manager->FolderExists(path)) m_manager->DeleteFolder(path);
}

void KSANavigationWindow::OnItemDragBegin(KWSWindow* window)
{
    if (!IsOwnWindow(window) || m_manager == nullptr || !KDKWindowFactory.IsValid()) return;
    const std::u16string path = GetSelectedPath();
    if (path.empty() || !m_manager->CanModifyFolder(path) || path != m_manager->CurrentFolder()) return;
    KDKPtr<KWSClipboard> clipboard;
    if (!KDKWindowFactory->CreateDragClipboard(&clipboard) || !clipboard.IsValid() ||
        !m_manager->CopyFolderCommand(clipboard.Get()))
        return;
    FinishFolderDrag(path, m_window->DoDragDrop(clipboard.Get(), KWS_DROP_COPY | KWS_DROP_MOVE));
}

void KSANavigationWindow::OnDragEnter(KWSWindow* window, uint8_t key, float, float, KWSClipboard* data,
                                      uint32_t offered, uint32_t* effect)
{
    if (!IsOwnWindow(window)) return;
    m_dragKey = key;
    if (effect != nullptr) *effect = Effect(data, offered);
}

void KSANavigationWindow::OnDragOver(KWSWindow* window, uint8_t, float, float, KWSClipboard* data, uint32_t offered,
                                     uint32_t* effect)
{
    if (IsOwnWindow(window) && effect != nullptr) *effect = Effect(data, offered);
}

void KSANavigationWindow::OnDragLeave(KWSWindow* window, uint8_t, float, float, KWSClipboard*, uint32_t, uint32_t* effect)
{
    if (IsOwnWindow(window) && effect != nullptr) *effect = 0;
}

void KSANavigationWindow::OnDrop(KWSWindow* window, uint8_t, float x, float y, KWSClipboard* data, uint32_t offered,
                                 uint32_t* effect)
{
    if (!IsOwnWindow(window)) return;
    uint32_t chosen = Effect(data, offered);
    if (chosen != 0 && m_dragKey == kRightButton) {
        // The right button lets the teacher choose in a menu.
        const KDKPtr<KWSMenuWindow> menu = BuildDropMenu(IsOwnData(data));
        uint16_t result = KWS_NO_ITEM;
        m_dropMenuResult = &result;
        if (menu.IsValid()) m_window->ShowPopupMenu(menu.Get(), x, y);
        m_dropMenuResult = nullptr;
        chosen = result == m_dragCopyId ? uint32_t{KWS_DROP_COPY} : result == m_dragMoveId ? uint32_t{KWS_DROP_MOVE} : 0u;
    }
    // The drag source learns the effect that was really applied: a refused move must not make
    // it delete what it sent.
    const uint32_t applied = DropData(data, chosen);
    if (effect != nullptr) *effect = applied;
}

KDKPtr<KWSMenuWindow> KSANavigationWindow::BuildDropMenu(bool ownData)
{
    KDKPtr<KWSMenuWindow> menu;
    if (!KDKWindowTable.IsValid() ||
        !KDKWindowTable->CreateMenuWindow(u"MENU_DRAG_DROP_NAVIGATION", 0x10001000, nullptr, &menu) || !menu.IsValid())
        return KDKPtr<KWSMenuWindow>();
    if (!ownData) menu->RemoveItem(m_dragMoveId);
    return menu;
}

KDKPtr<KWSMenuWindow> KSANavigationWindow::BuildContextMenu()
{
    KDKPtr<KWSMenuWindow> menu;
    if (m_manager == nullptr || !KDKWindowTable.IsValid() ||
        !KDKWindowTable->CreateMenuWindow(u"MENU_GALLERY_FOLDER", 0x10001000, nullptr, &menu) || !menu.IsValid())
        return KDKPtr<KWSMenuWindow>();
    if (!m_manager->CanInstall()) {
        // The install entry goes with the separator below it.
        const uint16_t index = menu->GetItemIndex(m_menuIds[INSTALL]);
        if (index != KWS_NO_ITEM) {
            const uint16_t next = menu->GetItemID(static_cast<uint16_t>(index + 1));
            menu->RemoveItem(m_menuIds[INSTALL]);
            if (next != KWS_NO_ITEM) menu->RemoveItem(next);
        }
    }
    const std::u16string& current = m_manager->CurrentFolder();
    const bool modifiable = m_manager->CanModifyFolder(current);
    const KDKPtr<KWSClipboard> clipboard = SystemClipboard();
    menu->SetItemEnabled(m_menuIds[NEW_FOLDER], !m_manager->IsProtectedPath(current));
    menu->SetItemEnabled(m_menuIds[COPY], modifiable);
    menu->SetItemEnabled(m_menuIds[PASTE], m_manager->CanPaste(clipboard.Get()));
    menu->SetItemEnabled(m_menuIds[DELETE], modifiable);
    menu->SetItemEnabled(m_menuIds[PROPERTIES], modifiable);
    menu->SetItemEnabled(m_menuIds[RENAME], CanEditSelected());
    menu->SetItemEnabled(m_menuIds[EXPORT], m_commands != nullptr && m_manager->CurrentFolderKnown());
    return menu;
}

bool KSANavigationWindow::RunCommand(uint16_t command)
{
    if (m_manager == nullptr || command == KWS_NO_ITEM) return false;
    if (command == m_menuIds[INSTALL]) {
        m_manager->InstallFolderCommand();
    } else if (command == m_menuIds[COPY]) {
        m_manager->CopyFolderCommand(SystemClipboard().Get());
    } else if (command == m_menuIds[PASTE]) {
        const KDKPtr<KWSClipboard> clipboard = SystemClipboard();
        m_manager->PasteCommand(clipboard.Get());
    } else if (command == m_menuIds[DELETE]) {
        m_manager->DeleteFolderCommand();
    } else if (command == m_menuIds[NEW_FOLDER]) {
        m_manager->NewFolderCommand();
    } else if (command == m_menuIds[PROPERTIES]) {
        m_manager->FolderPropertiesCommand();
    } else if (command == m_menuIds[EXPORT]) {
        if (m_commands != nullptr) m_commands->Run(KSAGalleryCommands::EXPORT, true);
    } else if (command == m_menuIds[RENAME]) {
        EditSelectedLabel();
    } else {
        return false;
    }
    return true;
}

void KSANavigationWindow::OnContextMenu(KWSWindow* window, float x, float y)
{
    if (!IsOwnWindow(window)) return;
    const KDKPtr<KWSMenuWindow> menu = BuildContextMenu();
    if (menu.IsValid()) m_window->ShowPopupMenu(menu.Get(), x, y);
}

void KSANavigationWindow::OnCommand(KWSWindow* window, uint16_t command)
{
    if (m_dropMenuResult != nullptr) {
        *m_dropMenuResult = command;
        return;
    }
    // The menu's commands name the menu as their window, the hot keys this window.
    if (window != nullptr) RunCommand(command);
}

void KSANavigationWindow::OnEvent(KOSEvent* event)
{
    const KSAGalleryManager::CallFrame frame(m_manager);
    KDKWindow<KWSTreeWindow>::OnEvent(event);
}
