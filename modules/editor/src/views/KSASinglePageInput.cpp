// KSASinglePageWindow: pointer input for every tool, the selection tool's gestures, the selection
// bookkeeping and the choice of cursor.
#include <algorithm>
#include <cmath>

#include "KOMCursorManager.h"
#include "KOMEditorGlobals.h"
#include "KOMGeometryHelpers.h"
#include "KOMHelperSupport.h"
#include "KOMObjectHelpers.h"
#include "KOMObjectMetadata.h"
#include "KOMPageQueries.h"
#include "KSASinglePageWindow.h"
#include "KSATextObjectEditorWindow.h"
#include "kdk/KDKGeometry.h"
#include "kdk/KDKModule.h"
#include "kom/KOMObjectFactory.h"
#include "kom/KOMTextObject.h"
#include "kom/KOMTypes.h"
#include "kws/KWSKeys.h"
#include "kws/KWSWindowSystem.h"

namespace {

constexpr uint8_t kLeft = KWS_KEY_LEFT_BUTTON;
constexpr uint8_t kRight = KWS_KEY_RIGHT_BUTTON;
constexpr uint8_t kShift = 78;
constexpr uint8_t kControl = 79;
constexpr float kTolerance = 0.0001f;

uint32_t Family(uint32_t tool) { return tool >> 16; }
bool IsFreehand(uint32_t tool) { return Family(tool) == 0x1 || tool == KOM_TOOL_SHAPE_RECOGNITION; }
bool IsLineOrShape(uint32_t tool) { return Family(tool) == 0x2 || Family(tool) == 0x4; }
bool IsKind(uint32_t hit, uint32_t kind) { return kind != 0 && (hit & 0xFF) == kind; }

bool IsUnrotatedCollection(KOMObject* object)
{
    if (object == nullptr || object->GetType() != KOM_TYPE_COLLECTION) return false;
    KOS_POINTF a{}, b{};
    float rotation = 0;
    object->GetRect(&a, &b, &rotation);
    return std::fabs(rotation) <= kTolerance;
}

KDKPtr<KOSList> NewList()
{
    KDKPtr<KOSList> list;
    if (KDKObjectFactory.IsValid()) KDKObjectFactory->CreateList(&list);
    return list;
}

// The members of a collection, borrowed from it, in order.
std::vector<KOMObject*> Members(KOSCollection* collection)
{
    std::vector<KOMObject*> out;
    KDKPtr<KOSEnumeration> e;
    if (collection == nullptr || !collection->GetEnumeration(&e)) return out;
    while (e->HasMoreElements()) {
        KOSInterface* item = nullptr;
        if (!e->GetNextElement(&item)) break;
        out.push_back(static_cast<KOMObject*>(item));
    }
    return out;
}

} // namespace

// ---- Tools --------------------------------------------------------------------------------------

uint32_t KSASinglePageWindow::GetCurrentTool(KOMObjectPen** pen)
{
    if (m_insertPending) {
        if (pen != nullptr) {
            *pen = m_pendingPen.Get();
            if (*pen != nullptr) (*pen)->AddRef();
        }
        return KSA_TOOL_PENDING_INSERT;
    }
    KOMEditorTools* tools = KOMEditorModule().editorTools.Get();
    return tools != nullptr ? tools->GetCurrentTool(pen) : 0;
}

uint32_t KSASinglePageWindow::GetCurrentToolId() { return GetCurrentTool(nullptr); }

uint32_t KSASinglePageWindow::PenFlags(uint32_t tool, float* spacing)
{
    uint32_t flags = 0;
    *spacing = 0;
    const uint32_t family = Family(tool);
    if (m_manager != nullptr && m_manager->GetSnapToGrid() && (family == 0x2 || family == 0x4 || family == 0x8)) {
        flags |= KOM_PEN_FLAG_SNAP_TO_GRID;
        *spacing = static_cast<float>(m_manager->GetGridSpacing());
    }
    if (KeyDown(kShift)) flags |= KOM_PEN_FLAG_CONSTRAIN;
    return flags;
}

uint32_t KSASinglePageWindow::HitTest(KOMObject* object, float x, float y)
{
    return object != nullptr ? object->HitTest(x, y, 0, m_viewTransform.Get()) : 0;
}

bool KSASinglePageWindow::ObjectAtHit(KOMGroupObject* container, uint32_t hit, float x, float y, KOMObject** out)
{
    *out = nullptr;
    if (container == nullptr) return false;
    const uint32_t index = hit >> 16;
    if (index >= 0xFFFE) return container->HitTestChildren(x, y, 0, m_viewTransform.Get(), out) && *out != nullptr;
    return container->GetChild(index, out) && *out != nullptr;
}

// ---- Press, move, release -----------------------------------------------------------------------

void KSASinglePageWindow::OnMouseDown(KWSWindow* window, uint8_t key, float x, float y, uint32_t time)
{
    if (!IsPageWindow(window)) return;
    m_pageWindow->SetFocus();
    if (m_leftDown) OnMouseUp(m_pageWindow.Get(), kLeft, m_lastLeftX, m_lastLeftY, m_lastLeftTime);
    const KOS_POINTF page = ToPage(x, y);
    if (key == kRight) {
        DeactivateClip();
        if ((HitTest(m_selection.Get(), page.x, page.y) & 0xFF) == 0) SelectionClick(x, y, time);
        m_pressX = m_anchorX = m_dragX = page.x;
        m_pressY = m_anchorY = m_dragY = page.y;
        FlushRedraw(true);
        return;
    }
    if (key != kLeft) return;
    EndTextEditing(false);
    m_leftDown = true;
    m_lastLeftX = x;
    m_lastLeftY = y;
    m_lastLeftTime = time;
    m_pressX = x;
    m_pressY = y;
    KDKPtr<KOMObjectPen> pen;
    const uint32_t tool = GetCurrentTool(&pen);
    // Only the selection tool talks to clips; any other tool's press leaves the active one.
    if (tool != KOM_TOOL_SELECTION) DeactivateClip();

    if (tool == KOM_TOOL_SELECTION) {
        SelectionPress(window, key, page.x, page.y);
    } else if (tool == KOM_TOOL_TEXT) {
        KDKPtr<KOMObject> hit;
        if (m_layer.IsValid() && m_layer->HitTestChildren(page.x, page.y, 0, m_viewTransform.Get(), &hit) &&
            hit.IsValid() && hit->GetType() == KOM_TYPE_TEXT)
            SelectionPress(window, key, page.x, page.y);
        else
            StartPen(pen.Get(), tool, page, time);
    } else if (IsFreehand(tool)) {
        m_pageWindow->ModifyStyle(0, KWS_STYLE_COLLECT_POINTS);
        StartPen(pen.Get(), tool, page, time);
    } else if (IsLineOrShape(tool) || tool == KSA_TOOL_PENDING_INSERT) {
        StartPen(pen.Get(), tool, page, time);
    } else if (tool == KOM_TOOL_ERASER) {
        m_strokeInProgress = true;
        m_pressX = page.x;
        m_pressY = page.y;
        if (m_document.IsValid()) m_document->BeginUndoGroup();
        OnMouseMove(window, kLeft, m_lastLeftX, m_lastLeftY, m_lastLeftTime);
        m_pageWindow->ModifyStyle(0, KWS_STYLE_COLLECT_POINTS);
    } else if (tool == KOM_TOOL_ZOOM_IN) {
        m_pressX = m_anchorX = m_dragX = page.x;
        m_pressY = m_anchorY = m_dragY = page.y;
    }
}

