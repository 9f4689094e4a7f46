// KSAContentWindow: the gallery's item grid, a scrolling pane of 50 x 50 previews with their
// names, sorted into one collapsible group per item kind under a caption bar with the folder's
// name. Double-clicking an item sends it to the notebook (or opens a folder or a lesson); while
// the manager works the pane shows a processing animation with a status text instead.
//
// KSAContentGroup: the items of one kind and whether the group is open, per folder where a folder
// has its own entry, else by one default for every folder.
//
// Main thread only; counted.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KSAGalleryItem.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKWindow.h"
#include "kom/KOMEditorServices.h"
#include "kom/KOMSelectionManager.h"
#include "kos/KOSGeometry.h"
#include "kws/KWSMenuWindow.h"
#include "kws/KWSScrollWindow.h"

class KGSImage;
class KSAGalleryManager;
class KSAGalleryWindow;
class KOMEditorTools;
class KWSMenuWindow;

class KSAContentGroup {
public:
    KSAContentGroup(const char16_t* titleName, const char16_t* imageName);
    bool IsExpanded() const;
    // The new default; the current folder's own entry goes.
    void SetExpanded(bool expanded);
    void SetExpandedFor(const std::u16string& folder, bool expanded);
    void SetCurrentFolder(std::u16string_view folder) { m_currentFolder = folder; }

    std::vector<KDKPtr<KSAGalleryItem>> items;
    KOSRECT headerRect{};
    std::u16string title;
    KDKPtr<KGSImage> image;

private:
    bool m_defaultExpanded = true;
    std::u16string m_currentFolder;
    std::map<std::u16string, bool> m_expandedByFolder;
};

// The frame count of the processing strip from its resource text: a number below 1 (or none)
// counts as 1.
uint32_t KSAProcessingFrameCount(const char16_t* text);

// What sending an item to the notebook does: a command of the editor tools with the content
// path, or the notebook program started with a command line.
struct KSA_ITEM_ACTION {
    uint32_t editorCommand = 0; // 0xF000 insert, 0xF001 first object, 0xF002 background; 0 none
    std::u16string notebookArguments;
    std::u16string folder; // a folder item: the folder to open
};
KSA_ITEM_ACTION KSAItemAction(KSAGalleryItem* item);

class KSAContentWindow final : public KDKWindow<KWSVirtualScrollWindow>, public KOMSelectionManagerCallback {
public:
    static constexpr uint32_t GROUP_COUNT = 7;
    // Cells: 10 pixels from the left, 15 apart; a cell is max(label width, 50) wide.
    static constexpr float CELL_LEFT = 10, CELL_GAP = 15, PREVIEW = 50;

    KSAContentWindow(KWSWindow* parent, KSAGalleryManager* manager, KSAGalleryWindow* galleryWindow,
                     KOMEditorTools* tools);
    KSAContentWindow(const KSAContentWindow&) = delete;
    KSAContentWindow& operator=(const KSAContentWindow&) = delete;

    uint32_t AddRef() { return ++m_refCount; }
    uint32_t Release();

    void ShowItems(const std::vector<KDKPtr<KSAGalleryItem>>& items);
    void SetGroupFolder(std::u16string_view path);
    std::vector<KDKPtr<KSAGalleryItem>> SelectedItems(int32_t* focus);
    // Selects the shown ones of `items` (only those) and scrolls to the first.
    void SelectItems(const std::vector<KDKPtr<KSAGalleryItem>>& items);
    // Selects every shown item that is not a folder.
    void SelectAll();
    // The selection on the desktop's `clipboard`, as a drag offers it; the allowed effects.
    uint32_t CopySelection(KWSClipboard* clipboard);
    void SetStatusText(std::u16string_view text);
    const std::u16string& StatusText() const { return m_statusText; }
    void Relayout();
    void AdvanceProcessingFrame();
    uint32_t CurrentFrame() const { return m_currentFrame; }
    uint32_t FrameCount() const { return m_frameCount; }
    void SetFrameCount(uint32_t count) { m_frameCount = count < 1 ? 1 : count; }
    void SetOutsideDrag(bool on) { m_outsideDrag = on; }
    bool OutsideDrag() const { return m_outsideDrag; }
    // Sends the laid-out item at `index` where its kind goes; the notebook launch is `launch`.
    void Activate(uint32_t index);
    void SetLauncher(bool (*launch)(const char16_t* applicationId, const char16_t* arguments)) { m_launch = launch; }

    // The label measures and the layout's results.
    void SetLabelSize(float width, float height);
    float CellWidth() const { return std::max(m_labelWidth, PREVIEW); }
    float CellHeight() const { return m_labelHeight + 55; }
    float CaptionHeight() const { return m_captionHeight; }
    KSAContentGroup& Group(uint32_t kind) { return m_groups[kind]; }
    const std::vector<KDKPtr<KSAGalleryItem>>& LaidOutItems() const { return m_items; }
    const std::vector<KOSRECT>& ItemRects() const { return m_itemRects; }
    KWSVirtualScrollWindow* Window() const { return m_window; }

