// KSASinglePageWindow: the window that shows one page of a notebook at a chosen zoom and edits it
// with the current editor tool. It is a KOMView of its document manager: the manager holds a plain
// pointer to it from AddView to RemoveView and calls it on the window thread for every document,
// page, object, selection and tool change; the host holds the counted reference.
//
// The window is two windows: an outer scroll window (what GetWindow gives) and the inner page
// window, as large as the zoomed page with its margins, whose events drive the editing. The page
// is painted from an off-screen image that the document manager keeps per view; only its dirty
// area is rebuilt, and overlays (the selection's handles, the pen being drawn, the rubber band)
// are drawn over the copy.
//
// Coordinates: page units (objects, redraw requests), page-window pixels (page x zoom + centring
// offset, the view transform) and visible pixels (page-window pixels minus the scroll position).
//
// Everything runs on the window thread; only the reference count is atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KSATextObjectEditorNotify.h"
#include "kdk/KDKEventManager.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKWindow.h"
#include "kom/KOMContainers.h"
#include "kom/KOMDocumentManager.h"
#include "kom/KOMObjectPen.h"
#include "kom/KOMView.h"
#include "kms/KMSMultimedia.h"
#include "kos/KOSCollections.h"
#include "kos/KOSEvent.h"
#include "kos/KOSGeometry.h"
#include "kws/KWSMenuWindow.h"
#include "kws/KWSRangeWindow.h"
#include "kws/KWSWindow.h"

class KGSGraphics;
class KGSBitmapImage;
class KGSImage;
class KGSOffScreenGraphics;
class KSARegionManager;
class KSATextObjectEditorWindow;
class KOMTextObject;

// The construction arguments of a single-page view, in the order the view factory passes them.
struct KSA_SINGLE_PAGE_ARGS {
    uint32_t flags = 0;
    uint32_t deskColor = 0xFFF6F8FC;
    uint32_t borderColor = 0xFFA7BAE4;
    uint32_t shadowColor = 0xFFA7BAE4;
    uint32_t selectionColorA = 0xFF000000;
    uint32_t selectionColorB = 0x00000000;
    float handleSize = 16.0f;
    uint32_t selectionColorC = 0xFFFFFFFF;
    uint32_t selectionColorD = 0xFF00FF00;
    uint32_t bandFillColor = 0x280000FF;
    uint32_t bandLineColor = 0xFF0000FF;
    uint32_t zoomFillColor = 0x285C5C5C;
    uint32_t zoomLineColor = 0xFF5C5C5C;
};

// View flags.
inline constexpr uint32_t KSA_VIEW_FULL_SCREEN_FRAME = 0x1;
inline constexpr uint32_t KSA_VIEW_TRASH_CAN = 0x2;
inline constexpr uint32_t KSA_VIEW_BORDER = 0x4;
inline constexpr uint32_t KSA_VIEW_SHADOW = 0x8;
inline constexpr uint32_t KSA_VIEW_SIMPLE_MENU = 0x10;

// Where the activity menu's items stand among the view's named menu items.
inline constexpr size_t KSA_SOLVE_ACTIVITY_ITEM = 17;
inline constexpr size_t KSA_CHECK_ACTIVITY_ITEM = 18;
inline constexpr size_t KSA_RESET_ACTIVITY_ITEM = 19;
inline constexpr size_t KSA_DRAG_COPY_ITEM = 35;
inline constexpr size_t KSA_DRAG_MOVE_ITEM = 36;

// The tool id under which the view stamps a pending insert.
inline constexpr uint32_t KSA_TOOL_PENDING_INSERT = 0x50000000;

// Selection gestures.
enum KSA_GESTURE : uint32_t {
    KSA_GESTURE_NONE = 0,
    KSA_GESTURE_MOVE = 1,
    KSA_GESTURE_RUBBER_BAND = 2,
    KSA_GESTURE_ROTATE = 4,
    KSA_GESTURE_RESIZE = 5,
    KSA_GESTURE_CLIP = 6,
    KSA_GESTURE_ACTION = 7,
    KSA_GESTURE_CLIP_CONTROL = 8,
};