void KSASinglePageWindow::StartPen(KOMObjectPen* pen, uint32_t tool, KOS_POINTF page, uint32_t time)
{
    if (pen == nullptr) return;
    m_strokeInProgress = true;
    float spacing = 0;
    const uint32_t flags = PenFlags(tool, &spacing);
    pen->PenDown(page.x, page.y, time, flags, spacing);
    if (pen->GetType() == KOM_TYPE_STROKE) InvalidatePenUpdateArea(pen);
}

void KSASinglePageWindow::OnMouseMove(KWSWindow* window, uint8_t key, float x, float y, uint32_t time)
{
    if (!IsPageWindow(window)) return;
    if (key == kLeft) {
        if (!m_leftDown) return;
        m_lastLeftX = x;
        m_lastLeftY = y;
        m_lastLeftTime = time;
    }
    KDKPtr<KOMObjectPen> pen;
    const uint32_t tool = GetCurrentTool(&pen);
    const KOS_POINTF page = ToPage(x, y);
    if (tool == KOM_TOOL_SELECTION || key == kRight) {
        SelectionMove(window, key, page.x, page.y);
        return;
    }
    if (key != kLeft) {
        if (tool == KOM_TOOL_ZOOM_IN || tool == KOM_TOOL_ZOOM_OUT) ChooseCursor(page.x, page.y);
        return;
    }
    if (tool == KOM_TOOL_ZOOM_IN) {
        m_dragX = page.x;
        m_dragY = page.y;
        if (!AtLargestZoom() && m_pageWindow.IsValid()) m_pageWindow->Redraw(KWS_REDRAW_NOW, nullptr);
    } else if (tool == KOM_TOOL_ERASER) {
        if (m_strokeInProgress) {
            EraseSegment(page.x, page.y);
            FlushRedraw(false);
        }
    } else if (tool == KOM_TOOL_FILL) {
        m_dragX = page.x;
        m_dragY = page.y;
    } else if (IsFreehand(tool) || IsLineOrShape(tool) || tool == KOM_TOOL_TEXT || tool == KSA_TOOL_PENDING_INSERT) {
        if (m_strokeInProgress && pen.IsValid()) {
            float spacing = 0;
            const uint32_t flags = PenFlags(tool, &spacing);
            pen->PenMove(page.x, page.y, time, flags, spacing);
            InvalidatePenUpdateArea(pen.Get());
        }
    }
}

void KSASinglePageWindow::EraseSegment(float x, float y)
{
    KDKPtr<KOMObjectPen> eraser;
    GetCurrentTool(&eraser);
    float width = eraser.IsValid() ? eraser->GetLineWidth() : 0.0f;
    if (!eraser.IsValid() && KOMEditorModule().editorTools.IsValid())
        KOMEditorModule().editorTools->GetToolLineWidth(KOM_TOOL_ERASER, &width);
    const float radius = width / 2;
    const KOS_POINTF path[2] = {{m_pressX, m_pressY}, {x, y}};
    if (m_layer.IsValid()) m_layer->EraseAlongPath(path, 2, radius);
    m_pressX = x;
    m_pressY = y;
}

void KSASinglePageWindow::OnMouseUp(KWSWindow* window, uint8_t key, float x, float y, uint32_t time)
{
    if (!IsPageWindow(window)) return;
    if (key == kRight) {
        if (m_leftDown) OnMouseUp(window, kLeft, m_lastLeftX, m_lastLeftY, m_lastLeftTime);
        return;
    }
    if (key != kLeft || !m_leftDown) return;
    m_leftDown = false;
    m_quietSelection = false;
    m_lastLeftX = x;
    m_lastLeftY = y;
    m_lastLeftTime = time;
    KDKPtr<KOMObjectPen> pen;
    const uint32_t tool = GetCurrentTool(&pen);
    const KOS_POINTF page = ToPage(x, y);

    if (IsFreehand(tool)) m_pageWindow->ModifyStyle(KWS_STYLE_COLLECT_POINTS, 0);
    if (IsFreehand(tool) || IsLineOrShape(tool) || tool == KOM_TOOL_TEXT) {
        if (!TapSelects(x, y, pen.Get(), time)) FinishPen(pen.Get(), tool, page, time);
    } else if (tool == KSA_TOOL_PENDING_INSERT) {
        FinishPen(pen.Get(), tool, page, time);
    } else if (tool == KOM_TOOL_ERASER) {
        if (m_strokeInProgress) {
            EraseSegment(page.x, page.y);
            FlushRedraw(false);
            m_strokeInProgress = false;
            if (m_document.IsValid()) m_document->EndUndoGroup(0);
            m_pageWindow->ModifyStyle(KWS_STYLE_COLLECT_POINTS, 0);
        }
    } else if (tool == KOM_TOOL_ZOOM_IN) {
        ZoomInRelease();
        ChooseCursor(page.x, page.y);
    } else if (tool == KOM_TOOL_ZOOM_OUT) {
        ZoomOut();
        ChooseCursor(page.x, page.y);
    } else if (tool == KOM_TOOL_FILL) {
        OnFillToolRelease(key, page.x, page.y);
    } else if (tool == KOM_TOOL_SELECTION) {
        SelectionRelease(window, key, page.x, page.y);
    }
    // A clone made for a drag that never came (a release without moves, or within the drag
    // threshold, or after a tool change) must not hold its undo group open for every later edit.
    CloseDragCloneGroup();
}

void KSASinglePageWindow::OnMouseDoubleClick(KWSWindow* window, uint8_t key, float x, float y, uint32_t time)
{
    if (!IsPageWindow(window)) return;
    if (GetCurrentToolId() == KOM_TOOL_SELECTION) {
        const KOS_POINTF page = ToPage(x, y);
        if (IsTextEditing()) {
            // The edited object is hidden under its editor; on it, the editor has the click.
            KDKPtr<KOMTextObject> edited;
            edited.Attach(m_textEditor->CommitText(false));
            if (edited.IsValid()) {
                edited->SetVisible(true);
                const uint32_t hit = HitTest(edited.Get(), page.x, page.y);
                edited->SetVisible(false);
                if ((hit & 0xFF) != 0) return;
            }
        }
        KDKPtr<KOMObject> clip;
        KDKPtr<KMSMultimediaPlayer> player;
        KOS_POINTF point{};
        if (FindClipAt(page.x, page.y, &clip, &player, &point) && player.IsValid()) {
            ActivateClip(clip.Get(), player.Get());
            player->OnMouseDoubleClick(key, point.x, point.y);
            return;
        }
    }
    OnMouseDown(window, key, x, y, time);
}

