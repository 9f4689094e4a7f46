// The common base of the refine step's two item grids (library and choice pool): square cells
// of 60 x 60 on a pitch of 65 in a virtual scroll window, each with its item's thumbnail or fitted
// name, its bucket's bubble and its inclusion mark. The base fills and lays out the cells, answers
// the selection manager's count and bounds, and reads and changes the selection; the two grids
// add their window, drawing, menus and drag and drop.
#pragma once

#include <cstdint>
#include <vector>

#include "KICRefineHost.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKString.h"
#include "kdk/KDKWindow.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSImage.h"
#include "kic/KICActivityItem.h"
#include "kic/KICActivityWizardManagerCallback.h"
#include "kom/KOMSelectionManager.h"
#include "kws/KWSRangeWindow.h"
#include "kws/KWSScrollWindow.h"

// One cell of a grid; rectangles are in the window's virtual coordinates.
struct KIC_ITEM_DISPLAY_INFO {
    KOSRECT Cell{};    // 60 x 60
    KOSRECT Picture{}; // the cell inset by 5
    KOSRECT Frame{};   // the cell inset by 7
    KOSRECT Mark{};    // 16 x 16 in the bottom-right corner
    KOSRECT Badge{};   // 16 x 16 centred under the picture
    KDKString Text;
    KDKPtr<KGSImage> Image;
    KDKPtr<KGSImage> BucketImage;
    KDKPtr<KICActivityItemDAO> Item;
};

class KICItemDisplay : public KICCountedWindow<KDKWindow<KWSVirtualScrollWindow>>, public KOMSelectionManagerCallback {
public:
    static constexpr float kCell = 60, kPitch = 65, kTop = 5;
    // Ten cells and the gaps between them: the width both grids centre.
    static constexpr float kTenCells = 645;
    // The selection colours: a translucent blue fill and an opaque blue line.
    static constexpr uint32_t kSelectionFill = 0x192668CE, kSelectionLine = 0xFF2668CE;

    KICItemDisplay(KICRefineHost* owner, KICActivityWizardManagerCallback* manager, const KDKString& nameKey);
    KICItemDisplay(const KICItemDisplay&) = delete;
    KICItemDisplay& operator=(const KICItemDisplay&) = delete;

    // x of the first cell of every row.
    int32_t GetLeftMargin() { return m_left; }

    // One cell per entry of `items` (null entries are empty cells), laid out for `width`.
    void SetItems(KOSList* items, KOMSelectionManager* selection, float width, float height);
    // Rectangles, tooltips and thumbnails of every cell; each pass redraws the thumbnail from the
    // cell's current picture.
    bool LayoutItems(float width, float height, int32_t left);
    // The part of the virtual area the window shows.
    KOSRECT GetVisibleRect(KWSWindow* window);
    // The selected cells' items in cell order (null for an empty cell); one reference for the caller.
    bool GetSelectedItems(KOSList** out, KOMSelectionManager* selection);
    // The ids of the selected cells that hold items, in cell order; `out` has room for the whole selection.
    uint32_t GetSelectedItemIds(std::vector<uint64_t>& out, KOMSelectionManager* selection);
    // Hands the selected items to the manager with the first one moved last.
    bool SetInclusionOfSelection(int32_t inclusion, int32_t mode, KOMSelectionManager* selection,
                                 KOSList** entering, KOSList** leaving);

    uint32_t GetWindowID() { return m_window != nullptr ? m_window->GetID() : 0; }
    KWSVirtualScrollWindow* GetGridWindow() const { return m_window; }
    uint32_t GetCellCount() const { return static_cast<uint32_t>(m_cells.size()); }
    const KIC_ITEM_DISPLAY_INFO& GetCell(uint32_t index) const { return m_cells[index]; }

