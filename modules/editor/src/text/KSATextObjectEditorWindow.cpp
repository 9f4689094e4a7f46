#include "KSATextObjectEditorWindow.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "KOMCursorManager.h"
#include "KOMEditorGlobals.h"
#include "KOMHelperSupport.h"
#include "KOMTextEditorImpl.h"
#include "KSASinglePageWindow.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKGeometry.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphics.h"
#include "kom/KOMContainers.h"
#include "kom/KOMDocumentManager.h"
#include "kom/KOMEditorEvents.h"
#include "kos/KOSSystem.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowSystem.h"

namespace {

constexpr float kMinimumFrameWidth = 14.0f;
constexpr float kCornerReach = 5.0f;
constexpr float kHandleRadius = 5.0f;
constexpr float kMirrorTolerance = 0.0001f;
constexpr uint32_t kFrameStyle = 0x4000;        // double-buffered; hidden
constexpr uint32_t kEditStyle = 0x20001002;     // visible, events to the frame, height follows the text
constexpr uint32_t kEditNoWrap = 0x10000000;    // the width follows the text too
constexpr uint8_t kEscape = 71;
constexpr uint32_t kWindowColor = 1;
constexpr uint32_t kMixedColor = 0x00FFFFFF;
constexpr uint32_t kAllProperties = 0xFFFFFFFF;

bool IsVisibleObject(KOMObject* object) { return object->GetTransparency() != 0; }
bool HasAlpha(uint32_t argb) { return (argb >> 24) != 0; }

} // namespace

KSATextObjectEditorWindow* KSATextObjectEditorWindow::Create(KOMTextObject* object, KWSWindow* parent,
                                                             uint32_t frameColor, uint32_t handleColor,
                                                             KSATextObjectEditorNotify* notify,
                                                             KOMDocumentManager* manager)
{
    if (object == nullptr) return nullptr;
    auto* editor = new (std::nothrow) KSATextObjectEditorWindow(object, frameColor, handleColor, notify, manager);
    if (editor == nullptr) return nullptr;
    if (!editor->Construct(parent)) {
        editor->Release();
        return nullptr;
    }
    return editor;
}

KSATextObjectEditorWindow::KSATextObjectEditorWindow(KOMTextObject* object, uint32_t frameColor, uint32_t handleColor,
                                                     KSATextObjectEditorNotify* notify, KOMDocumentManager* manager)
    : m_object(object), m_notify(notify), m_manager(manager), m_frameColor(frameColor), m_handleColor(handleColor)
{
}

// The page window's zoom: its view transform without scrolling, as x and y scale.
bool KSATextObjectEditorWindow::GetScale(double* sx, double* sy)
{
    *sx = *sy = 1.0;
    auto* page = dynamic_cast<KSASinglePageWindow*>(m_notify);
    KDKPtr<KOSTransform> transform;
    if (page == nullptr || !page->GetViewTransform(2, &transform) || !transform.IsValid()) return false;
    *sx = transform->GetScaleX();
    *sy = transform->GetScaleY();
    return true;
}

