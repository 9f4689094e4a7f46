// KSANavigationWindow: the gallery's folder tree, one node per gallery folder under the four root
// folders. Selecting a node opens its folder in the item grid and editing a node's label renames
// the folder; the manager adds and removes the nodes as folders come and go.
//
// Node ids are command ids of the window system, freed when their node goes; KWS_NO_ITEM (0xFFFF)
// means no node. Main thread only; counted.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "KSAGalleryWindow.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKWindow.h"
#include "kws/KWSListWindow.h"
#include "kws/KWSTreeWindow.h"

class KGSImage;
class KSAGalleryManager;
class KWSMenuWindow;

// The effect of a drag over the tree: move only for the gallery's own data, copy when Control is
// down and copy is offered, else move before copy; none when the data cannot be pasted.
uint32_t KSATreeDropEffect(bool ownData, uint32_t offered, bool control, bool canPaste);

class KSANavigationWindow final : public KDKWindow<KWSTreeWindow> {
public:
    KSANavigationWindow(KWSWindow* parent, KSAGalleryManager* manager);
    KSANavigationWindow(const KSANavigationWindow&) = delete;
    KSANavigationWindow& operator=(const KSANavigationWindow&) = delete;

    uint32_t AddRef() { return ++m_refCount; }
    uint32_t Release();

    // The node of `path`, made with its missing parents first (image kind 0 location, 1 gallery
    // folder, other none); sorted places it before the first sibling greater in lower case, else
    // at the end. KWS_NO_ITEM for a path without '\'.
    uint16_t AddFolderNode(std::u16string_view path, uint32_t imageKind, bool sorted);
    // Removes the path's node with every node below it.
    void RemoveFolderNode(std::u16string_view path);
    void SelectFolderNode(std::u16string_view path);
    std::u16string GetSelectedPath();
    void EditSelectedLabel();
    bool CanEditSelected();
    uint16_t NodeOf(std::u16string_view path) const;
    // The labels of a node's children in order (KWS_TREE_ROOT: the top nodes).
    std::vector<std::u16string> ChildLabels(uint16_t node);

    KWSTreeWindow* Window() const { return m_window; }

    // Drops `data` on the selected folder with `effect`; answers the effect the manager applied
    // (0 when the drop was refused or failed).
    uint32_t DropData(KWSClipboard* data, uint32_t effect);
    // The end of a drag of `path` out of the tree: only a finished move deletes the folder.
    void FinishFolderDrag(const std::u16string& path, uint32_t result);

    // The folder menu for the current folder: install only when it can be installed, the other
    // entries enabled by what the folder allows. Null without the menu.
    KDKPtr<KWSMenuWindow> BuildContextMenu();
    // The menu of a right-button drop: copy, and move only for the gallery's own data.
    KDKPtr<KWSMenuWindow> BuildDropMenu(bool ownData);
    // A command of the folder menu; false when it is none of them.
    bool RunCommand(uint16_t command);
    // What runs the menu's export (the gallery window's commands, which ask for the file).
    void SetCommands(KSAGalleryCommands* commands) { m_commands = commands; }

    // Each event runs in a frame of the manager's calls: a stop that comes while it runs (in a
    // modal window it opened) waits for it.
    void OnEvent(KOSEvent* event) override;
    void OnContextMenu(KWSWindow* window, float x, float y) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;
    void OnSelectionChanged(KWSWindow* window) override;
    void OnItemLabelEdited(KWSWindow* window, const char16_t* text) override;
    void OnItemDragBegin(KWSWindow* window) override;
    void OnDragEnter(KWSWindow*, uint8_t, float, float, KWSClipboard*, uint32_t, uint32_t*) override;
    void OnDragOver(KWSWindow*, uint8_t, float, float, KWSClipboard*, uint32_t, uint32_t*) override;
    void OnDragLeave(KWSWindow*, uint8_t, float, float, KWSClipboard*, uint32_t, uint32_t*) override;
    void OnDrop(KWSWindow*, uint8_t, float, float, KWSClipboard*, uint32_t, uint32_t*) override;

private:
    ~KSANavigationWindow() override;
    bool IsOwnWindow(KWSWindow* window) const
    {
        return window != nullptr && m_window != nullptr && window->GetID() == m_window->GetID();
    }
    uint32_t Effect(KWSClipboard* data, uint32_t offered);
    bool IsOwnData(KWSClipboard* data) const;
    uint16_t AllocateNode();
    void FreeNode(uint16_t node);

    uint32_t m_refCount = 1;
    KSAGalleryManager* m_manager; // borrowed
    std::map<uint16_t, std::u16string> m_pathOfNode;
    std::map<std::u16string, uint16_t, std::less<>> m_nodeOfPath;
    KDKPtr<KGSImage> m_galleryImage, m_locationImage;
    bool m_selecting = false;
    enum MenuItem { INSTALL, NEW_FOLDER, COPY, PASTE, DELETE, RENAME, PROPERTIES, EXPORT, MENU_ITEM_COUNT };
    uint16_t m_menuIds[MENU_ITEM_COUNT]{};
    KSAGalleryCommands* m_commands = nullptr; // borrowed
    uint16_t m_dragCopyId = KWS_NO_ITEM, m_dragMoveId = KWS_NO_ITEM;
    uint8_t m_dragKey = 0;
    // While the drop menu is shown: where its chosen command goes.
    uint16_t* m_dropMenuResult = nullptr;
};
