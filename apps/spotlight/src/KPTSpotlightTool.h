// The spotlight overlay: a topmost window over the whole monitor, grey apart from a hole with a
// blue ring, through which the desktop shows and takes the pointer. The hole is cut out of the
// window's region; with a compositing manager the grey is translucent.
#pragma once

#include "KPTPresenter.h"
#include "KPTSpotlightToolCommon.h"
#include "KPTToolWindow.h"
#include "kpl/window.h"

class KPTSpotlightTool final : public KPTSpotlightToolCommon, public KPTTool {
public:
    static constexpr uint32_t kGrey = 0xFF505050;
    static constexpr uint32_t kRing = 0xFF0000FF;

    KPTSpotlightTool();
    // Closes the window when it is still there and saves the settings.
    ~KPTSpotlightTool() override;

    bool Create() override;
    void Close();
    // Destroys the windows once; with `deleteTool` deletes the tool too. Ends the program.
    bool Destroy(bool deleteTool);
    bool ShowMenu(KPTPoint p);
    kpl::HWND Overlay() const { return m_overlay; }
    bool Layered() const { return m_layered; }

protected:
    bool BuildShape() override;
    bool HitTest(KPTPoint p) override;
    bool UpdatePlacement(const KPTPoint* oldCentre, uint32_t oldHalfWidth, uint32_t oldHalfHeight) override;
    bool ApplyOpacity(double opacity) override;
    void CaptureMouse() override;
    void ReleaseMouse() override;
    void ConfineCursor(const KPTFloatRect* rect) override;
    void SetCursorIndex(int32_t index) override;
    bool ShiftDown() override;
    void Exit() override { Destroy(true); }
    void ScreenRectChanged() override;

private:
    static kpl::LRESULT OverlayProc(kpl::HWND hwnd, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam);
    void Paint();
    void DeleteRegions();
    void SaveSettings();

    kpl::HINSTANCE m_instance = nullptr;
    kpl::HWND m_overlay = nullptr;
    KPTToolButtons m_buttons;
    kpl::HCURSOR m_cursors[6] = {};
    kpl::HCURSOR m_cursor = nullptr;
    kpl::HRGN m_hole = nullptr;
    kpl::HRGN m_ringRegion = nullptr;
    bool m_destroying = false;
};