bool KSATextObjectEditorWindow::Construct(KWSWindow* parent)
{
    if (!KDKWindowFactory.IsValid() || !KDKGeometryFactory.IsValid() || !m_listener.IsValid()) return false;
    double sx = 1, sy = 1;
    GetScale(&sx, &sy);
    KDKPtr<KOSTransform> scaling;
    if (!KDKGeometryFactory->CreateIdentity(&scaling) || !scaling.IsValid()) return false;
    scaling->SetScaling(sx, sy);

    if (!KDKWindowFactory->CreateWindow(u"WINDOW_TEXT_OBJECT_EDITOR", 0, 0, 100, 100, kFrameStyle, 0, parent,
                                        &m_window) ||
        m_window == nullptr)
        return false;

    KOSSIZE text{};
    m_object->GetTextAreaSize(&text);
    const float editWidth = std::floor(static_cast<float>(sx * text.width));
    const float editHeight = std::ceil(static_cast<float>(sy * text.height));

    const bool visible = IsVisibleObject(m_object.Get());
    const float lineWidth = m_object->GetLineWidth();
    if (visible && HasAlpha(m_object->GetLineColor()) && lineWidth > m_frameWidth) m_frameWidth = std::ceil(lineWidth);

    uint32_t style = kEditStyle;
    KDKPtr<KOMObject> container;
    const bool placed = m_object->GetParent(&container) && container.IsValid();
    container.Release();
    if (!placed) {
        const float size = KOMTextEditor() != nullptr ? KOMTextEditor()->GetFontSize() : 0.0f;
        if (size > editWidth || (size > -0.0001f && size < 0.0001f)) style |= kEditNoWrap;
    }

    KDKPtr<KWSWindow> edit;
    if (!KDKWindowFactory->CreateFormattedEditWindow(u"WINDOW_EDIT", m_frameWidth, m_frameWidth, editWidth, editHeight,
                                                     style, 0, m_window, u"", scaling.Get(), &edit) ||
        !edit.IsValid() || !edit->QueryInterface(&IID_KWSFormattedEditWindow, reinterpret_cast<void**>(&m_edit)))
        return false;

    const uint32_t fill = m_object->GetFillColor();
    m_edit->SetBackgroundColor(visible && HasAlpha(fill) ? fill : 0xFFFFFFFF);

    float outerW = 0, outerH = 0, clientW = 0, clientH = 0;
    m_edit->GetSize(&outerW, &outerH);
    m_edit->GetClientSize(&clientW, &clientH);
    KDKPtr<KOSString> rtf;
    m_object->GetText(&rtf);
    m_edit->SetRtf(KOMText(rtf.Get()).c_str());
    m_edit->SetSelection(-1, -1);

    m_face = EditFace();
    m_textColor = m_edit->GetTextColor();
    m_styleMask = m_edit->GetFontStyleMask();
    m_styles = m_edit->GetFontStyle();
    m_fontSize = m_edit->GetFontSize();
    m_alignment = m_edit->GetAlignment();
    m_bullet = m_edit->IsBullet();

    if ((style & kEditNoWrap) == 0) {
        outerW = std::floor(editWidth) + outerW - clientW;
        outerH = std::ceil(editHeight) + outerH - clientH;
        m_edit->SetSize(outerW, outerH);
    }
    m_window->SetSize(2 * m_frameWidth + outerW, 2 * m_frameWidth + outerH);

    if (IsTextEmpty()) SyncTextFormat(kAllProperties);
    else PushFormatToEditor(true);

    const uint32_t now = KDKSystem.IsValid() ? KDKSystem->GetTickCount() : 0;
    m_pressGuardTime = now + (KDKWindowSystem.IsValid() ? KDKWindowSystem->GetDoubleClickTime() / 2 : 0);

    m_window->AddListener(m_listener.Get());
    if (KOMTextEditorImpl* editor = KOMTextEditor()) m_listeningToEditor = editor->AddListener(m_listener.Get());
    return true;
}

KSATextObjectEditorWindow::~KSATextObjectEditorWindow()
{
    if (m_listeningToEditor && KOMTextEditor() != nullptr) KOMTextEditor()->RemoveListener(m_listener.Get());
    if (m_window != nullptr && m_listener.IsValid()) m_window->RemoveListener(m_listener.Get());
    m_object.Release();
    m_edit.Release();
    if (m_window != nullptr) {
        m_window->Close();
        m_window->Release();
        m_window = nullptr;
    }
}

uint32_t KSATextObjectEditorWindow::AddRef() { return m_count.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t KSATextObjectEditorWindow::Release()
{
    const uint32_t n = m_count.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 1 && m_fontDialog.IsValid()) m_fontDialog->Close(); // ends the dialog's modal loop
    if (n == 0) delete this;
    return n;
}

bool KSATextObjectEditorWindow::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    if (id != nullptr && *id == IID_KOSInterface) {
        AddRef();
        *out = static_cast<KOSInterface*>(this);
        return true;
    }
    *out = nullptr;
    return false;
}

std::u16string KSATextObjectEditorWindow::EditFace()
{
    KDKPtr<KOSString> face;
    if (!m_edit->GetFontName(&face) || !face.IsValid()) return {};
    return KOMText(face.Get());
}

// ---- Edit operations ---------------------------------------------------------------------------

