// The window shown while a file is imported through the printer (layout "LAYOUT_IMPORT_PROGRESS":
// the text "TEXT_IMPORTING", which names the file and, once pages come, their count; and Cancel). The document manager runs it on
// the window thread while its worker imports, and ends it when the import has ended. Cancel, or
// closing the window, sets the stop the import polls.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "kdk/KDKWindow.h"
#include "kws/KWSModalDialogWindow.h"

class KSAImportProgressWindow final : public KDKWindow<KWSModalDialogWindow> {
public:
    KSAImportProgressWindow(std::u16string fileName, std::atomic<bool>* stop) : m_fileName(std::move(fileName)), m_stop(stop)
    {
    }

    // Runs the window over `parent` until End or Cancel; the import's stop is set when the user
    // ended it. Window thread.
    void Run(KWSWindow* parent);
    // Ends the window: at once when it runs, else as soon as it starts. Window thread.
    void End();
    // The pages imported so far, shown in the text. Window thread.
    void SetPages(uint32_t pages);

    void OnInitDialog(KWSWindow* window) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;

private:
    void ShowText();

    std::u16string m_fileName;
    std::atomic<bool>* m_stop;
    bool m_running = false;
    bool m_ended = false;
    uint32_t m_pages = 0;
};
