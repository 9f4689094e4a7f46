// KSATextObjectEditorWindow: the in-place editor of one text object. A borderless frame window,
// drawn as a dashed rectangle with a round handle at each corner, lies over the hidden object; in
// it a formatted edit window shows the object's rich text at the page's zoom. Pressing the frame
// starts moving the object, pressing near a corner resizing it (the page window takes the drag
// over); Escape ends editing. CommitText writes the text and its new size back.
//
// The editor keeps the text editor (the process's current formatting, shown on the text tool bar)
// and the edit window's selection in step both ways: PushFormatToEditor after each text or
// selection change, SyncTextFormat on each change event of the text editor. While the frame is
// visible the text editor shows its tool bar above it.
//
// The notify must be the page window (KSASinglePageWindow): the scale comes from its view
// transform. Window thread only; only the reference count is atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "KSATextObjectEditorNotify.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKWindow.h"
#include "kom/KOMTextObject.h"
#include "kws/KWSFontWindow.h"
#include "kws/KWSFormattedEditWindow.h"

class KOMDocumentManager;

// Frame corners: 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left, -1 none.
inline constexpr int32_t KSA_NO_CORNER = -1;

class KSATextObjectEditorWindow final : public KOSInterface, public KDKWindow<KWSWindow> {
public:
    // A hidden editor over `object` (count 1); null when its windows cannot be made. `notify`
    // and `manager` are not counted and must outlive the editor.
    static KSATextObjectEditorWindow* Create(KOMTextObject* object, KWSWindow* parent, uint32_t frameColor,
                                             uint32_t handleColor, KSATextObjectEditorNotify* notify,
                                             KOMDocumentManager* manager);

    uint32_t AddRef() override;
    // At 1 with the font dialog open, closes the dialog first; at 0 destroys the editor.
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    // Borrowed: the frame window, which the page window places, shows, hides and focuses.
    KWSWindow* GetFrameWindow() const { return m_window; }
    // Borrowed: the edit window.
    KWSFormattedEditWindow* GetEditWindow() const { return m_edit.Get(); }

    // Edit operations on the edit window. Alignments: 0 left, 1 right, 2 centre; -1 mixed.
    void SetAlignment(int32_t alignment);
    int32_t GetAlignment();
    void SelectAll();
    bool HasSelection();
    void Undo();
    void Redo();
    void Cut();
    void Copy();
    void Paste();
    void Delete();
    bool CanUndo();
    bool CanRedo();
    bool CanPaste();

    // Runs the font dialog over the document's host window and applies the chosen font.
    void ShowFontDialog();
    // The edit window's rich text differs from the object's.
    bool IsTextModified();
    bool IsTextEmpty();
    // With `write`, stores the edited text and size in the object (an emptied object on a layer
    // is removed from it instead). Always returns the object with a reference for the caller.
    KOMTextObject* CommitText(bool write);

    // The corner within 5 pixels of (x, y) in the frame's client coordinates, or KSA_NO_CORNER.
    int32_t HitTestCorner(float x, float y);
    // The object handles of the four frame corners for a rectangle from `first` to `second`
    // (mirrored rectangles swap them) and rotated by `rotation` degrees (half turns swap them).
    static void MirrorCornerHandles(int32_t handles[4], KOS_POINTF first, KOS_POINTF second);
    static void RotateCornerHandles(int32_t handles[4], float rotation);
    float GetFrameWidth() const { return m_frameWidth; }

    // Window and text editor events.
    void OnEvent(KOSEvent* event) override;
    void OnFocusChanged(KWSWindow* window) override;
    void OnClientSizeChanged(KWSWindow* window) override;
    void OnVisibilityChanged(KWSWindow* window) override;
    void OnMouseMove(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnMouseDown(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnKeyDown(KWSWindow* window, uint8_t key) override;
    void OnEditTextChanged(KWSWindow* window) override;
    void OnEditSelectionChanged(KWSWindow* window) override;
    void OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update) override;

private:
    friend struct KSATextEditorTestPeer;

    KSATextObjectEditorWindow(KOMTextObject* object, uint32_t frameColor, uint32_t handleColor,
                              KSATextObjectEditorNotify* notify, KOMDocumentManager* manager);
    ~KSATextObjectEditorWindow() override;
    bool Construct(KWSWindow* parent);
    bool GetScale(double* sx, double* sy);
    bool IsFrame(KWSWindow* window) const;
    bool IsEdit(KWSWindow* window) const;
    void UpdateCursor(float x, float y);
    void BeginFrameDrag(float x, float y);
    void PaintFrame(KGSGraphics* graphics);
    void PushFormatToEditor(bool force);
    void SyncTextFormat(uint32_t mask);
    std::u16string EditFace();

    std::atomic<uint32_t> m_count{1};
    KDKPtr<KWSFormattedEditWindow> m_edit;
    KDKPtr<KWSFontWindow> m_fontDialog;
    KDKPtr<KOMTextObject> m_object;
    uint32_t m_textColor = 0;
    std::u16string m_face;
    uint32_t m_styleMask = 0;
    uint32_t m_styles = 0;
    int32_t m_fontSize = 0;
    int32_t m_alignment = 0;
    int32_t m_bullet = 0;
    KSATextObjectEditorNotify* m_notify; // not counted: the page window owns the editor
    KOMDocumentManager* m_manager;       // not counted
    float m_frameWidth = 14.0f;
    uint32_t m_pressGuardTime = 0;
    uint32_t m_frameColor;
    uint32_t m_handleColor;
    bool m_syncing = false;
    bool m_listeningToEditor = false;
    bool m_passingFocus = false;
};