void KSATextObjectEditorWindow::SetAlignment(int32_t alignment) { m_edit->SetAlignment(alignment); }
int32_t KSATextObjectEditorWindow::GetAlignment() { return m_edit->GetAlignment(); }
void KSATextObjectEditorWindow::SelectAll() { m_edit->SetSelection(0, -1); }
bool KSATextObjectEditorWindow::HasSelection()
{
    int32_t start = 0, end = 0;
    m_edit->GetSelection(&start, &end);
    return start != end;
}
void KSATextObjectEditorWindow::Undo() { m_edit->Undo(); }
void KSATextObjectEditorWindow::Redo() { m_edit->Redo(); }
void KSATextObjectEditorWindow::Cut() { m_edit->Cut(); }
void KSATextObjectEditorWindow::Copy() { m_edit->Copy(); }
void KSATextObjectEditorWindow::Paste() { m_edit->Paste(); }
void KSATextObjectEditorWindow::Delete() { m_edit->Delete(); }
bool KSATextObjectEditorWindow::CanUndo() { return m_edit->CanUndo(); }
bool KSATextObjectEditorWindow::CanRedo() { return m_edit->CanRedo(); }
bool KSATextObjectEditorWindow::CanPaste() { return m_edit->CanPaste(); }

bool KSATextObjectEditorWindow::IsTextModified()
{
    KDKPtr<KOSString> edited, stored;
    m_edit->GetRtf(&edited);
    m_object->GetText(&stored);
    return KOMText(edited.Get()) != KOMText(stored.Get());
}

bool KSATextObjectEditorWindow::IsTextEmpty()
{
    KDKPtr<KOSString> text;
    m_edit->GetWindowText(&text);
    return KOMText(text.Get()).empty();
}

void KSATextObjectEditorWindow::ShowFontDialog()
{
    KDKPtr<KOSInterface> self(this); // survives the modal loop
    if (!KDKWindowFactory.IsValid() || m_fontDialog.IsValid()) return;
    const std::u16string face = EditFace();
    if (!KDKWindowFactory->CreateFontWindow(face.c_str(), static_cast<float>(m_edit->GetFontSize()),
                                            m_edit->GetTextColor(), m_edit->GetFontStyle(), m_edit->GetFontStyleMask(),
                                            &m_fontDialog) ||
        !m_fontDialog.IsValid())
        return;
    KDKPtr<KWSFontWindow> dialog = m_fontDialog;
    KDKPtr<KWSWindow> owner;
    if (m_manager != nullptr) m_manager->GetHostWindow(&owner);
    const uint32_t result = dialog->DoModal(owner.Get());
    owner.Release();
    if (result == 1 && m_edit.IsValid()) {
        KDKPtr<KOSString> chosen;
        dialog->GetFaceName(&chosen);
        const std::u16string chosenFace = KOMText(chosen.Get());
        const int32_t size = dialog->GetPointSize();
        const uint32_t colour = dialog->GetColor();
        if (!chosenFace.empty()) m_edit->SetFontName(chosenFace.c_str());
        if (size != 0) m_edit->SetFontSize(size);
        if (colour != kMixedColor) m_edit->SetTextColor(colour);
        m_edit->SetFontStyle(dialog->GetFontStyle(), dialog->GetFontStyleMask());
        m_edit->SetFocus();
    }
    m_fontDialog.Release();
}

KOMTextObject* KSATextObjectEditorWindow::CommitText(bool write)
{
    if (write) {
        KDKPtr<KOSString> edited, stored;
        m_edit->GetRtf(&edited);
        m_object->GetText(&stored);
        const std::u16string next = KOMText(edited.Get()), old = KOMText(stored.Get());
        KDKPtr<KOMObject> container;
        const bool placed = m_object->GetParent(&container) && container.IsValid();
        double sx = 1, sy = 1;
        GetScale(&sx, &sy);
        float clientW = 0, clientH = 0;
        m_edit->GetClientSize(&clientW, &clientH);
        float width = static_cast<float>(std::ceil(clientW / sx));
        const float height = static_cast<float>(std::ceil(clientH / sy));
        if (next != old) {
            if (placed) {
                KOSSIZE current{};
                m_object->GetTextAreaSize(&current);
                width = std::max(width, current.width); // editing never narrows a placed object
            }
            if (placed && IsTextEmpty()) {
                KDKPtr<KOMLayerObject> layer;
                if (container->QueryInterface(&IID_KOMLayerObject, reinterpret_cast<void**>(&layer)) && layer.IsValid())
                    layer->RemoveObject(m_object.Get());
            } else {
                m_object->SetTextAndSize(next.c_str(), width, height);
            }
        }
    }
    m_object->AddRef();
    return m_object.Get();
}

// ---- Frame geometry ----------------------------------------------------------------------------

