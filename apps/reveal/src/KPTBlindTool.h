// The reveal blind: an opaque grey blind over the whole monitor that the user drags off one edge
// to uncover the screen strip by strip. The uncovered part is cut out of the window's region, so
// the desktop shows there and takes the clicks.
#pragma once

#include "KPTBlindToolCommon.h"
#include "KPTPresenter.h"
#include "KPTToolWindow.h"
#include "kpl/window.h"

class KPTBlindTool final : public KPTBlindToolCommon, public KPTTool {
public:
    static constexpr uint32_t kGrey = 0xFF505050;
    static constexpr uint32_t kLight = 0xFF707070;
    static constexpr uint32_t kDark = 0xFF303030;
    static constexpr uint32_t kArrow = 0xFF8C8C8C;
    static constexpr int32_t kArrowSize = 32;

    KPTBlindTool();
    ~KPTBlindTool() override;

    bool Create() override;
    void Close();
    bool Destroy(bool deleteTool);
    bool ShowMenu(KPTPoint p);
    kpl::HWND Overlay() const { return m_overlay; }
    bool Layered() const { return m_layered; }
    const KPTBlindPictures& Pictures() const { return m_pictures; }

protected:
    bool ApplyOpacity(double opacity) override;
    void Invalidate(const KPTIntRect* rect) override;
    void Update() override;
    bool Layout(bool all, int32_t oldX, int32_t oldY) override;
    void CaptureMouse() override;
    void ReleaseMouse() override;
    void SetCursorIndex(int32_t index) override;
    void Exit() override { Destroy(true); }

private:
    static kpl::LRESULT BlindProc(kpl::HWND hwnd, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam);
    void Paint();

    kpl::HINSTANCE m_instance = nullptr;
    kpl::HWND m_overlay = nullptr;
    KPTToolButtons m_buttons;
    KPTBlindPictures m_pictures;
    kpl::HCURSOR m_cursor = nullptr;
    bool m_destroying = false;
};
