// KSAInteractiveMessageWindow: the small modal box shown when the interactive button is pressed
// while interactive mode is on. It offers to leave interactive mode or to recalibrate the board,
// and only reports the choice; the caller acts on it. Built from the layout
// "LAYOUT_INTERACTIVE_MESSAGE_BOX" of the program's window table (buttons BUTTON_EXIT and
// BUTTON_RECALIBRATE), centred on the work area of the monitor its owner overlaps most.
//
// Lives on the caller's stack for one showing; runs on the GUI thread.
#pragma once

#include <cstdint>

#include "kdk/KDKWindow.h"
#include "kws/KWSModalDialogWindow.h"
#include "kws/KWSWindow.h"

class KSAInteractiveMessageWindow final : public KDKWindow<KWSModalDialogWindow> {
public:
    // End codes of DoModal.
    static constexpr uint32_t kChosen = 1;
    static constexpr uint32_t kCancelled = 2;
    // Choices.
    static constexpr uint8_t kExit = 0;
    static constexpr uint8_t kRecalibrate = 1;

    KSAInteractiveMessageWindow() = default;
    ~KSAInteractiveMessageWindow() override;

    // Runs the box over `parent` (may be null): kChosen when exit or recalibrate was pressed (see
    // GetChoice), kCancelled when it was cancelled or closed, or when the layout is missing.
    uint32_t DoModal(KWSWindow* parent);
    // kExit (also before any choice) or kRecalibrate.
    uint8_t GetChoice() const { return m_choice; }

    void OnInitDialog(KWSWindow* window) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;

private:
    friend struct KSAInteractiveMessageWindowTestPeer;

    bool IsDialog(KWSWindow* window) const;

    uint16_t m_exitId = 0xFFFF;
    uint16_t m_recalibrateId = 0xFFFF;
    uint8_t m_choice = kExit;
};

// The monitor `window` overlaps most; the default monitor when it overlaps none or is null. Ties
// keep the lower index.
int32_t KSAMonitorOfWindow(KWSWindow* window);
