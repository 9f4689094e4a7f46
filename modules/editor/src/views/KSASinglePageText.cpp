// The page window's side of in-place text editing: opening the editor window over a text object,
// committing and closing it, the editor's notifications and the edit commands while it is open.
#include <cmath>

#include "KSASinglePageSupport.h"
#include "KSASinglePageWindow.h"
#include "KSATextObjectEditorWindow.h"
#include "kdk/KDKCore.h"
#include "kom/KOMEditorTypes.h"
#include "kom/KOMTypes.h"
#include "kos/KOSSystem.h"
#include "kws/KWSRangeWindow.h"

void KSASinglePageWindow::BeginTextEditing(KOMTextObject* object)
{
    EndTextEditing(false);
    if (object == nullptr || !m_pageWindow.IsValid()) return;
    object->SetVisible(false);
    KOSRECT bounds{};
    object->GetBoundingRect(&bounds);
    InvalidatePageRect(bounds);
    ClearSelection();
    FlushRedraw(false);

    m_textEditor.Attach(KSATextObjectEditorWindow::Create(object, m_pageWindow.Get(), m_args.selectionColorA,
                                                          m_args.selectionColorC, this, m_manager));
    if (!m_textEditor.IsValid()) {
        object->SetVisible(true);
        InvalidatePageRect(bounds);
        FlushRedraw(false);
        return;
    }
    KWSWindow* frame = m_textEditor->GetFrameWindow();
    KOS_POINTF centre{(bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2};
    if (m_viewTransform.IsValid()) m_viewTransform->TransformPoint(&centre);
    float w = 0, h = 0;
    frame->GetSize(&w, &h);
    const float x = centre.x - w / 2, y = centre.y - h / 2;
    frame->SetPosition(x, y);
    frame->SetVisible(true);
    frame->SetFocus();
    EnsureRectVisible(x, y, x + w, y + h);
    OnEditorStateChanged();
}

void KSASinglePageWindow::EndTextEditing(bool select)
{
    if (!m_textEditor.IsValid()) return;
    KDKPtr<KSATextObjectEditorWindow> editor = m_textEditor;
    m_textEditor.Release(); // no longer editing from here on
    KWSWindow* frame = editor->GetFrameWindow();
    frame->SetVisible(false);

    KDKPtr<KOMTextObject> object;
    object.Attach(editor->CommitText(true));
    if (editor->IsTextEmpty()) {
        select = false;
    } else {
        KDKPtr<KOMObject> parent;
        if (!(object->GetParent(&parent) && parent.IsValid()) && m_layer.IsValid()) m_layer->AddObject(object.Get());
    }
    object->SetVisible(true);

    float x = 0, y = 0, w = 0, h = 0;
    frame->GetPosition(&x, &y);
    frame->GetSize(&w, &h);
    KOS_POINTF corners[2] = {{std::floor(std::fmin(x, x + w)), std::floor(std::fmin(y, y + h))},
                             {std::ceil(std::fmax(x, x + w)), std::ceil(std::fmax(y, y + h))}};
    if (m_viewTransform.IsValid()) m_viewTransform->InverseTransformPoints(corners, 2);
    InvalidatePageRect(KOSRECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y});

    editor.Release();
    KOSRECT bounds{};
    object->GetBoundingRect(&bounds);
    InvalidatePageRect(bounds);
    FlushRedraw(false);
    UpdateTextCommandStates();
    if (select) SelectOnly(object.Get());
}

void KSASinglePageWindow::UpdateTextCommandStates()
{
    static constexpr uint32_t kCommands[] = {KOM_COMMAND_UNDO, KOM_COMMAND_REDO, KOM_COMMAND_PARAGRAPH_LEFT,
                                             KOM_COMMAND_PARAGRAPH_CENTER, KOM_COMMAND_PARAGRAPH_RIGHT,
                                             KOM_COMMAND_FONT_DIALOG};
    UpdateEditCommandStates();
    UpdatePasteCommandState();
    CloseCommandStates(kCommands, static_cast<uint32_t>(std::size(kCommands)));
}

void KSASinglePageWindow::OnEditorStateChanged()
{
    if (IsTextEditing()) UpdateTextCommandStates();
}

void KSASinglePageWindow::OnEditorClosed()
{
    if (IsTextEditing()) EndTextEditing(true);
}

void KSASinglePageWindow::OnFrameMoveStart(float x, float y) { BeginEditorFrameDrag(-1, x, y); }

void KSASinglePageWindow::OnFrameResizeStart(int32_t handle, float x, float y) { BeginEditorFrameDrag(handle, x, y); }

