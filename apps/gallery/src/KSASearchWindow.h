// KSASearchWindow: the pane at the top of the gallery window in which the teacher types a search
// text: every change starts a search of the current folder's tree (trailing spaces dropped), an
// empty text shows the folder again, and the cancel button beside the edit clears the text.
//
// Main thread only; counted.
#pragma once

#include <cstdint>
#include <string>

#include "kdk/KDKPtr.h"
#include "kdk/KDKWindow.h"
#include "kws/KWSLayoutWindow.h"

class KSAGalleryManager;

// The search text of an edit's text: its trailing spaces removed.
std::u16string KSASearchTextOf(std::u16string_view text);

class KSASearchWindow final : public KDKWindow<KWSLayoutWindow> {
public:
    KSASearchWindow(KWSWindow* parent, KSAGalleryManager* manager);
    KSASearchWindow(const KSASearchWindow&) = delete;
    KSASearchWindow& operator=(const KSASearchWindow&) = delete;

    uint32_t AddRef() { return ++m_refCount; }
    uint32_t Release();

    // The edit's shown text, and its change without a search.
    std::u16string GetSearchText();
    void SetSearchText(const char16_t* text);
    // Empties a non-empty edit and ends the search.
    void ClearSearch();

    KWSLayoutWindow* Window() const { return m_window; }
    KWSWindow* Edit() const { return m_edit.Get(); }
    KWSWindow* CancelButton() const { return m_cancel.Get(); }
    // The edit's text changed (also called by the window's edit event).
    void TextChanged();

    // Each event runs in a frame of the manager's calls: a stop that comes while it runs (in a
    // modal window it opened) waits for it.
    void OnEvent(KOSEvent* event) override;
    void OnClientSizeChanged(KWSWindow* window) override;
    void OnEditTextChanged(KWSWindow* window) override;
    void OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;

private:
    ~KSASearchWindow() override;
    bool Is(KWSWindow* a, KWSWindow* b) const { return a != nullptr && b != nullptr && a->GetID() == b->GetID(); }

    uint32_t m_refCount = 1;
    KSAGalleryManager* m_manager; // borrowed
    KDKPtr<KWSWindow> m_label, m_edit, m_cancel;
    bool m_settingText = false;
};
