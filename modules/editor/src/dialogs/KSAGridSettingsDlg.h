// The grid settings dialog (layout "LAYOUT_GRID_SETTINGS"): snap to grid, snap to angle, show the
// grid, the spacing in page units (1 to 1000) and whether to keep the values as the editor's own.
// The five values are the dialog's input before DoModal and its answer after DoModal returned 1.
#pragma once

#include <cstdint>
#include <string>

#include "kdk/KDKWindow.h"
#include "kws/KWSButtonWindow.h"
#include "kws/KWSModalDialogWindow.h"
#include "kws/KWSTextWindow.h"

// The spacing "%d" reads from `text` as an unsigned 32-bit number: blanks, a sign and the digits
// that follow; 0 without digits, a negative number wraps around, a number past the range gives
// 0xFFFFFFFF.
uint32_t KSAReadGridSpacing(const char16_t* text);

class KSAGridSettingsDlg final : public KDKWindow<KWSModalDialogWindow> {
public:
    static constexpr uint32_t kMinimumSpacing = 1;
    static constexpr uint32_t kMaximumSpacing = 1000;

    // `caption` titles the error message (the document manager's name).
    explicit KSAGridSettingsDlg(const char16_t* caption);
    ~KSAGridSettingsDlg() override;

    // 1 when confirmed with a valid spacing, 2 when cancelled or not shown.
    uint32_t DoModal(KWSWindow* owner);

    bool GetSnapToGrid() const { return m_snapToGrid; }
    void SetSnapToGrid(bool on) { m_snapToGrid = on; }
    bool GetSnapToAngle() const { return m_snapToAngle; }
    void SetSnapToAngle(bool on) { m_snapToAngle = on; }
    bool GetDisplayGrid() const { return m_displayGrid; }
    void SetDisplayGrid(bool on) { m_displayGrid = on; }
    bool GetSaveSettings() const { return m_saveSettings; }
    void SetSaveSettings(bool on) { m_saveSettings = on; }
    uint32_t GetGridSpacing() const { return m_gridSpacing; }
    void SetGridSpacing(uint32_t spacing) { m_gridSpacing = spacing; }

    void OnInitDialog(KWSWindow* window) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;

private:
    void OnOK();
    // Takes a spacing from 1 to 1000 from the edit; otherwise shows the range and answers false.
    bool ValidateSpacing();
    // Puts the keyboard into the spacing edit with its whole text selected, to be typed over.
    void FocusSpacing();
    void ReleaseControls();

    std::u16string m_caption;
    KDKPtr<KWSButtonWindow> m_snapToGridBox;
    KDKPtr<KWSButtonWindow> m_snapToAngleBox;
    KDKPtr<KWSButtonWindow> m_displayGridBox;
    KDKPtr<KWSButtonWindow> m_saveSettingsBox;
    KDKPtr<KWSEditWindow> m_spacingEdit;
    bool m_snapToGrid = false;
    bool m_snapToAngle = false;
    bool m_displayGrid = false;
    bool m_saveSettings = false;
    uint32_t m_gridSpacing = 0;
};
