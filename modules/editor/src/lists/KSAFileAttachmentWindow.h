// KSAFileAttachmentWindow: the attachment list of an open notebook, a virtual scroll window that
// shows each attached file as its type's icon with the file name. It is a KOMView of its document
// manager, the owner of its window through the KDKWindow wrapper and the callback of the list
// selection manager that selects its items.
//
// The attachments live in the document's "ATTACHMENT" metadata (a list of attachment objects);
// the view keeps one record per file name, sorted by the name's code units, and rebuilds them
// whenever that metadata changes. Its own additions and removals write the metadata and follow
// the change report.
//
// Two layouts: a grid of 40-unit cells, or (flag KSA_ATTACHMENT_LIST) one cell a row with the
// name underneath. Everything runs on the window thread; only the reference count is atomic.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "KOMEditorCounted.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKWindow.h"
#include "kgs/KGSImage.h"
#include "kom/KOMSelectionManager.h"
#include "kom/KOMView.h"
#include "kws/KWSMenuWindow.h"
#include "kws/KWSScrollWindow.h"

class KWSClipboard;

inline constexpr uint32_t KSA_ATTACHMENT_LIST = 0x10000;
// The document metadata that holds the attachments.
inline constexpr const char16_t* KSA_ATTACHMENT_KEY = u"ATTACHMENT";

// One listed file: its cell in content coordinates, the stored copy's path and the type's icon.
struct KSA_FILE_ATTACHMENT_INFO {
    KOSRECT bounds{};
    std::u16string path;
    KDKPtr<KGSImage> icon;
};

// The construction colours, in the order the view factory passes them.
struct KSA_ATTACHMENT_COLOURS {
    uint32_t background = 0xFFFFFFFF;
    uint32_t frame = 0xFF808080;
    uint32_t text = 0xFF000000;
    uint32_t selectionFill = 0x400000FF;
    uint32_t selectionLine = 0xFF0000FF;
    uint32_t inactiveFill = 0x40808080;
    uint32_t inactiveLine = 0xFF808080;
};

// Whether the opener would run the file rather than show it (defined with the page view's actions).
bool KSAIsExecutableFile(const std::u16string& path);