int32_t KSATextObjectEditorWindow::HitTestCorner(float x, float y)
{
    float w = 0, h = 0;
    m_window->GetClientSize(&w, &h);
    const float half = m_frameWidth / 2;
    const KOS_POINTF corners[4] = {{half, half}, {w - half, half}, {w - half, h - half}, {half, h - half}};
    for (int32_t i = 0; i < 4; ++i)
        if (KDKDistance(corners[i].x, corners[i].y, x, y) < kCornerReach) return i;
    return KSA_NO_CORNER;
}

void KSATextObjectEditorWindow::MirrorCornerHandles(int32_t handles[4], KOS_POINTF first, KOS_POINTF second)
{
    const bool mirroredX = first.x >= second.x + kMirrorTolerance;
    const bool mirroredY = first.y >= second.y + kMirrorTolerance;
    auto map = [&](int32_t (*swap)(int32_t)) {
        for (int i = 0; i < 4; ++i) handles[i] = swap(handles[i]);
    };
    if (mirroredX && mirroredY)
        map([](int32_t h) { return h == 0 ? 4 : h == 4 ? 0 : h == 2 ? 6 : h == 6 ? 2 : h; });
    else if (mirroredX)
        map([](int32_t h) { return h == 0 ? 2 : h == 2 ? 0 : h == 4 ? 6 : h == 6 ? 4 : h; });
    else if (mirroredY)
        map([](int32_t h) { return h == 0 ? 6 : h == 6 ? 0 : h == 2 ? 4 : h == 4 ? 2 : h; });
}

void KSATextObjectEditorWindow::RotateCornerHandles(int32_t handles[4], float rotation)
{
    if (!(rotation > 90.0f && rotation < 270.0f)) return;
    for (int i = 0; i < 4; ++i) handles[i] = (handles[i] + 4) % 8;
}

void KSATextObjectEditorWindow::UpdateCursor(float x, float y)
{
    const int32_t corner = HitTestCorner(x, y);
    const char16_t* name = corner == KSA_NO_CORNER              ? u"IMAGE_CURSOR_MOVE"
                           : corner == 0 || corner == 2         ? u"IMAGE_CURSOR_DIAGONAL_DOWN"
                                                                : u"IMAGE_CURSOR_DIAGONAL_UP";
    KOMCursorManager* cursors = KOMEditorModule().cursorManager.Get();
    KOS_POINTF hotSpot{};
    KGSImage* image = cursors != nullptr ? cursors->GetCursor(name, &hotSpot, false) : nullptr;
    if (image != nullptr) m_window->SetCursor(image, hotSpot.x, hotSpot.y);
}

void KSATextObjectEditorWindow::BeginFrameDrag(float x, float y)
{
    float fx = 0, fy = 0;
    m_window->GetPosition(&fx, &fy);
    const float px = fx + x, py = fy + y;
    const int32_t corner = HitTestCorner(x, y);
    if (m_notify == nullptr) return;
    if (corner == KSA_NO_CORNER) {
        m_notify->OnFrameMoveStart(px, py);
        return;
    }
    KOS_POINTF first{}, second{};
    float rotation = 0;
    m_object->GetRect(&first, &second, &rotation);
    int32_t handles[4] = {0, 2, 4, 6};
    MirrorCornerHandles(handles, first, second);
    RotateCornerHandles(handles, rotation);
    m_notify->OnFrameResizeStart(handles[corner], px, py);
}

void KSATextObjectEditorWindow::PaintFrame(KGSGraphics* graphics)
{
    float w = 0, h = 0;
    m_window->GetClientSize(&w, &h);
    const uint32_t background = KDKWindowSystem.IsValid() ? KDKWindowSystem->GetSystemColor(kWindowColor) : 0xFFFFFFFF;
    graphics->FillRectangle(0, 0, w, h, background);
    const float half = m_frameWidth / 2;
    const float l = half, t = half, r = w - half, b = h - half;
    const uint32_t editBackground = m_edit->GetBackgroundColor();
    if (editBackground != background) graphics->FillRectangle(l, t, r, b, editBackground);
    KOMSettingsManager* settings = KOMEditorModule().settingsManager.Get();
    graphics->SetSmoothing(settings != nullptr && settings->GetAntialiasing());
    const uint32_t lineColor = m_object->GetLineColor();
    if (IsVisibleObject(m_object.Get()) && HasAlpha(lineColor))
        graphics->DrawRectangle(l, t, r, b, lineColor, m_object->GetLineWidth(), m_object->GetLineStyle(), 0, false);
    const KOS_POINTF frame[5] = {{l, t}, {r, t}, {r, b}, {l, b}, {l, t}};
    graphics->DrawLines(frame, 5, m_frameColor, 2.0f, 1, 2, 2, 2);
    for (int i = 0; i < 4; ++i) {
        const KOS_POINTF c = frame[i];
        graphics->FillEllipse(c.x - kHandleRadius, c.y - kHandleRadius, c.x + kHandleRadius, c.y + kHandleRadius,
                              m_handleColor);
        graphics->DrawEllipse(c.x - kHandleRadius, c.y - kHandleRadius, c.x + kHandleRadius, c.y + kHandleRadius,
                              m_frameColor, 1.0f, 0, 2, false);
    }
}

