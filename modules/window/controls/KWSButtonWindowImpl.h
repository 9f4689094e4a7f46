// The button window: push button, check box, radio button, toggle button (an owner-drawn button
// showing up to four pictures, with a checked state of its own) and group box, all on the native
// "BUTTON" control.
#pragma once

#include "KWSTextWindowCommon.h"
#include "kws/KWSButtonWindow.h"

class KWSButtonWindowImpl final : public KWSTextWindowCommon<KWSButtonWindow> {
public:
    // On the GUI thread (the factory's creators). `kind`: KWS_TYPE_PUSH_BUTTON, _CHECK_BOX,
    // _RADIO_BUTTON, _TOGGLE_BUTTON or _GROUP_BOX. The images may be null; the button keeps
    // copies. A group box takes no command id.
    KWSButtonWindowImpl(uint32_t kind, const char16_t* name, float x, float y, float width, float height,
                        uint32_t style, uint32_t placement, KWSWindow* parent, uint16_t command,
                        const char16_t* text, KGSImage* normal, KGSImage* pressed, KGSImage* checked,
                        KGSImage* highlighted);

    bool QueryInterface(const GUID* id, void** out) override;
    uint32_t PreTranslate(kpl::HWND hwnd, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam,
                          kpl::LRESULT* result) override;

    void SetWindowText(const char16_t* text) override;
    uint16_t GetCommandID() override;
    void SetCommandID(uint16_t command) override;
    bool IsChecked() override;
    bool SetChecked(bool checked) override;
    bool GetDefaultImage(KGSImage** out) override;
    bool GetPressedImage(KGSImage** out) override;
    bool GetCheckedImage(KGSImage** out) override;
    bool GetHighlightedImage(KGSImage** out) override;
    bool SetImages(KGSImage* normal, KGSImage* pressed, KGSImage* checked, KGSImage* highlighted) override;

    // The face layout of a toggle button in an item rectangle (for drawing and its tests).
    struct FaceLayout {
        bool hasPicture = false;
        kpl::RECT picture{}; // the picture box
        bool hasLabel = false;
        kpl::RECT label{};
    };
    static FaceLayout LayOutFace(const kpl::RECT& item, int pictureWidth, int pictureHeight, bool onlyDefault,
                                 bool labelled);

private:
    ~KWSButtonWindowImpl() override;
    bool IsCheckedWorker();
    bool GetImage(const KDKPtr<KGSImage>& image, KGSImage** out);
    void MakeToolTip(const char16_t* text);
    void DrawFace(kpl::HDC dc, const kpl::RECT& item, bool disabled, bool pressed);
    void InvalidateFace();

    uint32_t m_kind;
    KDKPtr<KGSImage> m_normal;
    KDKPtr<KGSImage> m_pressed;
    KDKPtr<KGSImage> m_checkedImage;
    KDKPtr<KGSImage> m_highlighted;
    bool m_checked = false;
    bool m_hover = false;
    kpl::HWND m_toolTip = nullptr;
    bool m_toolTipButton;
};
