// The colour dialog over the platform's ChooseColorW, adopted into the object's core while it
// runs. The custom colours live for the whole process: read once from the window system's
// settings ("KWS" \ "Color Palette", values "Custom Color %2d") and written after every run.
#pragma once

#include <array>
#include <mutex>

#include "KWSWindowBase.h"
#include "kpl/types.h"
#include "kws/KWSColorWindow.h"

class KOSRegistry;

class KWSColorWindowImpl final : public KWSWindowBase<KWSColorWindow> {
public:
    // On the GUI thread.
    explicit KWSColorWindowImpl(uint32_t colour);

    bool QueryInterface(const GUID* id, void** out) override;
    uint32_t DoModal(KWSWindow* owner) override;
    void SetColor(uint32_t colour) override;
    uint32_t GetColor() override;

    uint32_t RunModal(KWSWindow* owner) override;
    uint32_t PreTranslate(kpl::HWND hwnd, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam,
                          kpl::LRESULT* result) override;

    // The process's custom colours (COLORREF) and whether they were read; GUI thread.
    static std::array<kpl::COLORREF, 16>& CustomColors();
    static bool& CustomColorsLoaded();

private:
    ~KWSColorWindowImpl() override = default;
    static kpl::UINT_PTR HookProc(kpl::HWND dialog, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam);
    static void LoadCustomColors();
    static void SaveCustomColors();

    std::mutex m_lock;
    uint32_t m_colour;
};

// The window system's settings key "KWS" (opened, else created) of the current user; null when
// neither works.
KDKPtr<KOSRegistry> KWSOpenWindowSettings();
// The name of the custom colour value of entry `index`: "Custom Color %2d".
std::u16string KWSCustomColorName(int index);

// KWSWindowFactory::CreateColorWindow: a new colour window made on the GUI thread.
bool KWSCreateColorWindow(uint32_t colour, KWSColorWindow** out);