// The zoom factors the view steps through.
inline constexpr float KSA_ZOOM_STEPS[14] = {0.25f, 0.33f, 0.5f, 0.66f, 1.0f, 2.0f,  3.0f,
                                            4.0f,  5.0f,  6.0f, 7.0f,  8.0f, 12.0f, 16.0f};

class KSASinglePageWindow final : public KOMView,
                                  public KOMLiveBackgroundView,
                                  public KDKWindow<KWSWindow>,
                                  public KSATextObjectEditorNotify {
public:
    // Always returns an object (count 1); windows, menus and images that cannot be made stay null.
    static KSASinglePageWindow* Create(KOMDocumentManager* manager, KWSWindow* parent, const KSA_SINGLE_PAGE_ARGS& args);

    // KOSInterface
    uint32_t AddRef() override;
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    // KOMView
    bool GetWindow(KWSWindow** out) override;
    bool GetDocumentManager(KOMDocumentManager** out) override;
    uint32_t GetEditActionScope(uint32_t action) override;
    bool IsEditActionEnabled(uint32_t action) override;
    bool GetSelection(KOMObject** out) override;
    void ClearSelection() override;
    void SetActive(bool active) override;
    void OnObjectChanged(KOMObject* object) override;
    void OnObjectMetaDataChanged(KOMObject* object, const char16_t* name) override { ForwardClipPropertyChange(object, name); }
    void OnObjectNotify2(KOMObject*) override {}
    void OnObjectStyleChanged(KOMObject* object, uint32_t properties) override;
    void OnObjectNotify4(KOMObject*) override {}
    void OnObjectNotify5(KOMObject*) override {}
    void OnDrawObject(KOMObject* object, KGSGraphics* graphics, uint32_t drawFlags, uint32_t stage,
                      uint32_t reserved) override;
    void OnHitTestObject(KOMObject* object, float x, float y, uint32_t hitMode, KOSTransform* transform, uint32_t stage,
                         uint32_t* hitCode) override;
    void OnObjectAdded(KOMObject* container, KOMObject* object) override;
    void OnObjectRemoved(KOMObject* container, KOMObject* object) override;
    void OnObjectReordered(KOMObject* container, KOMObject* object) override;
    void SetCurrentLayer(KOMPageObject* page, KOMLayerObject* layer) override;
    void OnLayerChanged(KOMPageObject* page, KOMLayerObject* layer) override;
    void OnRegionsChanged() override;
    void SetDocument(KOMDocumentObject* document) override;
    void SetCurrentPage(KOMDocumentObject* document, KOMPageObject* page) override;
    void OnUndoStateChanged(KOMDocumentObject*) override {}
    void OnToolChanged() override;
    void OnToolOptionsChanged() override;
    void OnToolPropertiesChanged(KOMObject* object, uint32_t properties) override;
    void OnSelectionChanged(KOMSelectionObject* selection) override;
    void OnSelectionNotify1(KOMSelectionObject*) override {}
    void OnSelectionNotify2(KOMSelectionObject*, KOMObject*) override {}
    void RefreshMultimediaObject(KOMObject* object) override { OpenClipPlayer(object); }
    bool GetCommandState(KOM_COMMAND_STATE* state) override;
    bool ExecuteCommand(uint32_t command, const char16_t* parameter) override;
    void InvalidatePenArea(KOMObjectPen* pen) override { InvalidatePenUpdateArea(pen); }
    void FlushRedraw() override { FlushRedraw(false); }
    void Redraw() override { RedrawAll(); }
    void FitToWindow() override;
    void SaveViewState() override;
    void RestoreViewState() override;
    void SetFullScreen(uint32_t on) override;
    void InsertObject(KOMObject* object, uint32_t flags) override;
    void SetPendingInsert(KOMObjectPen* pen, KGSImage* cursor, const KOS_POINTF* hotSpot) override;

    // KOMLiveBackgroundView
    void SetLiveBackground(KOMLiveBackground* background) override;
    void RedrawLiveBackground() override;

    // Window events (KDKWindow).
    void OnFocusChanged(KWSWindow* window) override;
    void OnClientSizeChanged(KWSWindow* window) override;
    void OnVisibilityChanged(KWSWindow* window) override;
    void OnMouseMove(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnMouseDown(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnMouseUp(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnMouseDoubleClick(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnRangeTrack(KWSWindow* window, int32_t position) override;
    void OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;

    // Drawing, zoom and scrolling.
    // Lays the page out for a scroll-window client area of w x h.
    void LayoutTo(float w, float h);
    // The layout for the scroll window's current client size.
    void Relayout();
    void InvalidateArea(float left, float top, float right, float bottom);
    void InvalidatePageRect(const KOSRECT& rect);
    void FlushRedraw(bool immediate);
    void RedrawPending(uint32_t flags);
    void RedrawAll();
    void MarkCacheDirty(bool dirty, const KOSRECT* rect);
    void InvalidatePenUpdateArea(KOMObjectPen* pen);
    // Flags: 0x2 starts from the view transform, 0x1 takes the scroll position off.
    bool GetViewTransform(uint32_t flags, KOSTransform** out);
    KOS_POINTF GetScrollPosition();
    void CenterOn(KOS_POINTF point);
    bool ToggleFitToWindow();
    void PageToWindowRect(KOSRECT* out, uint32_t flags, const KOSRECT* rect);
    void ClipToArea(KGSGraphics* graphics, uint32_t flags, const KOSRECT* area);
    void ZoomIn();
    void ZoomOut();
    float LargestZoom() const;
    bool AtLargestZoom() const;

    // Selection bookkeeping.
    void BeginSelectionUpdate() { ++m_selectionUpdateDepth; }
    void EndSelectionUpdate(bool changed);
    bool IsSelectable(KOMObject* object);
    bool IsAnimationPlaying(KOMObject* object);
    void SetSelection(KOSList* objects, KOMObject** tracked);
    void SelectOnly(KOMObject* object);
    void AddObjectsToSelection(KOSList* objects);
    void AddToSelection(KOMObject* object);
    void RemoveFromSelection(KOMObject* object);
    void ToggleSelection(KOSList* objects);
    void TakeSelectionSnapshot();
    void ClearSelectionSnapshot() { m_pressSelection.clear(); }
    void RestoreSelectionSnapshot();
    bool IsInSelectionSnapshot(KOMObject* object);
    bool IsInSelection(KOMObject* object, KOMGroupObject* container = nullptr);
    static bool ContainsObject(KOMObject* object, KOMGroupObject* container);
    bool GetSelectedObjectsInZOrder(KOSList** out);
    static int32_t GetObjectIndexInLayer(KOMObject* object, KOMLayerObject* layer);

    // Pointer input.
    uint32_t GetCurrentTool(KOMObjectPen** pen);
    uint32_t GetCurrentToolId();
    bool HasClickAnimationAt(float x, float y);
    void RecognizeShapes();
    void AddRecognizedShapes();
    void ClearRecognitionStrokes();

    // Selection gestures (page coordinates).
    void SelectionPress(KWSWindow* window, uint8_t key, float x, float y);
    void SelectionMove(KWSWindow* window, uint8_t key, float x, float y);
    void SelectionRelease(KWSWindow* window, uint8_t key, float x, float y);
    void UpdateRubberBand(float x, float y);

    // Cursors.
    void ChooseCursor(float x, float y);

    // Hooks and insertion.
    static bool IsObjectLocked(KOMObject* object);
    bool GetObjectFrameShape(KOMObject* object, float sx, float sy, bool map, KOSShape** out);
    bool GetHitLeafObject(KOMObject* container, uint32_t index, float x, float y, uint32_t flags, KOMObject** out);
    void InsertAsBackground(KOMObject* object);
    void InsertOnLayer(KOMObject* object);
    void OnFillToolRelease(uint8_t key, float x, float y);
    void DrawGrid(KGSGraphics* graphics);
    void DrawClipOverlay(KOMObject* object, KGSGraphics* graphics, uint32_t drawFlags);

    // In-place text editing: an editor window over the hidden text object while editing.
    void BeginTextEditing(KOMTextObject* object);
    // Commits the text, shows the object again and, with `select`, selects it (not an emptied
    // one). Nothing when not editing.
    void EndTextEditing(bool select);
    bool IsTextEditing() const { return m_textEditor.IsValid(); }
    // Borrowed: the open editor window, or null.
    KSATextObjectEditorWindow* GetTextEditor() const { return m_textEditor.Get(); }
    // Turns a press on the editor frame (handle -1: away from the corners) at page-window point
    // (x, y) into a move or resize drag of the text object.
    void BeginEditorFrameDrag(int32_t handle, float x, float y);
    // Scrolls just enough that the page-window rectangle is visible, the near edges first.
    void EnsureRectVisible(float left, float top, float right, float bottom);
    void OnEditorStateChanged() override;
    void OnEditorClosed() override;
    void OnFrameMoveStart(float x, float y) override;
    void OnFrameResizeStart(int32_t handle, float x, float y) override;
    // The edit commands while editing go to the editor window and take their states from it;
    // false for any other command or when not editing.
    bool ExecuteTextCommand(uint32_t command);
    bool GetTextCommandState(KOM_COMMAND_STATE* state);
    void UpdateTextCommandStates();

    // Command states.
    void UpdateEditCommandStates();
    void UpdatePasteCommandState();
    void UpdateZoomCommandStates();

    // Activity regions: the view's region manager (borrowed; lives as long as the view) and the
    // activity menu, popped up at the last pointer position.
    KSARegionManager* GetRegionManager() { return m_regionManager.get(); }
    void ShowActivityMenu();

    // What the view asks of the system, replaceable for tests: the opener of documents and links,
    // the millisecond tick count and the message box (title, text, style; the answer).
    struct Services {
        std::function<bool(const char16_t* path)> openDocument;
        std::function<uint32_t()> tickCount;
        std::function<uint32_t(const std::u16string& title, const std::u16string& text, uint32_t style)> messageBox;
        // Shows the drop menu and answers the chosen command id (2: none).
        std::function<uint16_t(KWSMenuWindow* menu)> dropMenu;
    };
    void SetServices(Services services) { m_services = std::move(services); }

    // Object actions on click and drag (page coordinates; event "ONCLICK", "ONDRAG" or null).
    bool FindActionObjectAt(const char16_t* event, float x, float y, KOMObject** object, std::u16string* feature);
    bool IsSameActionObject(const char16_t* event, float x1, float y1, float x2, float y2, KOMObject** object,
                            std::u16string* feature);
    // Phase 0 while the pointer is dragged, 2 at the release.
    bool RunObjectAction(const char16_t* event, uint32_t phase, float x, float y);
    bool CloneObject(KOMObject* object, bool dragging);
    // Ends the undo group a dragging clone opened, if it is still open.
    void CloseDragCloneGroup();
    bool FollowHyperlink(const char16_t* target);
    bool ToggleObjectSound(KOMObject* object, KMSMultimediaClip* clip);
    bool PlayNextAnimation(KOMObject* object, KOSArray* sets);
    // The target is an object or the current page; set -1 means every set.
    void PlayAnimationSet(KOSInterface* target, int32_t set);
    void StopAnimationSet(int32_t set, bool restore);
    void OnAnimationTimer(bool quiet);
    bool GroupObjectsWithoutAnimations(KOMLayerObject* layer, KOSList* objects, KOMGroupObject** out);
    void SuspendAnimationTimer();
    void ResumeAnimationTimer();
    bool IsDragCloneOpen() const { return m_dragCloneOpen; }
    // Forgets the sound player of an object whose actions were edited.
    void ForgetObjectSound(KOMObject* object);
    // The window's own events first reach the animation timer's event manager.
    void OnEvent(KOSEvent* event) override;

    // In-place multimedia clips.
    bool IsMultimediaActive() const { return m_clipActive; }
    void SetMultimediaActive(bool on);
    bool GetActiveMultimedia(KOMObject** object, KMSMultimediaPlayer** player, bool pagePoint, KOS_POINTF* point);
    void ActivateClip(KOMObject* object, KMSMultimediaPlayer* player);
    void DeactivateClip() { ActivateClip(nullptr, nullptr); }
    void OpenClipPlayer(KOMObject* object);
    void RefreshMultimediaObjects(KOMObject* container);
    void ForgetClipPlayer(KOMObject* object);
    void ForgetClipPlayers(KOMObject* container);
    bool FindClipPlayer(KOMObject* object, KMSMultimediaPlayer** out);
    // The clip object under the page point, its player and the point in the player's coordinates.
    bool FindClipAt(float x, float y, KOMObject** object, KMSMultimediaPlayer** player, KOS_POINTF* clipPoint);
    void ApplyClipProperties(KOMObject* object, KMSMultimediaPlayer* player);
    void StoreClipPropertyDescriptor(KOMObject* object, const std::u16string& name, bool readOnly, bool serialize,
                                     const std::u16string& type);
    bool StoreClipProperties(KOMObject* object, KMSMultimediaPlayer* player);
    bool StoreClipProperty(KOMObject* object, KMSMultimediaPlayer* player, const std::u16string& name);
    void LeaveClipEditMode(KOMObject* object, KMSMultimediaPlayer* player);
    bool GetEditModeButton(KOMObject* object, bool* on, KOSShape** out);
    // A metadata change of a clip object's "MM_" item reaches its player.
    void ForwardClipPropertyChange(KOMObject* object, const char16_t* name);

    // Drag and drop onto the page (the drag handlers take page-window coordinates).
    void OnDragEnter(KWSWindow* window, uint8_t key, float x, float y, KWSClipboard* data, uint32_t allowed,
                     uint32_t* effect) override;
    void OnDragOver(KWSWindow* window, uint8_t key, float x, float y, KWSClipboard* data, uint32_t allowed,
                    uint32_t* effect) override;
    void OnDragLeave(KWSWindow* window, uint8_t key, float x, float y, KWSClipboard* data, uint32_t allowed,
                     uint32_t* effect) override;
    void OnDrop(KWSWindow* window, uint8_t key, float x, float y, KWSClipboard* data, uint32_t allowed,
                uint32_t* effect) override;
    void OnDragEnd(KWSWindow* window, uint8_t key, float x, float y, KWSClipboard* data, uint32_t effect,
                   uint32_t* cursorSet) override;
    uint32_t GetAcceptedContentKinds();
    void UpdateDropFeedback(KWSClipboard* data, float x, float y, uint32_t effect);
    KOSRECT GetTrashCanRect(KOSRECT* out);
    bool IsOverTrashCan(float x, float y, KOSRECT* out);
    uint32_t GetCurrentPageNumber();
    // Drags the selection out of the page from the press point; the drop effect.
    uint32_t DragSelectionOut(float x, float y);
    // Stores a command that came from the drop menu; false for any other window's command.
    bool TakeDropMenuCommand(KWSWindow* window, uint16_t command);
    uint32_t GetDropFeedbackState() const { return m_dropFeedback; }

    // View commands (KSASinglePageCommands.cpp), keys (KSASinglePageKeys.cpp) and context menus
    // (KSASinglePageMenus.cpp).
    bool IsOwnWindow(KWSWindow* window);
    float GetAlignCoordinate(KOMObject* object, uint32_t command);
    void UpdateUndoCommandStates();
    void OnKeyDown(KWSWindow* window, uint8_t key) override;
    void OnKeyUp(KWSWindow* window, uint8_t key) override;
    // Characters of any of the view's windows; only an active clip takes them.
    void OnChar(KWSWindow* window, uint16_t character) override;
    // (x, y) in page-window coordinates, both -1 for the keyboard's menu.
    void OnContextMenu(KWSWindow* window, float x, float y) override;

private:
    friend struct KSASinglePageTestPeer;

    KSASinglePageWindow(KOMDocumentManager* manager, const KSA_SINGLE_PAGE_ARGS& args);
    ~KSASinglePageWindow() override;
    void Construct(KWSWindow* parent);
    void TrimNoSelectionMenu();

    bool IsPageWindow(KWSWindow* window) const;
    bool IsScrollWindowVisible();
    bool KeyDown(uint8_t key);
    uint32_t PenFlags(uint32_t tool, float* spacing);
    KOS_POINTF ToPage(float x, float y);
    KOS_POINTF ToWindow(float x, float y);
    uint32_t HitTest(KOMObject* object, float x, float y);
    bool ObjectAtHit(KOMGroupObject* container, uint32_t hit, float x, float y, KOMObject** out);
    bool GetViewportSize(float* w, float* h);
    void EraseSegment(float x, float y);
    void StartPen(KOMObjectPen* pen, uint32_t tool, KOS_POINTF page, uint32_t time);
    void FinishPen(KOMObjectPen* pen, uint32_t tool, KOS_POINTF page, uint32_t time);
    bool TapSelects(float x, float y, KOMObjectPen* pen, uint32_t time);
    void ZoomInRelease();
    void ZoomStep(bool in);
    void RebuildCache(const KOSRECT* area);
    // The page is drawn as its live background beneath the kept content layer (see
    // KOMLiveBackgroundView): a live background is set and the page has no fill, background or
    // white underlay of its own that would lie beneath it.
    bool DrawsLiveBackgroundApart();
    // Whether this picture is composed from the layer: the cheaper way of the two by their times,
    // each tried first after a change of the content and the other one every 32 pictures.
    bool UseContentLayer();
    // Brings the content layer (w x h visible pixels) up to date where it is dirty: the page
    // without its live background, on transparency.
    bool RebuildContentLayer(float w, float h);
    // The cache from the live background and the content layer, within the area (page units).
    void ComposeCache(KGSOffScreenGraphics* g, const KOSRECT* area, float w, float h);
    // Draws the desk and the page onto the cache, or (`apart`) the page without its live
    // background onto the content layer; the border and the shadow round the page.
    void DrawPage(KGSGraphics* g, const KOSRECT* area, float w, float h, bool apart);
    void DrawFrame(KGSGraphics* g);
    void DrawOverlays(KGSGraphics* graphics, const KOSRECT& paint);
    void SetPageWindowCursor(const std::u16string& name, bool grey);
    void CloseCommandStates(const uint32_t* commands, uint32_t count);
    void SelectionMoveFlags(float x, float y);
    void InvalidateSelection();
    // Makes the selection tool current and clicks it at the window point (a replayed press and
    // release), so that the object there becomes the selection.
    void SelectionClick(float x, float y, uint32_t time);
    // The text of the `kind` action ("ONCLICK", "ONDRAG") of the object under the page point, and
    // that object (one reference; may be null).
    std::u16string ActionAt(const char16_t* kind, float x, float y, KOMObject** object);
    void ReleasePendingInsert();
    bool RunViewCommand(uint32_t command);
    void CopySelection();
    void DeleteSelection();
    void PasteIntoPage();
    void SelectAllObjects();
    void UndoOrRedo(bool redo);
    void AlignSelection(uint32_t command);
    void GroupSelection();
    void UngroupSelection();
    void OrderSelection(uint32_t command);
    bool LockSelection();
    bool UnlockAll();
    bool ToggleFixedAspectRatio();
    void RecognizeSelection(uint32_t kind);
    void EditObjectAction(const char16_t* key, const char16_t* feature);
    void ToggleClone(KOMObject* object, const char16_t* key);
    // A context or activity menu item: true when it was one.
    bool RunMenuItem(uint16_t command);
    void SetContextMenuItems(KWSMenuWindow* menu, bool selected);
    // A right click at the window point on an activity clip: the clip gets a press; true when it
    // took the click.
    bool PressActivityClip(float x, float y);
    void UpdateCloseItem(KWSMenuWindow* menu);
    // The page menu's activity items (check, show answers, start again) only on activity pages.
    void UpdateActivityItems(KWSMenuWindow* menu);
    // Removes the activity items and the separator before them, keeping their texts.
    void TakeActivityItems(KWSMenuWindow* menu);
    void ReshapeWithModifiers();

    std::atomic<uint32_t> m_count{1};
    KOMDocumentManager* m_manager; // not counted: the manager owns its views and outlives them
    KSA_SINGLE_PAGE_ARGS m_args;

    KDKPtr<KWSWindow> m_scrollWindow;
    KDKPtr<KWSWindow> m_pageWindow;
    KDKPtr<KWSMenuWindow> m_selectionMenu;
    KDKPtr<KWSMenuWindow> m_noSelectionMenu;
    KDKPtr<KGSImage> m_trashImage;
    KDKPtr<KGSImage> m_editModeOnImage;
    KDKPtr<KGSImage> m_editModeOffImage;
    std::vector<uint16_t> m_menuItemIds;
    bool m_listening = false;
    bool m_passingFocus = false;

    // Geometry and painting.
    KDKPtr<KOSTransform> m_viewTransform;
    KOSRECT m_pageRect{};
    KOSRECT m_pageBounds{};
    KOSRECT m_pendingRedraw{};
    bool m_cacheDirty = true;
    KOSRECT m_cacheDirtyArea{};
    float m_lastSizes[6] = {};
    float m_viewportW = 0, m_viewportH = 0;
    bool m_fullScreen = false;
    bool m_fitToWindow = true;
    float m_zoom = 0.0f;
    uint32_t m_zoomSteps = 14;
    float m_zoomLimit = 16.0f; // the largest zoom that keeps the page within 32767 pixels
    bool m_redrawPosted = false;
    uint32_t m_redrawPosts = 0;   // redraw commands posted (for tests and measurements)
    uint32_t m_cacheRebuilds = 0; // rebuilds of the cached page image (likewise)
    // The live background (borrowed, see KOMLiveBackgroundView) and the content layer kept above
    // it: the page's objects on transparency, in visible pixels like the cache.
    KOMLiveBackground* m_liveBackground = nullptr;
    KDKPtr<KGSBitmapImage> m_contentLayer;
    bool m_contentDirty = true;
    KOSRECT m_contentDirtyArea{};    // page units; empty with m_contentDirty: all
    KOSRECT m_contentBounds{};       // visible pixels the layer covers; empty: none
    uint32_t m_contentRebuilds = 0;  // rebuilds of the content layer (for tests and measurements)
    // What a whole picture took with the layer and with the page drawn in one pass (smoothed; 0:
    // not known since the content last changed), and the pictures since the other way was tried.
    double m_layerFrameSeconds = 0;
    double m_directFrameSeconds = 0;
    uint32_t m_framesSinceOtherWay = 0;
    bool m_composedFromLayer = false; // the last rebuild of the cache composed the layer (tests)
    bool m_layerAlways = false;       // the layer whatever the times (tests)
    uint32_t m_publications = 0;  // selection styles given to the editor tools (likewise)
    int32_t m_savedScrollX = -1;
    int32_t m_savedScrollY = -1;
    bool m_savedFitToWindow = true;
    float m_savedZoom = 0.0f;
    bool m_trashHighlighted = false;
    uint32_t m_dropFeedback = 0;

    // Document state.
    KDKPtr<KOMDocumentObject> m_document;
    KDKPtr<KOMSelectionObject> m_selection;
    KDKPtr<KOMPageObject> m_page;
    KDKPtr<KOMLayerObject> m_layer;
    int32_t m_previousPageIndex = -1;
    bool m_animationFollowUp = false;

    // Selection bookkeeping.
    uint32_t m_selectionUpdateDepth = 0;
    int32_t m_pendingSelectionChanges = 0;
    bool m_quietSelection = false;
    bool m_dragOverPage = false;
    std::vector<KDKPtr<KOMObject>> m_pressSelection;

    // Pointer input.
    bool m_strokeInProgress = false;
    bool m_leftDown = false;
    float m_lastLeftX = 0, m_lastLeftY = 0;
    uint32_t m_lastLeftTime = 0;
    uint32_t m_gesture = KSA_GESTURE_NONE;
    uint32_t m_handleIndex = 0;
    float m_pressX = 0, m_pressY = 0;
    float m_anchorX = 0, m_anchorY = 0;
    float m_dragX = 0, m_dragY = 0;
    uint32_t m_gestureFlags = 0;
    float m_gestureSpacing = 0;
    KDKPtr<KOMObject> m_gestureObject;
    std::vector<KDKPtr<KOSList>> m_recognitionHistory;
    uint32_t m_recognitionCount = 0;
    KDKPtr<KOSList> m_recognitionStrokes;
    KDKPtr<KOSList> m_recognitionRedoStrokes;
    bool m_hitHookBusy = false;

    // Pending insert.
    bool m_insertPending = false;
    KDKPtr<KOMObjectPen> m_pendingPen;
    KDKPtr<KGSImage> m_pendingCursor;
    KOS_POINTF m_pendingHotSpot{};

    // Where modifier and button states come from: the window system unless replaced (tests).
    bool (*m_keyState)(uint8_t key) = nullptr;

    // Activity regions of the page on show.
    std::unique_ptr<KSARegionManager> m_regionManager;
    // In-place text editing.
    KDKPtr<KSATextObjectEditorWindow> m_textEditor;

    // Keys and menus: the key held (0xFF none), the context menu on show (borrowed while it is up).
    uint8_t m_lastKey = 0xFF;
    KWSMenuWindow* m_shownMenu = nullptr;
    std::u16string m_activityItemTexts[3]; // check, show answers, start again
    KDKPtr<KWSMenuWindow> m_activityMenu;

    // Cursor.
    std::u16string m_cursorName;
    bool m_cursorGrey = false;
    // Object actions and the animation clock.
    Services m_services;
    std::vector<std::pair<uint32_t, KDKPtr<KMSMultimediaPlayer>>> m_soundPlayers; // by object id
    bool m_dragCloneOpen = false;
    KDKPtr<KDKEventManager> m_eventManager;
    KDKPtr<KOSTimerEventSource> m_animationTimer;
    uint32_t m_animationEventCode = 0;
    uint32_t m_lastAnimationStep = 0;
    bool m_animationSuspended = false;
    uint32_t TickCount();
    // A warning box (style 0x40001) with the resource strings `title` and `format` (one %ls: text).
    uint32_t ShowWarning(const char16_t* title, const char16_t* format, const std::u16string& text);
    void OpenDocumentSafely(const std::u16string& path);

    // In-place clips.
    std::vector<std::pair<KDKPtr<KOMObject>, KDKPtr<KMSMultimediaPlayer>>> m_clipPlayers;
    KDKPtr<KOMObject> m_activeClip;
    KDKPtr<KMSMultimediaPlayer> m_activePlayer;
    KDKPtr<KOSTransform> m_activeClipTransform;
    bool m_clipActive = false;
    bool m_forwardClipChanges = true;
    KOS_POINTF m_activityMenuPoint{};

    // Drag and drop.
    KDKPtr<KWSMenuWindow> m_dropMenu;
    uint16_t m_dropMenuChoice = 0;
    uint8_t m_dragButton = 0;
    bool m_draggingOut = false;
    uint32_t m_dropContentKind = 0;
    KDKPtr<KOSList> m_draggedOut;
    KDKPtr<KOSList> m_dropObjects;
    bool m_dropFlag = false;
    KDKPtr<KOMObject> m_handledObject;
    float m_dragStartX = 0, m_dragStartY = 0, m_dragCurrentX = 0, m_dragCurrentY = 0;
    void ReplaceSelectionForDrop(KOSList* objects);
    void SetDropTracking(bool on);
    bool m_dropTracking = false;
    void ReleaseActionsAndClips();
    bool IsOnCurrentPage(KOMObject* object);
    uint32_t ChooseFromDropMenu(float x, float y, uint32_t allowed);
    void DeleteSelectionForDrop();
    void DrawTrashCan(KGSGraphics* graphics);
    void PressActionObject(uint8_t key, float x, float y);
    void ForwardClipMove(uint8_t key, float x, float y);
    void ToggleClipEditMode(float x, float y);
    void ReleaseOnClip(uint8_t key, float x, float y);
    void OfferFlashInstall(KOMObject* object);
    void MoveSelectionForDrop(float dx, float dy);
};
