// KSAMultiPageWindow: the page list of an open notebook, a virtual scroll window that shows every
// page as a square thumbnail with its number underneath. It is a KOMView of its document manager
// (which holds a plain pointer from AddView to RemoveView), the owner of its window through the
// KDKWindow wrapper, and the callback of the list selection manager that selects its items.
//
// Two modes: the grid (thumbnails of 100 units in rows and columns, a page sorter) and, with flag
// KSA_PAGE_LIST_FIT, one column whose thumbnails fill the width and whose selection follows the
// current page.
//
// Everything runs on the window thread; only the reference count is atomic.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "KOMEditorCounted.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKWindow.h"
#include "kom/KOMContainers.h"
#include "kom/KOMSelectionManager.h"
#include "kom/KOMView.h"
#include "kws/KWSMenuWindow.h"
#include "kws/KWSRangeWindow.h"
#include "kws/KWSScrollWindow.h"

// Construction flags.
inline constexpr uint32_t KSA_PAGE_LIST_ROWS_FROM_HEIGHT = 0x2;
inline constexpr uint32_t KSA_PAGE_LIST_FIT = 0x10000;

// The geometry of one item: its thumbnail square in virtual window coordinates and its page.
struct KSA_PAGE_INFO {
    float left;
    float top;
    float right;
    float bottom;
    uint32_t pageId;
};

// The construction colours, in the order the view factory passes them.
struct KSA_PAGE_LIST_COLOURS {
    uint32_t background = 0xFFFFFFFF;
    uint32_t frame = 0xFF808080;
    uint32_t number = 0xFF000000;
    uint32_t selectionFill = 0x400000FF;
    uint32_t selectionLine = 0xFF0000FF;
    uint32_t inactiveFill = 0x40808080;
    uint32_t inactiveLine = 0xFF808080;
};

