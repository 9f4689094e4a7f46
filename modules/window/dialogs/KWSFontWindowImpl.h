// The font dialog over the platform's ChooseFontW, adopted into the object's core while it runs.
// While it runs, the user's clicks on the style list, underline and strikeout add their bits to
// the style mask, and a pick in the colour list marks the colour as chosen.
#pragma once

#include <mutex>
#include <string>

#include "KWSWindowBase.h"
#include "kpl/commdlg.h"
#include "kws/KWSFontWindow.h"

class KWSFontWindowImpl final : public KWSWindowBase<KWSFontWindow> {
public:
    // On the GUI thread. The values are stored as given (the point size is not limited here, so
    // -1, no size, can be given).
    KWSFontWindowImpl(const char16_t* face, int32_t pointSize, uint32_t colour, uint32_t style, uint32_t styleMask);

    bool QueryInterface(const GUID* id, void** out) override;
    uint32_t DoModal(KWSWindow* owner) override;
    void SetFont(const char16_t* face, uint32_t pointSize, uint32_t colour, uint32_t style,
                 uint32_t styleMask) override;
    void SetFaceName(const char16_t* face) override;
    void SetPointSize(uint32_t pointSize) override;
    void SetColor(uint32_t colour) override;
    void SetFontStyle(uint32_t style, uint32_t styleMask) override;
    bool GetFont(int32_t* pointSize, uint32_t* colour, uint32_t* style, uint32_t* styleMask, KOSString** face) override;
    bool GetFaceName(KOSString** out) override;
    int32_t GetPointSize() override;
    uint32_t GetColor() override;
    uint32_t GetFontStyle() override;
    uint32_t GetFontStyleMask() override;

    uint32_t RunModal(KWSWindow* owner) override;
    uint32_t PreTranslate(kpl::HWND hwnd, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam,
                          kpl::LRESULT* result) override;

    // The font the dialog starts from: weight 400 and the default character set; the face (cut to
    // 31 characters); the height for the point size at `dpi` (0 for -1); and each style bit that
    // is also in the mask.
    static kpl::LOGFONTW StartFont(const std::u16string& face, int32_t pointSize, uint32_t style, uint32_t styleMask,
                                   int dpi);

private:
    ~KWSFontWindowImpl() override = default;
    static kpl::UINT_PTR HookProc(kpl::HWND dialog, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam);
    void AddToMask(uint32_t bits);

    std::mutex m_lock;
    std::u16string m_face;
    int32_t m_pointSize;
    uint32_t m_style;
    uint32_t m_mask;
    uint32_t m_colour;
    bool m_colourChosen = false;
};

// KWSWindowFactory::CreateFontWindow: a new font window made on the GUI thread. The point size
// is rounded to a whole number (one that is not a number or out of range gives -1).
bool KWSCreateFontWindow(const char16_t* face, float pointSize, uint32_t colour, uint32_t style, uint32_t styleMask,
                         KWSFontWindow** out);