bool KSASinglePageWindow::TapSelects(float, float, KOMObjectPen* pen, uint32_t time)
{
    if (!m_strokeInProgress || pen == nullptr) return false;
    if (KDKDistance(m_pressX, m_pressY, m_lastLeftX, m_lastLeftY) >= 4.0f) return false;
    const KOS_POINTF pressed = ToPage(m_pressX, m_pressY);
    KDKPtr<KMSMultimediaPlayer> player;
    const bool onClip = FindClipAt(pressed.x, pressed.y, nullptr, &player, nullptr) && player.IsValid();
    if (!onClip && !HasClickAnimationAt(m_pressX, m_pressY)) return false;
    m_strokeInProgress = false;
    const KOS_POINTF page = ToPage(m_lastLeftX, m_lastLeftY);
    KDKPtr<KOMObject> discarded;
    pen->PenUp(page.x, page.y, time, &discarded, 0, 0.0f);
    InvalidatePenUpdateArea(pen);
    SelectionClick(m_pressX, m_pressY, time);
    return true;
}

void KSASinglePageWindow::SelectionClick(float x, float y, uint32_t time)
{
    if (KOMEditorTools* tools = KOMEditorModule().editorTools.Get()) {
        tools->SetCurrentTool(KOM_TOOL_SELECTION);
        tools->SetSelectionProperties(0, 0, 0, 0, 0, 0, 0, 0);
    }
    OnMouseDown(m_pageWindow.Get(), kLeft, x, y, time);
    OnMouseUp(m_pageWindow.Get(), kLeft, x, y, time);
}

void KSASinglePageWindow::FinishPen(KOMObjectPen* pen, uint32_t tool, KOS_POINTF page, uint32_t time)
{
    if (!m_strokeInProgress || pen == nullptr) return;
    m_strokeInProgress = false;
    float spacing = 0;
    const uint32_t flags = PenFlags(tool, &spacing);
    KDKPtr<KOMObject> object;
    pen->PenUp(page.x, page.y, time, &object, flags, spacing);
    KOSRECT update{};
    pen->GetUpdateRect(&update, m_viewTransform.Get());
    InvalidateArea(update.left, update.top, update.right, update.bottom);
    if (object.IsValid() && m_layer.IsValid()) {
        if (Family(tool) == 0x1) {
            m_layer->AddObject(object.Get());
        } else if (tool == KOM_TOOL_SHAPE_RECOGNITION) {
            if (GetRecognizerId(1) == -1) {
                // Without a shape recognizer the stroke is kept as ink rather than lost.
                m_layer->AddObject(object.Get());
            } else {
                if (m_recognitionStrokes.IsValid()) m_recognitionStrokes->AddTail(object.Get());
                KOSRECT bounds{};
                object->GetBoundingRect(&bounds);
                InvalidatePageRect(bounds);
                RecognizeShapes();
            }
        } else if (tool == KOM_TOOL_TEXT) {
            KDKPtr<KOMTextObject> text;
            if (object->QueryInterface(&IID_KOMTextObject, reinterpret_cast<void**>(&text)) && text.IsValid()) {
                FlushRedraw(false);
                BeginTextEditing(text.Get()); // a new object: the layer gets it when editing ends
                return;
            }
        } else {
            KOS_POINTF a{}, b{};
            float rotation = 0;
            object->GetRect(&a, &b, &rotation);
            if (std::fabs(a.x - b.x) > kTolerance || std::fabs(a.y - b.y) > kTolerance) m_layer->AddObject(object.Get());
        }
    }
    FlushRedraw(false);
}

bool KSASinglePageWindow::HasClickAnimationAt(float x, float y)
{
    const KOS_POINTF page = ToPage(x, y);
    KDKPtr<KOMObject> hit;
    if (!m_layer.IsValid() || !m_layer->HitTestChildren(page.x, page.y, 0, m_viewTransform.Get(), &hit) ||
        !hit.IsValid())
        return false;
    KDKPtr<KOMAnimation> animation = KOMQuery<KOMAnimation>(hit.Get(), IID_KOMAnimation);
    return animation.IsValid() && animation->GetAnimationStepCount(4) > 0;
}

void KSASinglePageWindow::ClearRecognitionStrokes()
{
    if (m_recognitionStrokes.IsValid()) m_recognitionStrokes->Clear();
    if (m_recognitionRedoStrokes.IsValid()) m_recognitionRedoStrokes->Clear();
    m_recognitionHistory.clear();
    m_recognitionCount = 0;
}

void KSASinglePageWindow::RecognizeShapes()
{
    const int32_t id = GetRecognizerId(1);
    KOMInkRecognitionManager* manager = KOMEditorModule().recognitionManager.Get();
    KDKPtr<KOMInkRecognitionManager> found;
    if (manager == nullptr) {
        found = KOMRootService<KOMInkRecognitionManager>(IID_KOMInkRecognitionManager);
        manager = found.Get();
    }
    if (id == -1 || manager == nullptr || !m_document.IsValid() || !m_layer.IsValid()) return;
    m_document->BeginUndoGroup();
    if (m_recognitionCount > 0) m_layer->RemoveObjects(m_recognitionHistory[m_recognitionCount - 1].Get(), 1);
    KDKPtr<KOMInkRecognizer> recognizer;
    KDKPtr<KOSList> results;
    if (manager->GetRecognizer(static_cast<uint32_t>(id), &recognizer) && recognizer.IsValid())
        recognizer->Recognize(m_recognitionStrokes.Get(), &results, 0, 1);
    if (!results.IsValid()) results = NewList();
    m_recognitionHistory.resize(m_recognitionCount);
    m_recognitionHistory.push_back(results);
    m_recognitionCount = static_cast<uint32_t>(m_recognitionHistory.size());
    AddRecognizedShapes();
    m_document->EndUndoGroup(0);
}

void KSASinglePageWindow::AddRecognizedShapes()
{
    if (m_recognitionCount == 0 || !m_layer.IsValid()) return;
    KOMEditorTools* tools = KOMEditorModule().editorTools.Get();
    for (KOMObject* shape : Members(m_recognitionHistory[m_recognitionCount - 1].Get())) {
        uint32_t value = 0;
        if (tools != nullptr && tools->GetCurrentToolLineStyle(&value)) shape->SetLineStyle(value);
        if (tools != nullptr && tools->GetCurrentToolFillColor(&value)) shape->SetFillColor(value);
        m_layer->AddObject(shape);
    }
}