    // Window handlers.
    // Each event runs in a frame of the manager's calls: a stop that comes while it runs (in a
    // modal window it opened) waits for it.
    void OnEvent(KOSEvent* event) override;
    void OnClientSizeChanged(KWSWindow* window) override;
    void OnMouseMove(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnMouseDown(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnMouseUp(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnRangeTrack(KWSWindow* window, int32_t position) override;
    void OnRangeTrackEnd(KWSWindow* window, int32_t position) override;
    void OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;

    // The context menu for the current folder and selection, with the open-folder entries added
    // at its top; ReleaseContextMenu takes them out and frees their ids.
    enum MenuCommand : uint32_t {
        MENU_INSTALL, MENU_INSERT_FILE, MENU_COPY, MENU_SAVE, MENU_PRINT, MENU_PASTE, MENU_DELETE, MENU_SELECT_ALL,
        MENU_PROPERTIES, MENU_EXPORT, MENU_EDIT, MENU_COMMAND_COUNT
    };
    KDKPtr<KWSMenuWindow> BuildContextMenu();
    void ReleaseContextMenu(KWSMenuWindow* menu);
    uint16_t MenuCommandId(MenuCommand command) const { return m_commandIds[command]; }
    uint16_t OpenFolderCommand() const { return m_openFolderCommand; }
    // The sub-menu entries of the open-folder entry and the folder each opens.
    const std::map<uint16_t, std::u16string>& OpenFolderPaths() const { return m_openFolderPaths; }
    // Runs a command of the context menus; false for one that is not theirs.
    bool RunCommand(uint16_t command);
    // The drop menu for `data`, as ChooseDropEffect shows it.
    KDKPtr<KWSMenuWindow> BuildDropMenu(KWSClipboard* data);
    bool DropAsBackground() const { return m_dropAsBackground; }
    // Each object becomes a page of its picture (as a background placed at the corner), filed in
    // the current folder as a background item.
    std::vector<KDKPtr<KSAGalleryItem>> AddAsBackgrounds(KOSList* objects);

    // The selection manager's callback.
    uint32_t GetItemCount() override { return static_cast<uint32_t>(m_items.size()); }
    KOSRECT* GetItemBounds(KOSRECT* out, uint32_t index) override;
    void OnItemActivated(uint32_t index) override { Activate(index); }
    void OnContextMenu(float x, float y) override;
    using KDKWindow<KWSVirtualScrollWindow>::OnContextMenu; // the window's own, from its events
    void RequestRepaint() override;
    void GetItemHighlightColors(uint32_t, uint32_t, uint32_t*, uint32_t*) override {}
    void OnSelectionTracking() override {}
    void OnSelectionCommitted() override;
    uint32_t FillDragData(KWSClipboard* clipboard) override;
    void OnDragEnded(KWSClipboard*) override;
    void OnRenderFormat(KWSWindow* window, KWSClipboard* clipboard, uint32_t format) override;
    // After a move out of the grid: the dragged items leave their source folder when a gallery
    // folder took them.
    void OnDeleteItems() override;
    void MoveSelectedItems(uint32_t) override {}
    // Dropped objects become items of the current folder.
    void InsertDroppedData(uint32_t target, uint8_t onto, float x, float y, KWSClipboard* data, KOSList* objects,
                           uint32_t contentKind, uint32_t reserved, uint8_t fromFiles) override;
    void DrawDropPreview(KGSGraphics*, uint32_t, float, float, KOSList*, uint32_t) override {}
    // A right-button drop: the drop menu (add, or add as a background when the data holds objects).
    int32_t ChooseDropEffect(KWSClipboard* data, uint32_t allowedEffects, float x, float y) override;
    uint32_t GetAcceptedContentKinds() override { return 15; }
    uint32_t GetReadFlags() override { return 256; }
    uint32_t GetPlacementFlags(uint32_t) override { return 1; }
    bool IsDropDisabled() override { return m_outsideDrag; }
    bool GetPointTransform(KOSTransform**) override { return false; }

private:
    ~KSAContentWindow() override;
    bool IsOwnWindow(KWSWindow* window) const
    {
        return window != nullptr && m_window != nullptr && window->GetID() == m_window->GetID();
    }
    KOSRECT VisibleRect() const;
    void PaintGroup(KGSGraphics* graphics, const KSAContentGroup& group);
    void PaintItem(KGSGraphics* graphics, KSAGalleryItem* item, const KOSRECT& cell);
    void MeasureLabels();
    // The names of the cells in view as tooltips, when the view moved since they were made.
    void UpdateToolTips();

    uint32_t m_refCount = 1;
    KSAGalleryManager* m_manager;      // borrowed
    KSAGalleryWindow* m_galleryWindow; // borrowed
    KOMEditorTools* m_tools;           // borrowed
    float m_captionHeight = 16, m_headerHeight = 20, m_labelWidth = 66, m_labelHeight = 26;
    std::array<KSAContentGroup, GROUP_COUNT> m_groups;
    std::vector<KOSRECT> m_itemRects;
    std::vector<KDKPtr<KSAGalleryItem>> m_items;
    KDKPtr<KOMSelectionManager> m_selection;
    KDKPtr<KOMClipboardManager> m_clipboardManager;
    float m_mouseDownX = 0, m_mouseDownY = 0;
    KDKPtr<KGSImage> m_openImage, m_closedImage, m_groupBackground, m_flashIcon, m_videoIcon, m_audioIcon,
        m_audioPreview, m_processingImage;
    std::vector<uint32_t> m_headerColours; // the first column of the group background
    std::u16string m_statusText;
    uint32_t m_frameCount = 1;
    uint32_t m_currentFrame = 0;
    bool m_outsideDrag = false;
    bool m_dropAsBackground = false;
    KOSRECT m_toolTipsFor{0, 0, -1, -1}; // the view the tooltips were made for
    uint16_t* m_dropMenuResult = nullptr;
    uint16_t m_commandIds[MENU_COMMAND_COUNT]{};
    uint16_t m_openFolderCommand = 0xFFFF, m_separatorCommand = 0xFFFF;
    uint16_t m_dropInsertCommand = 0xFFFF, m_dropBackgroundCommand = 0xFFFF;
    std::u16string m_openFolder; // the one folder the open-folder entry opens
    std::map<uint16_t, std::u16string> m_openFolderPaths;
    bool (*m_launch)(const char16_t*, const char16_t*) = nullptr;
};