class KSAFileAttachmentWindow final : public KOMEditorCounted<KOMView>,
                                      public KDKWindow<KWSVirtualScrollWindow>,
                                      public KOMSelectionManagerCallback {
public:
    // Always an object (count 1), registered with the manager; a window or menu that cannot be made
    // stays null. A null parent takes the manager's host window.
    static KSAFileAttachmentWindow* Create(KOMDocumentManager* manager, KWSWindow* parent, uint32_t flags,
                                           const KSA_ATTACHMENT_COLOURS& colours);

    bool QueryInterface(const GUID* id, void** out) override { return Answer(this, id, out, IID_KOMView, IID_KOSInterface); }

    // KOMView
    bool GetWindow(KWSWindow** out) override;
    bool GetDocumentManager(KOMDocumentManager** out) override;
    uint32_t GetEditActionScope(uint32_t) override { return 0; }
    bool IsEditActionEnabled(uint32_t action) override;
    bool GetSelection(KOMObject**) override { return false; }
    void ClearSelection() override {}
    void SetActive(bool) override {}
    void OnObjectChanged(KOMObject*) override {}
    void OnObjectMetaDataChanged(KOMObject* object, const char16_t* name) override;
    void OnObjectNotify2(KOMObject*) override {}
    void OnObjectStyleChanged(KOMObject*, uint32_t) override {}
    void OnObjectNotify4(KOMObject*) override {}
    void OnObjectNotify5(KOMObject*) override {}
    void OnDrawObject(KOMObject*, KGSGraphics*, uint32_t, uint32_t, uint32_t) override {}
    void OnHitTestObject(KOMObject*, float, float, uint32_t, KOSTransform*, uint32_t, uint32_t*) override {}
    void OnObjectAdded(KOMObject*, KOMObject*) override {}
    void OnObjectRemoved(KOMObject*, KOMObject*) override {}
    void OnObjectReordered(KOMObject*, KOMObject*) override {}
    void SetCurrentLayer(KOMPageObject*, KOMLayerObject*) override {}
    void OnLayerChanged(KOMPageObject*, KOMLayerObject*) override {}
    void OnRegionsChanged() override {}
    void SetDocument(KOMDocumentObject* document) override;
    void SetCurrentPage(KOMDocumentObject*, KOMPageObject*) override {}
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
    void InsertObject(KOMObject*, uint32_t) override {}
    void SetPendingInsert(KOMObjectPen*, KGSImage*, const KOS_POINTF*) override {}

    // KDKWindow
    void OnClientSizeChanged(KWSWindow* window) override;
    void OnVisibilityChanged(KWSWindow* window) override;
    void OnRangeTrack(KWSWindow* window, int32_t position) override { TrackScrollBar(window, position); }
    void OnRangeTrackEnd(KWSWindow*, int32_t) override { Redraw(); }
    void OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;
    void OnDragEnter(KWSWindow* window, uint8_t key, float x, float y, KWSClipboard* data, uint32_t allowed,
                     uint32_t* effect) override;
    void OnDragOver(KWSWindow* window, uint8_t key, float x, float y, KWSClipboard* data, uint32_t allowed,
                    uint32_t* effect) override;
    void OnDragLeave(KWSWindow* window, uint8_t key, float x, float y, KWSClipboard* data, uint32_t allowed,
                     uint32_t* effect) override;
    void OnDrop(KWSWindow* window, uint8_t key, float x, float y, KWSClipboard* data, uint32_t allowed,
                uint32_t* effect) override;

    // KOMSelectionManagerCallback
    uint32_t GetItemCount() override { return static_cast<uint32_t>(m_items.size()); }
    KOSRECT* GetItemBounds(KOSRECT* out, uint32_t index) override;
    void OnItemActivated(uint32_t index) override;
    void OnContextMenu(float x, float y) override;
    void RequestRepaint() override { Redraw(); }
    void GetItemHighlightColors(uint32_t, uint32_t, uint32_t*, uint32_t*) override {}
    void OnSelectionTracking() override;
    void OnSelectionCommitted() override { UpdateSelectionCommandStates(); }
    uint32_t FillDragData(KWSClipboard* clipboard) override;
    void OnDragEnded(KWSClipboard*) override {}
    void OnDeleteItems() override { DeleteSelected(); }
    void MoveSelectedItems(uint32_t) override {}
    void InsertDroppedData(uint32_t, uint8_t, float, float, KWSClipboard*, KOSList*, uint32_t, uint32_t,
                           uint8_t) override {}
    void DrawDropPreview(KGSGraphics*, uint32_t, float, float, KOSList*, uint32_t) override {}
    int32_t ChooseDropEffect(KWSClipboard*, uint32_t, float, float) override { return -1; }
    uint32_t GetAcceptedContentKinds() override { return 0; }
    uint32_t GetReadFlags() override { return 0; }
    uint32_t GetPlacementFlags(uint32_t) override { return 0; }
    bool IsDropDisabled() override { return true; } // drags are the view's own
    bool GetPointTransform(KOSTransform** out) override;

    void LayoutItems();

private:
    friend struct KSAFileAttachmentTestPeer;

    KSAFileAttachmentWindow(KOMDocumentManager* manager, uint32_t flags, const KSA_ATTACHMENT_COLOURS& colours);
    ~KSAFileAttachmentWindow() override;
    void Construct(KWSWindow* parent);

    bool IsOwnWindow(KWSWindow* window);
    bool IsListLayout() const { return (m_flags & KSA_ATTACHMENT_LIST) != 0; }
    void RefreshItems();
    void DrawItems(KGSGraphics* graphics);
    // The record of the item at `index` (map order); null beyond the end.
    const KSA_FILE_ATTACHMENT_INFO* ItemAt(uint32_t index) const;
    // The document's attachment list (a copy), or null when it has none.
    KDKPtr<KOSList> GetAttachmentList();

    // Adding, removing, opening.
    void AddFiles(const std::vector<std::u16string>& paths);
    void ReadFileList(KWSClipboard* data, std::vector<std::u16string>& files);
    KDKPtr<KOSList> GetSelectedFilePaths();
    bool DeleteSelected();
    // The free name for `name` among the listed names and `taken`: name[n].ext, or name[n].
    std::u16string MakeUniqueName(const std::u16string& name, const std::vector<std::u16string>& taken) const;
    bool IsListed(const std::u16string& name) const { return m_items.count(name) != 0; }

    // Commands.
    bool Copy();
    void Paste();
    void SelectAll();
    void UpdateSelectionCommandStates();
    void UpdatePasteCommandState();

    uint32_t m_flags;
    KOMDocumentManager* m_manager; // not counted: the manager owns the view
    KDKPtr<KOMSelectionManager> m_selection;
    KWSMenuWindow* m_shownMenu = nullptr; // while a context menu is on screen
    KDKPtr<KWSMenuWindow> m_menuNoSelection;
    KDKPtr<KWSMenuWindow> m_menuSelection;
    std::map<std::u16string, KSA_FILE_ATTACHMENT_INFO> m_items; // by file name, in code-unit order
    uint32_t m_rows = 0;
    uint32_t m_columns = 0;
    KDKPtr<KOMDocumentObject> m_document;
    uint16_t m_commandIds[4] = {}; // copy, cut, paste, select all
    KSA_ATTACHMENT_COLOURS m_colours;
    std::vector<std::u16string> m_pendingDrop;
    // Test seams: run a context menu in place of the modal popup; open a file in place of the desktop.
    std::function<void(KWSMenuWindow* menu)> m_runMenu;
    std::function<void(const char16_t* path)> m_openDocument;
};