void KSASinglePageWindow::ZoomInRelease()
{
    if (AtLargestZoom()) return;
    KOSRECT r{};
    KDKNormalizeRect(&r, m_anchorX, m_anchorY, m_dragX, m_dragY);
    float zoom = m_zoom;
    if (KDKDistance(r.left, r.top, r.right, r.bottom) >= 4.0f) {
        KOSRECT page{};
        if (!m_page.IsValid()) return;
        m_page->GetBoundingRect(&page);
        if (!KDKRectsIntersect(r, page)) return;
        KDKIntersectRect(&r, r, page);
        float w = 0, h = 0;
        if (!GetViewportSize(&w, &h) && m_pageWindow.IsValid()) m_pageWindow->GetClientSize(&w, &h);
        zoom = std::min(w / std::max(r.right - r.left, kTolerance), h / std::max(r.bottom - r.top, kTolerance));
        zoom = std::min(zoom, LargestZoom());
    } else {
        zoom = LargestZoom();
        for (uint32_t i = 0; i < m_zoomSteps; ++i)
            if (KSA_ZOOM_STEPS[i] > m_zoom) {
                zoom = KSA_ZOOM_STEPS[i];
                break;
            }
    }
    if (m_pageWindow.IsValid()) m_pageWindow->SetVisible(false);
    m_fitToWindow = false;
    m_zoom = zoom;
    Relayout();
    CenterOn({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    if (m_pageWindow.IsValid()) m_pageWindow->SetVisible(true);
    m_gesture = KSA_GESTURE_NONE;
    UpdateZoomCommandStates();
}

void KSASinglePageWindow::OnFillToolRelease(uint8_t key, float x, float y)
{
    if (key != kLeft || !m_layer.IsValid()) return;
    const KOMEditorState& state = KOMEditorModule();
    const uint32_t hit = m_layer->HitTest(x, y, 1, m_viewTransform.Get());
    if (IsKind(hit, state.namedIds[0]) || IsKind(hit, state.namedIds[1])) return;
    KOMEditorTools* tools = state.editorTools.Get();
    uint32_t colour = 0;
    if ((hit & 0xFF) == 1) {
        KDKPtr<KOMObject> leaf;
        if (GetHitLeafObject(m_layer.Get(), hit >> 16, x, y, 1, &leaf) && tools != nullptr &&
            tools->GetCurrentToolFillColor(&colour) && colour != leaf->GetFillColor())
            leaf->SetFillColor(colour);
    } else if ((hit & 0xFF) == 0 && m_page.IsValid()) {
        if (tools != nullptr && tools->GetCurrentToolFillColor(&colour) && colour != m_page->GetFillColor())
            m_page->SetFillColor(colour);
    }
    FlushRedraw(false);
}

// ---- Selection gestures -------------------------------------------------------------------------

void KSASinglePageWindow::SelectionPress(KWSWindow*, uint8_t key, float x, float y)
{
    m_pressX = m_anchorX = m_dragX = x;
    m_pressY = m_anchorY = m_dragY = y;
    m_gesture = KSA_GESTURE_NONE;
    if (key == kLeft && m_selection.IsValid() && m_layer.IsValid()) {
        const KOMEditorState& state = KOMEditorModule();
        uint32_t selectionHit = HitTest(m_selection.Get(), x, y);
        const uint32_t layerHit = HitTest(m_layer.Get(), x, y);
        if ((selectionHit & 0xFF) == 1) {
            KDKPtr<KOMObject> top;
            if (m_layer->HitTestChildren(x, y, 0, m_viewTransform.Get(), &top) && top.IsValid() &&
                !IsInSelection(top.Get()))
                selectionHit = 0;
        }
        if ((selectionHit & 0xFF) == 2) {
            DeactivateClip();
            m_selection->SetAnimating(true);
            m_handleIndex = (selectionHit >> 8) & 0xFF;
            KDKPtr<KOMObject> object;
            if ((selectionHit >> 16) >= 0xFFFE)
                m_selection->HitTestHandles(x, y, 0, m_viewTransform.Get(), &object);
            else
                m_selection->GetChild(selectionHit >> 16, &object);
            m_gestureObject = object;
            if (m_handleIndex == 0xFF) {
                m_gesture = KSA_GESTURE_ROTATE;
                if (object.IsValid()) {
                    KOS_POINTF a{}, b{};
                    float rotation = 0;
                    object->GetRect(&a, &b, &rotation);
                    m_anchorX = (a.x + b.x) / 2;
                    m_anchorY = (a.y + b.y) / 2;
                    if (m_manager != nullptr && m_manager->GetSnapToAngle())
                        m_selection->SetObjectHandleMode(object.Get(), m_selection->GetObjectHandleMode(object.Get()) |
                                                                           KOM_HANDLE_ANGLE_MARKS);
                }
            } else {
                m_gesture = KSA_GESTURE_RESIZE;
            }
        } else if (!m_dragCloneOpen && IsKind(layerHit, state.namedIds[0])) {
            PressActionObject(key, x, y);
        } else if (IsKind(layerHit, state.namedIds[1])) {
            KDKPtr<KOMObject> clip;
            KDKPtr<KMSMultimediaPlayer> player;
            if (FindClipAt(x, y, &clip, &player, nullptr) && player.IsValid())
                ActivateClip(clip.Get(), player.Get());
            else
                DeactivateClip();
            m_gesture = KSA_GESTURE_CLIP_CONTROL;
        } else if ((selectionHit & 0xFF) == 1) {
            DeactivateClip();
            TakeSelectionSnapshot();
            KDKPtr<KOMObject> object;
            ObjectAtHit(m_selection.Get(), selectionHit, x, y, &object);
            m_gestureObject = object;
            m_gesture = KSA_GESTURE_MOVE;
        } else if (!m_dragCloneOpen && (layerHit & 0xFF) != 1) {
            DeactivateClip();
            TakeSelectionSnapshot();
            m_gesture = KSA_GESTURE_RUBBER_BAND;
            BeginSelectionUpdate();
        } else {
            DeactivateClip();
            KDKPtr<KOMObject> object;
            if (!ObjectAtHit(m_layer.Get(), layerHit, x, y, &object) || IsAnimationPlaying(object.Get())) return;
            const bool control = KeyDown(kControl), shift = KeyDown(kShift);
            if (control)
                TakeSelectionSnapshot();
            else
                ClearSelectionSnapshot();
            m_gestureObject.Release();
            m_gesture = KSA_GESTURE_MOVE;
            if (!control && !shift) {
                m_quietSelection = true;
                SelectOnly(object.Get());
            }
            const uint32_t now = HitTest(m_selection.Get(), x, y);
            KDKPtr<KOMObject> selected;
            if ((now & 0xFF) != 0 && ObjectAtHit(m_selection.Get(), now, x, y, &selected)) m_gestureObject = selected;
        }
    }
    ChooseCursor(x, y);
    FlushRedraw(false);
}

void KSASinglePageWindow::SelectionMove(KWSWindow*, uint8_t key, float x, float y)
{
    if (!m_selection.IsValid()) return;
    auto invalidateSelection = [this] { InvalidateSelection(); };
    if (m_gesture == KSA_GESTURE_RESIZE && m_gestureObject.IsValid() && key == kLeft) {
        SelectionMoveFlags(x, y);
        invalidateSelection();
        m_selection->MoveSelectionHandle(m_gestureObject.Get(), m_handleIndex, x - m_dragX, y - m_dragY, m_gestureFlags,
                                         m_gestureSpacing);
        invalidateSelection();
        FlushRedraw(false);
    } else if (m_gesture == KSA_GESTURE_ROTATE && m_gestureObject.IsValid() && key == kLeft) {
        m_gestureFlags = 0;
        if (m_manager != nullptr && m_manager->GetSnapToAngle()) {
            const uint32_t hit = HitTest(m_selection.Get(), x, y);
            const uint32_t handle = (hit >> 8) & 0xFF;
            if ((hit & 0xFF) == 2 && handle != 0xFF && (handle & 0xA0) == 0xA0) m_gestureFlags = KOM_SELECTION_SNAP_ANGLE;
        }
        m_gestureSpacing = KDKAngleDegrees(m_anchorX, m_anchorY, x, y) - KDKAngleDegrees(m_anchorX, m_anchorY, m_dragX, m_dragY);
        invalidateSelection();
        m_selection->RotateSelection(m_gestureObject.Get(), m_gestureSpacing, m_gestureFlags, 45.0f);
        invalidateSelection();
        FlushRedraw(false);
    } else if (m_gesture == KSA_GESTURE_RUBBER_BAND && key == kLeft) {
        UpdateRubberBand(x, y);
    } else if ((m_gesture == KSA_GESTURE_MOVE && key == kLeft) || key == kRight) {
        if ((KeyDown(kControl) || KeyDown(kShift)) && (HitTest(m_selection.Get(), m_pressX, m_pressY) & 0xFF) == 0 &&
            m_layer.IsValid()) {
            KDKPtr<KOMObject> pressed;
            if (ObjectAtHit(m_layer.Get(), HitTest(m_layer.Get(), m_pressX, m_pressY), m_pressX, m_pressY, &pressed)) {
                m_quietSelection = true;
                AddToSelection(pressed.Get());
                const uint32_t count = m_selection->GetChildCount();
                KDKPtr<KOMObject> last;
                if (count > 0 && m_selection->GetChild(count - 1, &last)) m_gestureObject = last;
            }
        }
        if (KDKDistanceSquared(m_pressX, m_pressY, x, y) > 4.0f && m_selection->GetChildCount() > 0)
            DragSelectionOut(x, y);
    } else if (m_gesture == KSA_GESTURE_ACTION) {
        ChooseCursor(x, y);
        if (!IsSameActionObject(u"ONDRAG", m_pressX, m_pressY, x, y, nullptr, nullptr) &&
            RunObjectAction(u"ONDRAG", 0, m_pressX, m_pressY)) {
            // The action made a copy on top: pick it up as if it had been pressed.
            m_gesture = KSA_GESTURE_NONE;
            SelectionPress(m_pageWindow.Get(), kLeft, m_pressX, m_pressY);
            SelectionMove(m_pageWindow.Get(), key, x, y);
        }
    } else {
        ForwardClipMove(key, x, y);
        ChooseCursor(x, y);
    }
}

void KSASinglePageWindow::SelectionRelease(KWSWindow*, uint8_t key, float x, float y)
{
    if (key == kLeft && m_selection.IsValid()) {
        auto invalidateSelection = [this] { InvalidateSelection(); };
        switch (m_gesture) {
        case KSA_GESTURE_RESIZE:
            // The drag ran on saved geometry; the document receives the whole resize once.
            invalidateSelection();
            m_selection->SetAnimating(false);
            if (m_gestureObject.IsValid()) {
                SelectionMoveFlags(x, y);
                m_selection->MoveSelectionHandle(m_gestureObject.Get(), m_handleIndex, x - m_dragX, y - m_dragY,
                                                 m_gestureFlags, m_gestureSpacing);
            }
            invalidateSelection();
            break;
        case KSA_GESTURE_ROTATE:
            invalidateSelection();
            m_selection->SetAnimating(false);
            if (m_gestureObject.IsValid()) {
                const float delta =
                    KDKAngleDegrees(m_anchorX, m_anchorY, x, y) - KDKAngleDegrees(m_anchorX, m_anchorY, m_dragX, m_dragY);
                m_selection->RotateSelection(m_gestureObject.Get(), delta, m_gestureFlags, 45.0f);
            }
            invalidateSelection();
            break;
        case KSA_GESTURE_RUBBER_BAND:
            m_gesture = KSA_GESTURE_NONE;
            UpdateRubberBand(x, y);
            EndSelectionUpdate(false);
            break;
        case KSA_GESTURE_MOVE: {
            KDKPtr<KOMObject> object;
            if (m_layer.IsValid()) m_layer->HitTestChildren(x, y, 0, m_viewTransform.Get(), &object);
            const bool control = KeyDown(kControl), shift = KeyDown(kShift);
            KDKPtr<KOMTextObject> text;
            // A click on a text object that was already selected opens it for editing.
            if (!control && !shift && object.IsValid() && IsInSelectionSnapshot(object.Get()) &&
                object->QueryInterface(&IID_KOMTextObject, reinterpret_cast<void**>(&text)) && text.IsValid()) {
                SelectOnly(object.Get());
                ClearSelectionSnapshot();
                BeginTextEditing(text.Get());
            } else if (!control && !shift)
                SelectOnly(object.Get());
            else if (!control)
                AddToSelection(object.Get());
            else if (IsInSelectionSnapshot(object.Get()))
                RemoveFromSelection(object.Get());
            else
                AddToSelection(object.Get());
            break;
        }
        case KSA_GESTURE_ACTION:
            if (IsSameActionObject(u"ONCLICK", m_pressX, m_pressY, x, y, nullptr, nullptr))
                RunObjectAction(u"ONCLICK", 2, m_pressX, m_pressY);
            else if (!IsSameActionObject(u"ONDRAG", m_pressX, m_pressY, x, y, nullptr, nullptr))
                RunObjectAction(u"ONDRAG", 2, m_pressX, m_pressY);
            break;
        case KSA_GESTURE_CLIP_CONTROL: ToggleClipEditMode(x, y); break;
        case KSA_GESTURE_CLIP: ReleaseOnClip(key, x, y); break;
        default: break;
        }
    }
    m_gesture = KSA_GESTURE_NONE;
    if (m_gestureObject.IsValid()) {
        if (m_selection.IsValid()) m_selection->SetObjectHandleMode(m_gestureObject.Get(), 0);
        m_gestureObject.Release();
    }
    ChooseCursor(x, y);
    FlushRedraw(false);
    ClearSelectionSnapshot();
}

void KSASinglePageWindow::InvalidateSelection()
{
    if (!m_selection.IsValid()) return;
    KOSRECT update{};
    m_selection->GetUpdateRect(&update, m_viewTransform.Get());
    InvalidateArea(update.left, update.top, update.right, update.bottom);
}

// The resize flags: snapping with the grid, and aspect keeping where Shift differs from the
// object's own setting.
void KSASinglePageWindow::SelectionMoveFlags(float, float)
{
    m_gestureFlags = 0;
    m_gestureSpacing = 0;
    if (m_manager != nullptr && m_manager->GetSnapToGrid()) {
        m_gestureFlags |= KOM_SELECTION_SNAP;
        m_gestureSpacing = static_cast<float>(m_manager->GetGridSpacing());
    }
    if (m_gestureObject.IsValid() && KeyDown(kShift) != HasFixedAspectRatio(m_gestureObject.Get()))
        m_gestureFlags |= KOM_SELECTION_KEEP_ASPECT;
}

void KSASinglePageWindow::UpdateRubberBand(float x, float y)
{
    if (!m_selection.IsValid() || !m_layer.IsValid()) return;
    const bool control = KeyDown(kControl), shift = KeyDown(kShift);
    BeginSelectionUpdate();
    KOSRECT band{};
    KDKNormalizeRect(&band, m_anchorX, m_anchorY, m_dragX, m_dragY);
    InvalidateArea(band.left, band.top, band.right, band.bottom);
    if (!control && !shift)
        SetSelection(nullptr, nullptr);
    else
        RestoreSelectionSnapshot();
    m_dragX = x;
    m_dragY = y;
    KDKNormalizeRect(&band, m_anchorX, m_anchorY, m_dragX, m_dragY);
    InvalidateArea(band.left, band.top, band.right, band.bottom);

    KDKPtr<KOSList> candidates = NewList();
    KDKPtr<KOSList> ink = NewList();
    if (candidates.IsValid() && ink.IsValid()) {
        for (uint32_t i = 0; i < m_layer->GetChildCount(); ++i) {
            KDKPtr<KOMObject> child;
            if (!m_layer->GetChild(i, &child) || !IsSelectable(child.Get())) continue;
            KOSRECT bounds{};
            child->GetBoundingRect(&bounds);
            const bool point = std::fabs(bounds.right - bounds.left) <= kTolerance &&
                               std::fabs(bounds.bottom - bounds.top) <= kTolerance;
            const bool counts =
                KDKRectsIntersect(bounds, band) || (point && KDKPointInRect(bounds.left, bounds.top, band));
            if (!counts) continue;
            if (child->GetType() == KOM_TYPE_STROKE) {
                const bool inside = KDKPointInRect(bounds.left, bounds.top, band) &&
                                    KDKPointInRect(bounds.right, bounds.bottom, band);
                if (!IsInSelection(child.Get())) {
                    if (inside) ink->AddTail(child.Get());
                } else if (control && inside) {
                    candidates->AddTail(child.Get());
                }
            } else {
                candidates->AddTail(child.Get());
            }
        }
        KOMObjectFactory* factory = KOMEditorModule().objectFactory.Get();
        if (!ink->IsEmpty() && factory != nullptr) {
            KDKPtr<KOSList> ordered;
            KDKPtr<KOMGroupObject> collection;
            if (CopyObjectList(ink.Get(), m_layer.Get(), &ordered) &&
                factory->CreateCollection(ordered.Get(), &collection) && collection.IsValid())
                candidates->AddTail(collection.Get());
        }
        if (shift)
            AddObjectsToSelection(candidates.Get());
        else if (control)
            ToggleSelection(candidates.Get());
        else
            SetSelection(candidates.Get(), nullptr);
    }
    FlushRedraw(true);
    EndSelectionUpdate(false);
}

// ---- Selection bookkeeping ----------------------------------------------------------------------

void KSASinglePageWindow::EndSelectionUpdate(bool changed)
{
    if (m_selectionUpdateDepth > 0) --m_selectionUpdateDepth;
    if (changed) ++m_pendingSelectionChanges;
    if (m_selectionUpdateDepth > 0) return;
    if (GetCurrentToolId() == KOM_TOOL_SELECTION || m_pendingSelectionChanges > 0) {
        KOMEditorTools* tools = KOMEditorModule().editorTools.Get();
        if (tools != nullptr && m_selection.IsValid()) {
            tools->SetCurrentTool(KOM_TOOL_SELECTION);
            KOMSelectionObject* s = m_selection.Get();
            if (m_quietSelection)
                tools->SetSelectionProperties(0, 0, 0, 0, 0, 0, 0, 0);
            else
                tools->SetSelectionProperties(s->GetSupportedProperties() & KOM_PROPERTY_ALL,
                                              s->GetDefinedProperties() & KOM_PROPERTY_ALL, s->GetLineWidth(),
                                              s->GetLineColor(), s->GetLineStyle(), s->GetLineCaps(),
                                              s->GetFillColor(), s->GetTransparency());
            ++m_publications;
        }
        UpdateEditCommandStates();
    }
    m_pendingSelectionChanges = 0;
}

bool KSASinglePageWindow::IsAnimationPlaying(KOMObject* object)
{
    if (m_animationFollowUp) return true;
    KDKPtr<KOMAnimation> animation = KOMQuery<KOMAnimation>(object, IID_KOMAnimation);
    return animation.IsValid() && animation->IsAnimationPlaying(0xFFFFFFFF);
}

bool KSASinglePageWindow::IsSelectable(KOMObject* object)
{
    return object != nullptr && !IsAnimationPlaying(object) && !IsObjectLocked(object);
}

void KSASinglePageWindow::SetSelection(KOSList* objects, KOMObject** tracked)
{
    if (!m_selection.IsValid()) return;
    BeginSelectionUpdate();
    const int32_t position = tracked != nullptr && *tracked != nullptr ? m_selection->GetChildIndex(*tracked) : -1;
    m_selection->DeselectAll();
    if (objects != nullptr) {
        KDKPtr<KOSList> selectable = NewList();
        for (KOMObject* object : Members(objects))
            if (IsSelectable(object)) selectable->AddTail(object);
        m_selection->SelectObjects(selectable.Get(), 1);
        if (position >= 0) {
            KDKPtr<KOMObject> now;
            m_selection->GetChild(static_cast<uint32_t>(position), &now);
            *tracked = now.Get(); // the selection keeps it
        }
    }
    EndSelectionUpdate(objects != nullptr);
}

void KSASinglePageWindow::SelectOnly(KOMObject* object)
{
    if (!m_selection.IsValid()) return;
    BeginSelectionUpdate();
    m_selection->DeselectAll();
    const bool selected = object != nullptr && IsSelectable(object);
    if (selected) m_selection->SelectObject(object);
    EndSelectionUpdate(selected);
}

void KSASinglePageWindow::AddObjectsToSelection(KOSList* objects)
{
    if (!m_selection.IsValid()) return;
    BeginSelectionUpdate();
    KDKPtr<KOSList> selectable = NewList();
    for (KOMObject* object : Members(objects))
        if (IsSelectable(object)) selectable->AddTail(object);
    m_selection->SelectObjects(selectable.Get(), 1);
    EndSelectionUpdate(true);
}

void KSASinglePageWindow::AddToSelection(KOMObject* object)
{
    if (!m_selection.IsValid() || !IsSelectable(object)) return;
    BeginSelectionUpdate();
    KOMObjectFactory* factory = KOMEditorModule().objectFactory.Get();
    bool merged = false;
    if (object->GetType() == KOM_TYPE_STROKE && factory != nullptr && m_layer.IsValid()) {
        KDKPtr<KOSList> members;
        for (uint32_t i = m_selection->GetChildCount(); i-- > 0;) {
            KDKPtr<KOMObject> item;
            if (!m_selection->GetChild(i, &item)) continue;
            if (item->GetType() == KOM_TYPE_STROKE || IsUnrotatedCollection(item.Get())) {
                CollectObjectsRecursive(item.Get(), &members);
                m_selection->DeselectObjectAt(i);
                break;
            }
        }
        if (members.IsValid() && !members->IsEmpty()) {
            members->AddTail(object);
            KDKPtr<KOSList> ordered;
            KDKPtr<KOMGroupObject> collection;
            if (CopyObjectList(members.Get(), m_layer.Get(), &ordered) &&
                factory->CreateCollection(ordered.Get(), &collection) && collection.IsValid()) {
                m_selection->SelectObject(collection.Get());
                merged = true;
            }
        }
    }
    if (!merged) m_selection->SelectObject(object);
    EndSelectionUpdate(true);
}

void KSASinglePageWindow::RemoveFromSelection(KOMObject* object)
{
    if (!m_selection.IsValid() || object == nullptr) return;
    BeginSelectionUpdate();
    bool found = false;
    if (object->GetType() == KOM_TYPE_STROKE) {
        const uint32_t id = object->GetId();
        for (uint32_t i = 0; i < m_selection->GetChildCount() && !found; ++i) {
            KDKPtr<KOMObject> item;
            if (!m_selection->GetChild(i, &item) || !IsUnrotatedCollection(item.Get())) continue;
            KDKPtr<KOSList> flat;
            CollectObjectsRecursive(item.Get(), &flat);
            std::vector<KOMObject*> members = Members(flat.Get());
            const auto it = std::find_if(members.begin(), members.end(),
                                         [id](KOMObject* m) { return m->GetId() == id; });
            if (it == members.end()) continue;
            found = true;
            m_selection->DeselectObjectAt(i);
            members.erase(it);
            if (members.size() == 1) {
                m_selection->SelectObject(members.front());
            } else if (members.size() > 1) {
                KDKPtr<KOSList> rest = NewList();
                for (KOMObject* m : members) rest->AddTail(m);
                KDKPtr<KOSList> ordered;
                KDKPtr<KOMGroupObject> collection;
                KOMObjectFactory* factory = KOMEditorModule().objectFactory.Get();
                if (factory != nullptr && CopyObjectList(rest.Get(), m_layer.Get(), &ordered) &&
                    factory->CreateCollection(ordered.Get(), &collection) && collection.IsValid())
                    m_selection->SelectObject(collection.Get());
            }
        }
    }
    if (!found) m_selection->DeselectObject(object);
    EndSelectionUpdate(false);
}

void KSASinglePageWindow::ToggleSelection(KOSList* objects)
{
    if (!m_selection.IsValid()) return;
    BeginSelectionUpdate();
    for (KOMObject* object : Members(objects)) {
        if (IsInSelectionSnapshot(object))
            RemoveFromSelection(object);
        else if (IsSelectable(object))
            m_selection->SelectObject(object);
    }
    EndSelectionUpdate(false);
}

void KSASinglePageWindow::TakeSelectionSnapshot()
{
    m_pressSelection.clear();
    if (!m_selection.IsValid()) return;
    for (uint32_t i = 0; i < m_selection->GetChildCount(); ++i) {
        KDKPtr<KOMObject> item;
        if (m_selection->GetChild(i, &item)) m_pressSelection.push_back(item);
    }
}

void KSASinglePageWindow::RestoreSelectionSnapshot()
{
    if (!m_selection.IsValid()) return;
    BeginSelectionUpdate();
    SetSelection(nullptr, nullptr);
    const std::vector<KDKPtr<KOMObject>> snapshot = m_pressSelection;
    for (const KDKPtr<KOMObject>& item : snapshot) AddToSelection(item.Get());
    EndSelectionUpdate(false);
}

bool KSASinglePageWindow::IsInSelectionSnapshot(KOMObject* object)
{
    if (object == nullptr) return false;
    for (const KDKPtr<KOMObject>& item : m_pressSelection) {
        if (item->GetId() == object->GetId()) return true;
        if (item->GetType() == KOM_TYPE_COLLECTION &&
            ContainsObject(object, static_cast<KOMGroupObject*>(item.Get())))
            return true;
    }
    return false;
}

bool KSASinglePageWindow::IsInSelection(KOMObject* object, KOMGroupObject* container)
{
    if (container == nullptr) container = m_selection.Get();
    return ContainsObject(object, container);
}

bool KSASinglePageWindow::ContainsObject(KOMObject* object, KOMGroupObject* container)
{
    if (object == nullptr || container == nullptr) return false;
    const uint32_t id = object->GetId();
    for (uint32_t i = 0; i < container->GetChildCount(); ++i) {
        KDKPtr<KOMObject> child;
        if (!container->GetChild(i, &child)) continue;
        if (child->GetId() == id) return true;
        if (child->GetType() == KOM_TYPE_COLLECTION && ContainsObject(object, static_cast<KOMGroupObject*>(child.Get())))
            return true;
    }
    return false;
}

int32_t KSASinglePageWindow::GetObjectIndexInLayer(KOMObject* object, KOMLayerObject* layer)
{
    if (object == nullptr || layer == nullptr) return -1;
    const int32_t index = layer->GetChildIndex(object);
    if (index != -1 || object->GetType() != KOM_TYPE_COLLECTION) return index;
    KDKPtr<KOSList> members;
    KOSInterface* first = nullptr;
    if (!CollectObjectsRecursive(object, &members) || !members->GetHead(&first)) return -1;
    return layer->GetChildIndex(static_cast<KOMObject*>(first));
}

bool KSASinglePageWindow::GetSelectedObjectsInZOrder(KOSList** out)
{
    *out = nullptr;
    KDKPtr<KOSList> list = NewList();
    if (!list.IsValid() || !m_selection.IsValid()) return false;
    std::vector<std::pair<int32_t, KDKPtr<KOMObject>>> items;
    for (uint32_t i = 0; i < m_selection->GetChildCount(); ++i) {
        KDKPtr<KOMObject> item;
        if (m_selection->GetChild(i, &item)) items.emplace_back(GetObjectIndexInLayer(item.Get(), m_layer.Get()), item);
    }
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& item : items) list->AddTail(item.second.Get());
    *out = list.Get();
    (*out)->AddRef();
    return true;
}

// ---- Cursors ------------------------------------------------------------------------------------

std::u16string KSASinglePageWindow::ActionAt(const char16_t* kind, float x, float y, KOMObject** object)
{
    if (object != nullptr) *object = nullptr;
    if (!m_layer.IsValid()) return {};
    const uint32_t hit = HitTest(m_layer.Get(), x, y);
    KDKPtr<KOMObject> top, leaf;
    if ((hit & 0xFF) == 0 || !ObjectAtHit(m_layer.Get(), hit, x, y, &top) ||
        !GetHitLeafObject(top.Get(), hit >> 16, x, y, 0, &leaf))
        return {};
    // The action belongs to the innermost object that carries one.
    for (KDKPtr<KOMObject> current = leaf; current.IsValid();) {
        std::u16string action;
        if (KOMGetMetaDataText(current.Get(), kind, action)) {
            if (object != nullptr) {
                *object = current.Get();
                (*object)->AddRef();
            }
            return action;
        }
        KDKPtr<KOMObject> parent;
        if (!current->GetParent(&parent) || !parent.IsValid() || parent->GetType() == KOM_TYPE_LAYER) break;
        current = parent;
    }
    return {};
}

void KSASinglePageWindow::ChooseCursor(float x, float y)
{
    std::u16string name = u"IMAGE_CURSOR_POINTER";
    bool grey = false;
    const uint32_t tool = GetCurrentToolId();
    auto actionCursor = [&name](const std::u16string& action, const char16_t* none) {
        if (action.empty()) name = none;
        else if (action == u"HYPERLINK") name = u"IMAGE_CURSOR_HYPERLINK";
        else if (action == u"CLONE") name = u"IMAGE_CURSOR_CLONE";
        else if (action == u"AUDIO") name = u"IMAGE_CURSOR_AUDIO";
        else if (action == u"ANIMATION") name = u"IMAGE_CURSOR_ANIMATION";
    };
    switch (tool) {
    case KOM_TOOL_PEN:
    case KOM_TOOL_SHAPE_RECOGNITION: name = u"IMAGE_CURSOR_PEN"; break;
    case KOM_TOOL_HIGHLIGHTER: name = u"IMAGE_CURSOR_HIGHLIGHTER"; break;
    case KOM_TOOL_BRUSH: name = u"IMAGE_CURSOR_BRUSH"; break;
    case KOM_TOOL_ERASER: name = u"IMAGE_CURSOR_ERASER"; break;
    case KOM_TOOL_FILL: name = u"IMAGE_CURSOR_FILL"; break;
    case KOM_TOOL_TEXT: name = u"IMAGE_CURSOR_CROSSHAIR"; break;
    case KOM_TOOL_ZOOM_IN: name = AtLargestZoom() ? u"IMAGE_CURSOR_INVALID" : u"IMAGE_CURSOR_ZOOM_IN"; break;
    case KOM_TOOL_ZOOM_OUT:
        name = std::fabs(m_zoom - KSA_ZOOM_STEPS[0]) <= kTolerance ? u"IMAGE_CURSOR_INVALID" : u"IMAGE_CURSOR_ZOOM_OUT";
        break;
    default:
        if (IsLineOrShape(tool)) name = u"IMAGE_CURSOR_CROSSHAIR";
        break;
    }
    if (tool == KSA_TOOL_PENDING_INSERT && m_pendingCursor.IsValid()) {
        if (!m_cursorName.empty()) {
            m_cursorName.clear();
            if (m_pageWindow.IsValid()) m_pageWindow->SetCursor(m_pendingCursor.Get(), m_pendingHotSpot.x, m_pendingHotSpot.y);
        }
        return;
    }
    if ((tool == KOM_TOOL_SELECTION || tool == KSA_TOOL_PENDING_INSERT) && m_document.IsValid() &&
        m_selection.IsValid()) {
        const KOMEditorState& state = KOMEditorModule();
        switch (m_gesture) {
        case KSA_GESTURE_NONE:
        case KSA_GESTURE_RESIZE: {
            const uint32_t selectionHit = HitTest(m_selection.Get(), x, y);
            const uint32_t layerHit = HitTest(m_layer.Get(), x, y);
            if ((selectionHit & 0xFF) == 2) {
                KDKPtr<KOMObject> owner;
                if ((selectionHit >> 16) >= 0xFFFE)
                    m_selection->HitTestHandles(x, y, 0, m_viewTransform.Get(), &owner);
                else
                    m_selection->GetChild(selectionHit >> 16, &owner);
                const uint32_t handle = (selectionHit >> 8) & 0xFF;
                if (handle == 0xFF) {
                    name = u"IMAGE_CURSOR_ROTATE";
                } else if (owner.IsValid()) {
                    KOS_POINTF a{}, b{};
                    float angle = 0;
                    owner->GetRect(&a, &b, &angle);
                    if ((b.x - a.x) * (b.y - a.y) < 0) angle += 90;
                    angle = angle - 45 + 45 * static_cast<float>(handle);
                    if (angle >= 360) angle -= 360;
                    if (angle < 0) angle += 360;
                    static constexpr const char16_t* kByOctant[8] = {
                        u"IMAGE_CURSOR_VERTICAL",      u"IMAGE_CURSOR_DIAGONAL_UP", u"IMAGE_CURSOR_HORIZONTAL",
                        u"IMAGE_CURSOR_DIAGONAL_DOWN", u"IMAGE_CURSOR_VERTICAL",    u"IMAGE_CURSOR_DIAGONAL_UP",
                        u"IMAGE_CURSOR_HORIZONTAL",    u"IMAGE_CURSOR_DIAGONAL_DOWN"};
                    name = kByOctant[static_cast<int>(std::floor((angle + 22.5f) / 45.0f)) % 8];
                }
            } else if (IsKind(layerHit, state.namedIds[0])) {
                const std::u16string click = ActionAt(u"ONCLICK", x, y, nullptr);
                const std::u16string drag = ActionAt(u"ONDRAG", x, y, nullptr);
                if (!click.empty() && !drag.empty() && click != drag)
                    name = u"IMAGE_CURSOR_COMPLEX";
                else
                    actionCursor(click.empty() ? drag : click, u"IMAGE_CURSOR_HAND");
            } else if (IsKind(layerHit, state.namedIds[1])) {
                name = u"IMAGE_CURSOR_HAND";
            } else if ((selectionHit & 0xFF) == 1) {
                name = u"IMAGE_CURSOR_MOVE";
            } else if ((layerHit & 0xFF) == 1) {
                KDKPtr<KOMObject> object;
                if (!ObjectAtHit(m_layer.Get(), layerHit, x, y, &object) || !IsAnimationPlaying(object.Get()))
                    name = u"IMAGE_CURSOR_MOVE";
            }
            break;
        }
        case KSA_GESTURE_ROTATE: name = u"IMAGE_CURSOR_ROTATE"; break;
        case KSA_GESTURE_MOVE: name = u"IMAGE_CURSOR_MOVE"; break;
        case KSA_GESTURE_CLIP:
        case KSA_GESTURE_CLIP_CONTROL: name = u"IMAGE_CURSOR_HAND"; break;
        case KSA_GESTURE_ACTION: {
            KDKPtr<KOMObject> atPress, here;
            const std::u16string pressClick = ActionAt(u"ONCLICK", m_pressX, m_pressY, &atPress);
            ActionAt(u"ONCLICK", x, y, &here);
            const bool sameClick = !pressClick.empty() && atPress.Get() == here.Get();
            KDKPtr<KOMObject> dragPress, dragHere;
            const std::u16string pressDrag = ActionAt(u"ONDRAG", m_pressX, m_pressY, &dragPress);
            ActionAt(u"ONDRAG", x, y, &dragHere);
            const bool sameDrag = !pressDrag.empty() && dragPress.Get() == dragHere.Get();
            if (sameClick) {
                if (sameDrag && pressDrag != pressClick)
                    name = u"IMAGE_CURSOR_COMPLEX";
                else
                    actionCursor(pressClick, u"IMAGE_CURSOR_INVALID");
            } else {
                grey = sameDrag && pressDrag != u"CLONE";
                actionCursor(pressDrag, u"IMAGE_CURSOR_INVALID");
            }
            break;
        }
        default: break;
        }
    }
    if (name == m_cursorName && grey == m_cursorGrey) return;
    SetPageWindowCursor(name, grey);
}

void KSASinglePageWindow::SetPageWindowCursor(const std::u16string& name, bool grey)
{
    m_cursorName = name;
    m_cursorGrey = grey;
    KOMCursorManager* cursors = KOMEditorModule().cursorManager.Get();
    KOS_POINTF hotSpot{};
    KGSImage* image = cursors != nullptr ? cursors->GetCursor(name.c_str(), &hotSpot, grey) : nullptr;
    if (image != nullptr && m_pageWindow.IsValid()) m_pageWindow->SetCursor(image, hotSpot.x, hotSpot.y);
}
