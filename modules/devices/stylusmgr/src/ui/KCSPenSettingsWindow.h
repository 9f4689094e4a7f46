// KCSPenSettingsWindow: the modal dialog in which the user sets the colour and line width of every
// stylus of the pen manager, with a sample of handwriting in the chosen colour and width. Changes
// wait in the dialog until OK writes them to the styluses.
//
// Threads: runs on the window thread; pen manager events reach it through its event manager.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "kcs/KCSPen.h"
#include "kdk/KDKEventManager.h"
#include "kdk/KDKWindow.h"
#include "kos/KOSGeometry.h"
#include "kws/KWSGridWindow.h"
#include "kws/KWSModalDialogWindow.h"
#include "kws/KWSRangeWindow.h"

// The pending values of one listed stylus.
struct KCSStylusData {
    float width;
    uint32_t color;
};

class KCSPenSettingsWindow final : public KDKWindow<KWSModalDialogWindow> {
public:
    static constexpr const char16_t* kHelpTopic = u"Customizing/Ink Capture Settings/Pen Settings.htm";

    // Borrowed: the pen manager outlives the dialog.
    explicit KCSPenSettingsWindow(KCSPenManager* pens);
    ~KCSPenSettingsWindow() override;

    // 1 after OK, 2 after cancel or when the dialog cannot be made.
    int32_t DoModal(KWSWindow* parent);

    void OnEvent(KOSEvent* event) override;
    void OnClientSizeChanged(KWSWindow* window) override;
    void OnInitDialog(KWSWindow* window) override;
    void OnMouseDown(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnEditTextChanged(KWSWindow* window) override;
    void OnRangeTrack(KWSWindow* window, int32_t position) override;
    void OnRangeTrackEnd(KWSWindow* window, int32_t position) override;
    void OnSelectionChanged(KWSWindow* window) override;
    void OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;

    // The single place that changes the pending values: `step` -1 takes the row's width,
    // `color` below 0x1000000 the row's colour.
    void Update(int32_t step, uint32_t color, bool writeText);

private:
    friend struct KCSPenSettingsTestPeer;

    void AddStylus(KCSStylus* stylus);
    void RemoveStylus(KCSStylus* stylus);
    void ReloadStylus(KCSStylus* stylus);
    uint16_t RowOf(KCSPen* pen);
    void LoadSample();
    void Release();

    KCSPenManager* m_pens;
    bool m_inches = false;
    uint32_t m_penEventType = 0;
    KDKPtr<KDKEventManager> m_events;
    KDKPtr<KWSGridWindow> m_grid;
    KDKPtr<KWSWindow> m_widthEdit;
    KDKPtr<KWSRangeWindow> m_slider;
    KDKPtr<KWSWindow> m_palette;
    KDKPtr<KWSWindow> m_sample;
    KDKPtr<KWSWindow> m_moreColors;
    KDKPtr<KWSWindow> m_defaults;
    uint16_t m_moreColorsCommand = 0xFFFF;
    uint16_t m_defaultsCommand = 0xFFFF;
    std::map<uint16_t, KDKPtr<KCSStylus>> m_styluses;
    std::map<uint16_t, KCSStylusData> m_pending;
    int32_t m_lastShown = -1;
    bool m_updating = false;
    bool m_modified = false;
    bool m_paletteEnabled = false;
    std::vector<std::vector<KOS_POINTF>> m_strokes;
};