class KSAMultiPageWindow final : public KOMEditorCounted<KOMView>,
                                 public KDKWindow<KWSVirtualScrollWindow>,
                                 public KOMSelectionManagerCallback {
public:
    // Always an object (count 1), registered with the manager; a window or menu that cannot be made
    // stays null. A null parent takes the manager's host window.
    static KSAMultiPageWindow* Create(KOMDocumentManager* manager, KWSWindow* parent, uint32_t flags,
                                      const KSA_PAGE_LIST_COLOURS& colours);

    bool QueryInterface(const GUID* id, void** out) override { return Answer(this, id, out, IID_KOMView, IID_KOSInterface); }

    // KOMView
    bool GetWindow(KWSWindow** out) override;
    bool GetDocumentManager(KOMDocumentManager** out) override;
    uint32_t GetEditActionScope(uint32_t action) override;
    bool IsEditActionEnabled(uint32_t action) override;
    bool GetSelection(KOMObject** out) override;
    void ClearSelection() override {}
    void SetActive(bool active) override;
    void OnObjectChanged(KOMObject* object) override;
    void OnObjectMetaDataChanged(KOMObject* object, const char16_t* name) override;
    void OnObjectNotify2(KOMObject* object) override { RefreshIfVisible(object); }
    void OnObjectStyleChanged(KOMObject* object, uint32_t) override { RefreshIfVisible(object); }
    void OnObjectNotify4(KOMObject* object) override { RefreshIfVisible(object); }
    void OnObjectNotify5(KOMObject* object) override { RefreshIfVisible(object); }
    void OnDrawObject(KOMObject*, KGSGraphics*, uint32_t, uint32_t, uint32_t) override {}
    void OnHitTestObject(KOMObject*, float, float, uint32_t, KOSTransform*, uint32_t, uint32_t*) override {}
    void OnObjectAdded(KOMObject* container, KOMObject* object) override;
    void OnObjectRemoved(KOMObject* container, KOMObject* object) override;
    void OnObjectReordered(KOMObject*, KOMObject*) override {}
    void SetCurrentLayer(KOMPageObject*, KOMLayerObject*) override {}
    void OnLayerChanged(KOMPageObject* page, KOMLayerObject* layer) override;
    void OnRegionsChanged() override {}
    void SetDocument(KOMDocumentObject* document) override;
    void SetCurrentPage(KOMDocumentObject* document, KOMPageObject* page) override;
    void OnUndoStateChanged(KOMDocumentObject*) override {}
    void OnToolChanged() override {}
    void OnToolOptionsChanged() override {}
    void OnToolPropertiesChanged(KOMObject*, uint32_t) override {}
    void OnSelectionChanged(KOMSelectionObject*) override {}
    void OnSelectionNotify1(KOMSelectionObject*) override {}
    void OnSelectionNotify2(KOMSelectionObject*, KOMObject*) override {}
    void RefreshMultimediaObject(KOMObject*) override {}
    bool GetCommandState(KOM_COMMAND_STATE* state) override;
    bool ExecuteCommand(uint32_t command, const char16_t* parameter) override;
    void InvalidatePenArea(KOMObjectPen*) override {}
    void FlushRedraw() override { Redraw(); }
    void Redraw() override;
    void FitToWindow() override {}
    void SaveViewState() override {}
    void RestoreViewState() override {}
    void SetFullScreen(uint32_t) override {}
    void InsertObject(KOMObject* object, uint32_t flags) override;
    void SetPendingInsert(KOMObjectPen*, KGSImage*, const KOS_POINTF*) override {}

    // KDKWindow
    void OnClientSizeChanged(KWSWindow* window) override;
    void OnVisibilityChanged(KWSWindow* window) override;
    void OnRangeTrack(KWSWindow* window, int32_t position) override { TrackScrollBar(window, position); }
    void OnRangeTrackEnd(KWSWindow* window, int32_t) override;
    void OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;

    // KOMSelectionManagerCallback
    uint32_t GetItemCount() override { return static_cast<uint32_t>(m_items.size()); }
    KOSRECT* GetItemBounds(KOSRECT* out, uint32_t index) override;
    void OnItemActivated(uint32_t index) override;
    void OnContextMenu(float x, float y) override;
    void RequestRepaint() override;
    void GetItemHighlightColors(uint32_t, uint32_t, uint32_t*, uint32_t*) override {}
    void OnSelectionTracking() override;
    void OnSelectionCommitted() override;
    uint32_t FillDragData(KWSClipboard* clipboard) override;
    void OnDragEnded(KWSClipboard* clipboard) override;
    void OnDeleteItems() override;
    void MoveSelectedItems(uint32_t target) override;
    void InsertDroppedData(uint32_t target, uint8_t onto, float x, float y, KWSClipboard* data, KOSList* objects,
                           uint32_t contentKind, uint32_t reserved, uint8_t fromFiles) override;
    void DrawDropPreview(KGSGraphics* graphics, uint32_t index, float x, float y, KOSList* objects,
                         uint32_t contentKind) override;
    int32_t ChooseDropEffect(KWSClipboard*, uint32_t, float, float) override { return -1; }
    uint32_t GetAcceptedContentKinds() override;
    uint32_t GetReadFlags() override { return 0x100; }
    uint32_t GetPlacementFlags(uint32_t contentKind) override;
    bool GetPointTransform(KOSTransform** out) override;

    // The selected items' pages, in ascending index order; a new list.
    KDKPtr<KOSList> GetSelectedPages();
    void Layout();
    void ScrollToRect(float left, float top, float right, float bottom);
    void ScrollToSelectedItems();

private:
    friend struct KSAMultiPageTestPeer;

    KSAMultiPageWindow(KOMDocumentManager* manager, uint32_t flags, const KSA_PAGE_LIST_COLOURS& colours);
    ~KSAMultiPageWindow() override;
    void Construct(KWSWindow* parent);

    bool IsOwnWindow(KWSWindow* window);
    bool IsFitMode() const { return (m_flags & KSA_PAGE_LIST_FIT) != 0; }
    void UpdateThumbnailSize();
    void DrawPages(KGSGraphics* graphics, KOSRECT update);
    void DrawPageThumbnail(KGSGraphics* graphics, KOMPageObject* page, const KSA_PAGE_INFO& item);
    void RefreshIfVisible(KOMObject* object);
    void RefreshPageOf(KOMObject* object);
    void SelectCurrentPage();
    void UpdateEditCommandStates();
    void UpdatePasteCommandState();

    // Commands.
    void CopySelectedPages();
    void DeletePages(KOSList* pages);
    void SelectAllPages();
    void DuplicateSelectedPage();
    void PasteIntoList();
    // Selects the current page without telling anybody.
    void SelectCurrentPageQuietly();

    // Drops and inserts.
    // The fit of item `index`'s page into its square; null when there is none.
    KDKPtr<KOSTransform> GetItemTransform(uint32_t index);
    // What moves `objects` so that their centre lands on the list point (x, y) of item `index`.
    KOS_POINTF GetDropOffset(KOSList* objects, uint32_t index, float x, float y);
    void InsertObjectOnSelectedPages(KOMObject* object);
    // Null removes the backgrounds.
    void ApplyBackgroundToSelectedPages(KOMObject* object);

    uint32_t m_flags;
    KOMDocumentManager* m_manager; // not counted: the manager owns the view
    KDKPtr<KOMSelectionManager> m_selection;
    KWSMenuWindow* m_shownMenu = nullptr; // while a context menu is on screen
    KDKPtr<KWSMenuWindow> m_menuNoSelection;
    KDKPtr<KWSMenuWindow> m_menuSelection;
    std::vector<KSA_PAGE_INFO> m_items;
    uint32_t m_rows = 0;
    uint32_t m_columns = 0;
    KDKPtr<KOMDocumentObject> m_document;
    uint16_t m_commandIds[6] = {};
    KSA_PAGE_LIST_COLOURS m_colours;
    int32_t m_thumbnailSize = -1;
    bool m_committing = false;
    // Test seam: runs a context menu in place of the modal popup.
    std::function<void(KWSMenuWindow* menu)> m_runMenu;
};
