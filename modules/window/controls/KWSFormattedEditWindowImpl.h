// The formatted edit window: KWSFormattedEditWindow on the native rich edit control, with its
// own context menu, growth with the content, a paste guard against rich text that holds
// pictures, objects, drawings or tables, and a zoom taken from its transform.
#pragma once

#include "KWSTextWindowCommon.h"
#include "kos/KOSGeometry.h"
#include "kws/KWSFormattedEditWindow.h"
#include "kws/KWSMenuWindow.h"

class KWSFormattedEditWindowImpl final : public KWSTextWindowCommon<KWSFormattedEditWindow> {
public:
    // On the GUI thread (the factory's creator). `transform` is copied; null means identity.
    KWSFormattedEditWindowImpl(const char16_t* name, float x, float y, float width, float height, uint32_t style,
                               uint32_t placement, KWSWindow* parent, const char16_t* text, KOSTransform* transform);

    bool QueryInterface(const GUID* id, void** out) override;
    uint32_t PreTranslate(kpl::HWND hwnd, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam,
                          kpl::LRESULT* result) override;
    void OnEvent(KOSEvent* event) override;

    bool SetVisible(bool visible) override;
    bool SetSize(float width, float height) override;
    void GetClientSize(float* width, float* height) override;
    void SetWindowText(const char16_t* text) override;

    void SetReadOnly(bool readOnly) override;
    bool IsReadOnly() override;
    bool SetTextLimit(int32_t characters) override;
    int32_t GetTextLimit() override;
    void GetSelection(int32_t* start, int32_t* end) override;
    bool SetSelection(int32_t start, int32_t end) override;
    KOSString* GetTextRange(int32_t start, int32_t end) override;
    bool ReplaceSelection(const char16_t* text) override;

    bool GetRtf(KOSString** out) override;
    bool SetRtf(const char16_t* rtf) override;
    bool ReplaceSelectionRtf(const char16_t* rtf) override;
    int32_t SetTextColor(uint32_t argb) override;
    uint32_t GetTextColor() override;
    int32_t SetFontName(const char16_t* face) override;
    bool GetFontName(KOSString** out) override;
    int32_t SetFontStyle(uint32_t style, uint32_t mask) override;
    uint32_t GetFontStyle() override;
    uint32_t GetFontStyleMask() override;
    int32_t SetFontSize(int32_t points) override;
    int32_t GetFontSize() override;
    int32_t SetAlignment(int32_t alignment) override;
    int32_t GetAlignment() override;
    int32_t SetBullet(int32_t bullet) override;
    int32_t IsBullet() override;
    int32_t Copy() override;
    int32_t Cut() override;
    bool CanPaste() override;
    int32_t Paste() override;
    int32_t Delete() override;
    bool CanUndo() override;
    bool Undo() override;
    bool CanRedo() override;
    bool Redo() override;
    bool SetBackgroundColor(uint32_t argb) override;
    uint32_t GetBackgroundColor() override;

    // The context menu at a client point, as the menu key or a right click asks (GUI thread).
    void ShowContextMenu(kpl::LPARAM screenPoint);
    // The font dialog over this window (GUI thread); nothing when no font window can be made.
    void ShowFontDialog();

private:
    ~KWSFormattedEditWindowImpl() override;

    // A request straight to the control: SendMessage from any thread (the layer carries it to
    // the GUI thread); 0 while the window does not exist.
    kpl::LRESULT Send(kpl::UINT message, kpl::WPARAM wParam = 0, kpl::LPARAM lParam = 0);
    // SCF_ALL while the text is empty, else SCF_SELECTION.
    kpl::WPARAM GetFormatScope();
    int32_t SetCharFormat(kpl::DWORD mask, kpl::DWORD effects, auto&& fill);
    // The selection's character format; its mask names what is alike.
    struct CharQuery;
    CharQuery QueryCharFormat();
    bool IsPasteBlocked();
    void StreamRtfIn(const char16_t* rtf, bool selection);
    void SetZoom();
    void OnRequestResize(const kpl::RECT& wanted);
    float MeasureContentWidth();
    void ResizeClient(int width, int height);
    void GrowWhileTyping(kpl::WPARAM wParam, kpl::LPARAM lParam);
    bool RunCommand(uint16_t id);

    KDKPtr<KWSMenuWindow> m_defaultMenu;
    KWSWindow* m_fontDialog = nullptr; // one reference while the dialog runs
    bool m_autoSize;
    bool m_noWrap;
    KDKPtr<KOSTransform> m_transform;
    uint32_t m_background;
    bool m_menuBusy = false;
    bool m_growWhileTyping;
    bool m_resizePending = false;
    bool m_resizing = false;
};