void KSASinglePageWindow::BeginEditorFrameDrag(int32_t handle, float x, float y)
{
    if (!IsTextEditing()) return;
    m_textEditor->GetFrameWindow()->SetVisible(false);
    KDKPtr<KOMTextObject> kept;
    if (!m_textEditor->IsTextEmpty()) kept.Attach(m_textEditor->CommitText(false));
    EndTextEditing(true);
    if (!kept.IsValid() || !m_pageWindow.IsValid()) return;

    m_pageWindow->SetFocus();
    m_leftDown = true;
    m_lastLeftX = x;
    m_lastLeftY = y;
    m_lastLeftTime = KDKSystem.IsValid() ? KDKSystem->GetTickCount() : 0;
    KOS_POINTF p{x, y};
    if (m_viewTransform.IsValid()) m_viewTransform->InverseTransformPoint(&p);
    m_anchorX = m_dragX = m_pressX = p.x;
    m_anchorY = m_dragY = m_pressY = p.y;
    if (handle < 0) {
        m_gesture = KSA_GESTURE_MOVE;
        KOSRECT bounds{};
        kept->GetBoundingRect(&bounds);
        ChooseCursor((bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2);
        return;
    }
    if (m_selection.IsValid()) m_selection->SetAnimating(true);
    m_handleIndex = static_cast<uint32_t>(handle);
    m_gesture = KSA_GESTURE_RESIZE;
    m_gestureObject = kept.Get();
    KOS_POINTF handles[9] = {};
    kept->GetHandlePoints(handles);
    if (handle < 9) ChooseCursor(handles[handle].x, handles[handle].y);
}

void KSASinglePageWindow::EnsureRectVisible(float left, float top, float right, float bottom)
{
    const uint32_t bars[2] = {KDK_SCROLL_BAR_HORIZONTAL, KWS_SCROLL_BAR_VERTICAL};
    const float nears[2] = {left, top}, fars[2] = {right, bottom};
    for (int i = 0; i < 2; ++i) {
        KDKPtr<KWSRangeWindow> bar = KSAScrollBar(m_scrollWindow.Get(), bars[i]);
        if (!bar.IsValid() || !bar->IsVisible()) continue;
        int32_t position = bar->GetRangePosition();
        const int32_t page = bar->GetPageSize();
        if (static_cast<float>(position + page) < fars[i]) position = static_cast<int32_t>(std::lround(fars[i] - page));
        if (nears[i] < static_cast<float>(position))
            position = nears[i] <= 0 ? 0 : static_cast<int32_t>(std::lround(nears[i]));
        bar->SetRangePosition(position);
    }
}

bool KSASinglePageWindow::ExecuteTextCommand(uint32_t command)
{
    KSATextObjectEditorWindow* editor = m_textEditor.Get();
    if (editor == nullptr) return false;
    switch (command) {
    case KOM_COMMAND_COPY: editor->Copy(); return true;
    case KOM_COMMAND_CUT: editor->Cut(); return true;
    case KOM_COMMAND_PASTE: editor->Paste(); return true;
    case KOM_COMMAND_DELETE: editor->Delete(); return true;
    case KOM_COMMAND_SELECT_ALL: editor->SelectAll(); return true;
    case KOM_COMMAND_UNDO: editor->Undo(); return true;
    case KOM_COMMAND_REDO: editor->Redo(); return true;
    case KOM_COMMAND_PARAGRAPH_LEFT: editor->SetAlignment(0); return true;
    case KOM_COMMAND_PARAGRAPH_CENTER: editor->SetAlignment(2); return true;
    case KOM_COMMAND_PARAGRAPH_RIGHT: editor->SetAlignment(1); return true;
    case KOM_COMMAND_FONT_DIALOG: {
        KDKPtr<KSATextObjectEditorWindow> held = m_textEditor; // the dialog's loop may end editing
        held->ShowFontDialog();
        return true;
    }
    default: return false;
    }
}

bool KSASinglePageWindow::GetTextCommandState(KOM_COMMAND_STATE* state)
{
    KSATextObjectEditorWindow* editor = m_textEditor.Get();
    if (editor == nullptr) return false;
    switch (state->command) {
    case KOM_COMMAND_COPY:
    case KOM_COMMAND_CUT:
    case KOM_COMMAND_DELETE: state->enabled = editor->HasSelection(); return true;
    case KOM_COMMAND_PASTE: state->enabled = editor->CanPaste(); return true;
    case KOM_COMMAND_SELECT_ALL:
    case KOM_COMMAND_FONT_DIALOG: state->enabled = 1; return true;
    case KOM_COMMAND_UNDO: state->enabled = editor->CanUndo(); return true;
    case KOM_COMMAND_REDO: state->enabled = editor->CanRedo(); return true;
    case KOM_COMMAND_PARAGRAPH_LEFT:
    case KOM_COMMAND_PARAGRAPH_CENTER:
    case KOM_COMMAND_PARAGRAPH_RIGHT: {
        const int32_t wanted = state->command == KOM_COMMAND_PARAGRAPH_LEFT     ? 0
                               : state->command == KOM_COMMAND_PARAGRAPH_CENTER ? 2
                                                                                : 1;
        state->enabled = 1;
        state->checked = editor->GetAlignment() == wanted;
        return true;
    }
    default: return false;
    }
}