// ---- Formatting in step with the text editor ---------------------------------------------------

void KSATextObjectEditorWindow::PushFormatToEditor(bool force)
{
    m_syncing = true;
    const uint32_t colour = m_edit->GetTextColor();
    const std::u16string face = EditFace();
    const uint32_t styleMask = m_edit->GetFontStyleMask();
    const uint32_t styles = m_edit->GetFontStyle();
    const int32_t size = m_edit->GetFontSize();
    const int32_t alignment = m_edit->GetAlignment();
    const int32_t bullet = m_edit->IsBullet();
    const bool same = colour == m_textColor && face == m_face && styleMask == m_styleMask && styles == m_styles &&
                      size == m_fontSize && alignment == m_alignment && bullet == m_bullet;
    if (!same || force) {
        uint32_t valid = KOM_PROP_TEXT_STYLES;
        if (colour != kMixedColor) valid |= KOM_PROP_TEXT_COLOR;
        if (size != 0) valid |= KOM_PROP_FONT_SIZE;
        if (alignment != -1) valid |= KOM_PROP_ALIGNMENT;
        if (bullet != -1) valid |= KOM_PROP_BULLET;
        if (!face.empty()) valid |= KOM_PROP_FONT_FACE;
        if (KOMTextEditorImpl* editor = KOMTextEditor())
            editor->SetTextFormat(0x3F00, valid, face.empty() ? nullptr : face.c_str(), static_cast<float>(size),
                                  colour, styles, styleMask, static_cast<uint32_t>(alignment),
                                  static_cast<uint32_t>(bullet));
        m_textColor = colour;
        m_face = face;
        m_styleMask = styleMask;
        m_styles = styles;
        m_fontSize = size;
        m_alignment = alignment;
        m_bullet = bullet;
    }
    m_syncing = false;
}

void KSATextObjectEditorWindow::SyncTextFormat(uint32_t mask)
{
    KOMTextEditorImpl* editor = KOMTextEditor();
    if (m_syncing || editor == nullptr) return;
    const uint32_t order[] = {KOM_PROP_FONT_FACE, KOM_PROP_TEXT_COLOR, KOM_PROP_TEXT_STYLES,
                              KOM_PROP_FONT_SIZE, KOM_PROP_ALIGNMENT,  KOM_PROP_BULLET};
    for (uint32_t bit : order) {
        if ((mask & bit) == 0) continue;
        // Asked per property: a value written back below makes the editor report (and this
        // method apply) it before the loop goes on.
        const bool valid = (editor->GetValidProperties() & bit) != 0;
        switch (bit) {
        case KOM_PROP_FONT_FACE:
            if (valid) {
                KDKPtr<KOSString> face;
                if (editor->GetFontFace(&face) && face.IsValid()) {
                    m_face = KOMText(face.Get());
                    m_edit->SetFontName(m_face.c_str());
                }
            } else {
                editor->SetFontFace(m_face.c_str());
            }
            break;
        case KOM_PROP_TEXT_COLOR:
            if (valid) {
                m_textColor = editor->GetTextColor();
                m_edit->SetTextColor(m_textColor);
            } else {
                editor->SetTextColor(m_textColor);
            }
            break;
        case KOM_PROP_TEXT_STYLES:
            if (valid) {
                m_styles = editor->GetTextStyles();
                m_styleMask = editor->GetTextStyleMask();
                m_edit->SetFontStyle(m_styles, m_styleMask);
            } else {
                editor->SetTextStyles(m_styles, m_styleMask);
            }
            break;
        case KOM_PROP_FONT_SIZE:
            if (valid) {
                m_fontSize = static_cast<int32_t>(editor->GetFontSize());
                m_edit->SetFontSize(m_fontSize);
            } else {
                editor->SetFontSize(static_cast<float>(m_fontSize));
            }
            break;
        case KOM_PROP_ALIGNMENT:
            if (valid) {
                m_alignment = static_cast<int32_t>(editor->GetAlignment());
                m_edit->SetAlignment(m_alignment);
            } else {
                editor->SetAlignment(static_cast<uint32_t>(m_alignment));
            }
            break;
        default:
            if (valid) {
                m_bullet = static_cast<int32_t>(editor->GetBullet());
                m_edit->SetBullet(m_bullet);
            } else {
                editor->SetBullet(static_cast<uint32_t>(m_bullet));
            }
            break;
        }
    }
    m_window->Redraw(1, nullptr);
    m_window->SetFocus();
}