    // The selection manager's questions (its context menu is not the window's).
    using KDKWindow<KWSVirtualScrollWindow>::OnContextMenu;
    uint32_t GetItemCount() override { return static_cast<uint32_t>(m_cells.size()); }
    KOSRECT* GetItemBounds(KOSRECT* out, uint32_t index) override;
    void OnItemActivated(uint32_t) override {}
    void OnContextMenu(float, float) override {}
    void RequestRepaint() override {}
    void GetItemHighlightColors(uint32_t, uint32_t, uint32_t*, uint32_t*) override {}
    void OnSelectionTracking() override {}
    void OnSelectionCommitted() override {}
    uint32_t FillDragData(KWSClipboard*) override { return 0; }
    void OnDragEnded(KWSClipboard*) override {}
    void OnDeleteItems() override {}
    void MoveSelectedItems(uint32_t) override {}
    void InsertDroppedData(uint32_t, uint8_t, float, float, KWSClipboard*, KOSList*, uint32_t, uint32_t,
                           uint8_t) override {}
    void DrawDropPreview(KGSGraphics*, uint32_t, float, float, KOSList*, uint32_t) override {}
    int32_t ChooseDropEffect(KWSClipboard*, uint32_t, float, float) override { return 0; }
    uint32_t GetAcceptedContentKinds() override { return 0; }
    uint32_t GetReadFlags() override { return 0; }
    uint32_t GetPlacementFlags(uint32_t) override { return 0; }
    bool IsDropDisabled() override { return false; }
    bool GetPointTransform(KOSTransform** out) override;

    void OnRangeTrack(KWSWindow* window, int32_t position) override { TrackScrollBar(window, position); }

protected:
    // The style of the grids' context menus.
    static constexpr uint32_t kMenuStyle = 0x10001000;

    ~KICItemDisplay() override = default;
    bool IsOwnWindow(KWSWindow* window) const
    {
        return window != nullptr && m_window != nullptr && window->GetID() == m_window->GetID();
    }
    // The cell's picture or fitted text, as the owner's mode asks.
    void DrawCellContent(KGSGraphics* graphics, const KIC_ITEM_DISPLAY_INFO& cell);
    // The owner's mark for the cell's inclusion, in its mark area.
    void DrawMark(KGSGraphics* graphics, const KIC_ITEM_DISPLAY_INFO& cell);
    // Makes the grid's scroll window; false, and no window, when the window system cannot.
    bool CreateGridWindow(const char16_t* name, float x, float y, float width, float height, KWSWindow* parent,
                          float virtualWidth, float virtualHeight);
    // The inclusion a context-menu command of MENU_IMAGE_CONTEXT stands for: include, exclude or
    // clear; 0 for any other command.
    int32_t InclusionOfCommand(uint16_t command) const;
    // Ends a derived constructor once the grid's window is made: centres the ten cells, makes the
    // selection manager, reads the context menu's include, exclude and clear ids, attaches the
    // listener and shows the window.
    void FinishGridWindow();
    // Detaches the listener and closes the window.
    void CloseGridWindow();

    KDKPtr<KOMSelectionManager> m_selection;
    uint16_t m_includeId = 0, m_excludeId = 0, m_clearId = 0;
    // The grid's left margin: the ten cells centred in the client area.
    int32_t m_left = 0;

    KICRefineHost* m_owner;
    KDKPtr<KICActivityWizardManagerCallback> m_manager;
    KDKString m_nameKey;
    KDKString m_font;
    std::vector<KIC_ITEM_DISPLAY_INFO> m_cells;
};

// The item's name under `key`; empty when it has none.
KDKString KICItemName(KICActivityItemDAO* item, const KDKString& key);
// The bucket's name under `key`; empty when it has none (the distractors).
KDKString KICBucketName(KICActivityBucketDAO* bucket, const KDKString& key);
// A new `size` x `size` image with the module image `name` stretched over it; blank when the
// module has no such image.
KDKPtr<KGSImage> KICScaledModuleImage(const char16_t* name, uint32_t size);
