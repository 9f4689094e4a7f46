// The edit window: a single-line, multi-line or password text field on the native "Edit"
// control, with a context menu of the clipboard commands and a selection poll that casts
// selection changes.
#pragma once

#include "KWSTextWindowCommon.h"

class KWSWindowFactoryImpl;

// The selection poll's timer on every edit window.
inline constexpr kpl::UINT_PTR EDIT_SELECTION_TIMER_ID = 1000;

// The command ids, texts and pictures the edit windows' context menus share. Made once by the
// window factory (KWSLoadEditMenuResources) and freed with it (KWSFreeEditMenuResources).
struct KWSEditMenuResources {
    enum Command { SelectAll, Cut, Copy, Paste, Delete, Undo, Redo, Font, AlignParagraph, AlignLeft, AlignCentre,
                   AlignRight, CommandCount };
    enum Picture { CutImage, CopyImage, PasteImage, DeleteImage, UndoImage, RedoImage, AlignLeftImage,
                   AlignCentreImage, AlignRightImage, FontImage, PictureCount };
    KWSWindowFactoryImpl* factory = nullptr; // not counted: the factory frees the set before it goes
    uint16_t ids[CommandCount] = {};
    KDKPtr<KOSString> texts[CommandCount];
    KDKPtr<KGSImage> images[PictureCount];
};

// The set while a factory lives; null otherwise. GUI thread.
KWSEditMenuResources* KWSEditMenu();
void KWSLoadEditMenuResources(KWSWindowFactoryImpl* factory);
void KWSFreeEditMenuResources();

class KWSEditWindowImpl final : public KWSTextWindowCommon<KWSEditWindow> {
public:
    enum class Kind { SingleLine, MultiLine, Password };
    // On the GUI thread (the factory's creators). `text` is shown; `passwordChar` only for
    // Kind::Password.
    KWSEditWindowImpl(Kind kind, const char16_t* name, float x, float y, float width, float height, uint32_t style,
                      uint32_t placement, KWSWindow* parent, const char16_t* text, char16_t passwordChar);

    bool QueryInterface(const GUID* id, void** out) override;
    uint32_t PreTranslate(kpl::HWND hwnd, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam,
                          kpl::LRESULT* result) override;

    void SetReadOnly(bool readOnly) override;
    bool IsReadOnly() override;
    bool SetTextLimit(int32_t characters) override;
    int32_t GetTextLimit() override;
    void GetSelection(int32_t* start, int32_t* end) override;
    bool SetSelection(int32_t start, int32_t end) override;
    KOSString* GetTextRange(int32_t start, int32_t end) override;
    bool ReplaceSelection(const char16_t* text) override;
    bool SetTextLook(const char16_t* face, float points, bool centred) override;

    // The default context menu at a client point (GUI thread).
    void ShowContextMenu(float x, float y);

private:
    ~KWSEditWindowImpl() override = default;
    // EM_GETSEL; (-1, -1) when the control reports none. GUI thread.
    void ReadSelection(int32_t* start, int32_t* end);
    void RunMenuCommand(uint16_t id);

    bool m_multiLine;
    int32_t m_lastStart = -1; // the selection the poll saw last
    int32_t m_lastEnd = -1;
};