// ---- Events ------------------------------------------------------------------------------------

bool KSATextObjectEditorWindow::IsFrame(KWSWindow* window) const
{
    return window != nullptr && m_window != nullptr && window->GetID() == m_window->GetID();
}

bool KSATextObjectEditorWindow::IsEdit(KWSWindow* window) const
{
    return window != nullptr && m_edit.IsValid() && window->GetID() == m_edit->GetID();
}

void KSATextObjectEditorWindow::OnEvent(KOSEvent* event)
{
    KDKWindow<KWSWindow>::OnEvent(event);
    if (event == nullptr) return;
    const uint32_t code = event->GetType();
    if (KOSEventTypeOf(code) != (KOMEventType(KOM_EVENT_OBJECT_MODEL) & 0xFFF) ||
        KOSEventGroupOf(code) != KOM_OBJECT_MODEL_GROUP_EDITOR_PROPERTIES || KOSEventCodeOf(code) != 0)
        return;
    const auto* record = static_cast<const KOM_PROPERTY_EVENT*>(event->GetData());
    if (record->editor != static_cast<KOMEditor*>(KOMTextEditor())) return;
    SyncTextFormat(record->mask);
}

void KSATextObjectEditorWindow::OnFocusChanged(KWSWindow* window)
{
    // Handing the focus on makes the frame lose it, which is reported while it still has it: the
    // guard keeps that report from handing the focus on again.
    if (!IsFrame(window) || m_passingFocus || !m_window->HasFocus() || m_edit->HasFocus()) return;
    m_passingFocus = true;
    m_edit->SetFocus();
    m_passingFocus = false;
}

void KSATextObjectEditorWindow::OnClientSizeChanged(KWSWindow* window)
{
    if (!IsEdit(window)) return;
    float w = 0, h = 0;
    m_edit->GetSize(&w, &h);
    m_window->SetSize(w + 2 * m_frameWidth, h + 2 * m_frameWidth);
}

void KSATextObjectEditorWindow::OnVisibilityChanged(KWSWindow* window)
{
    if (!IsFrame(window)) return;
    KOMTextEditorImpl* editor = KOMTextEditor();
    if (m_window->IsVisible()) {
        if (editor != nullptr) editor->ShowTextToolBar(m_manager, m_window);
        m_edit->SetFocus();
    } else if (editor != nullptr) {
        editor->HideTextToolBar();
    }
}

void KSATextObjectEditorWindow::OnMouseMove(KWSWindow* window, uint8_t, float x, float y, uint32_t)
{
    if (IsFrame(window)) UpdateCursor(x, y);
}

void KSATextObjectEditorWindow::OnMouseDown(KWSWindow* window, uint8_t, float x, float y, uint32_t)
{
    if (!IsFrame(window)) return;
    const uint32_t now = KDKSystem.IsValid() ? KDKSystem->GetTickCount() : 0;
    if (m_pressGuardTime < now) BeginFrameDrag(x, y);
}

void KSATextObjectEditorWindow::OnKeyDown(KWSWindow* window, uint8_t key)
{
    if (IsEdit(window) && key == kEscape && m_notify != nullptr) m_notify->OnEditorClosed();
}

void KSATextObjectEditorWindow::OnEditTextChanged(KWSWindow* window) { OnEditSelectionChanged(window); }

void KSATextObjectEditorWindow::OnEditSelectionChanged(KWSWindow* window)
{
    if (!IsEdit(window)) return;
    if (m_notify != nullptr) m_notify->OnEditorStateChanged();
    PushFormatToEditor(false);
}

void KSATextObjectEditorWindow::OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT)
{
    if (IsFrame(window) && graphics != nullptr) PaintFrame(graphics);
}
