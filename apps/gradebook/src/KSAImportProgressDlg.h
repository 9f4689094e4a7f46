// The window of a long student list coming in (layout LAYOUT_IMPORT_PROGRESS_DIALOG): the list's
// name, a bar of how far the import is, and Cancel. The import's worker has the window thread run
// it while the list is read, modal over the main window; Cancel, Escape or the close box set the
// stop the import looks at.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "kdk/KDKPtr.h"
#include "kdk/KDKWindow.h"
#include "kws/KWSModalDialogWindow.h"
#include "kws/KWSRangeWindow.h"

class KSAImportProgressDlg final : public KDKWindow<KWSModalDialogWindow> {
public:
    KSAImportProgressDlg(std::u16string fileName, std::atomic<bool>* stop);

    // Runs the window over `parent` until End or Cancel; the stop is set unless End ended it.
    void Run(KWSWindow* parent);
    // Ends the window: at once while it runs, else as soon as it starts.
    void End();
    // The bar at `percent` (0 to 100).
    void SetPercent(uint32_t percent);
    uint32_t Percent() const { return m_percent; }

    void OnInitDialog(KWSWindow* window) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;

private:
    std::u16string m_fileName;
    std::atomic<bool>* m_stop;
    KDKPtr<KWSRangeWindow> m_bar;
    uint16_t m_cancelCommand = 2;
    uint32_t m_percent = 0;
    bool m_running = false;
    bool m_ended = false;
};
