// KSATextControlWindow: the floating text tool bar shown above the in-place text editor: font face
// and size lists, bold, italic, underline, superscript, subscript, three alignments, bullets and
// the text colour. It shows and changes the text editor's formatting only; the editor window
// applies the changes to its text. The text editor owns it (made on the first show, then shown
// and hidden, released at module shut-down).
//
// Change events of the text editor only count and post a private command to the tool bar, so that
// a burst of changes gives one refresh, run from the message loop and never inside a setter.
// Window thread only; only the reference count is atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "kdk/KDKPtr.h"
#include "kdk/KDKWindow.h"
#include "kws/KWSButtonWindow.h"
#include "kws/KWSColorWindow.h"
#include "kws/KWSLayoutWindow.h"
#include "kws/KWSListWindow.h"

class KOMDocumentManager;

// The sizes the size list offers, in points.
inline constexpr uint32_t KSA_TEXT_BAR_SIZES[16] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};

class KSATextControlWindow final : public KOSInterface, public KDKWindow<KWSLayoutWindow> {
public:
    // A hidden tool bar (count 1) built from the layout "LAYOUT_TEXT_CONTROL"; null when the
    // window cannot be made. `manager` is not counted and must outlive the tool bar.
    static KSATextControlWindow* Create(KOMDocumentManager* manager, KWSWindow* parent);

    uint32_t AddRef() override;
    // At 1 with the colour dialog open, closes the dialog first; at 0 destroys the tool bar.
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    // Refreshes the controls and shows the tool bar with its bottom 4 pixels above `window`'s
    // client area (at the screen origin without a window).
    void ShowAt(KWSWindow* window);
    // Closes an open colour dialog and hides the tool bar.
    void Hide();
    // The document manager whose host window owns the colour dialog: the one of the editor the
    // tool bar is shown for (the tool bar outlives the editor that made it).
    void SetDocumentManager(KOMDocumentManager* manager) { m_manager = manager; }
    // Reads every control's state from the text editor. Skipped while the tool bar is itself
    // handing a change to the text editor.
    void UpdateControls();

    // Borrowed: the tool bar window.
    KWSLayoutWindow* GetWindow() const { return m_window; }

    void OnEvent(KOSEvent* event) override;
    void OnCloseRequest(KWSWindow* window, bool* cancel) override;
    void OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update) override;
    void OnSelectionChanged(KWSWindow* window) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;

private:
    friend struct KSATextControlTestPeer;

    enum Button : uint32_t { BOLD, ITALIC, UNDERLINE, SUPERSCRIPT, SUBSCRIPT, ALIGN_LEFT, ALIGN_CENTER, ALIGN_RIGHT,
                             BULLET, FONT_COLOR, BUTTON_COUNT };

    explicit KSATextControlWindow(KOMDocumentManager* manager);
    ~KSATextControlWindow() override;
    bool Construct(KWSWindow* parent);
    void PlaceElements();
    static float RowHeightOf(KWSWindow* element);
    void FillLists();
    void ClickStyle(Button clicked);
    void ClickAlignment(Button clicked);
    uint32_t ToggleBullet();
    void ChooseColor();
    void CloseColorDialog();
    void ShowColor(uint32_t colour);
    bool IsSeparator(uint32_t id) const;
    // Runs a text editor setter with `updating` set.
    template <class Setter>
    void Update(Setter setter);

    std::atomic<uint32_t> m_count{1};
    KDKPtr<KWSListWindow> m_faceList;
    KDKPtr<KWSListWindow> m_sizeList;
    KDKPtr<KWSButtonWindow> m_buttons[BUTTON_COUNT];
    KDKPtr<KWSWindow> m_separators[5];
    uint16_t m_commands[BUTTON_COUNT] = {};
    uint16_t m_refreshCommand = 0xFFFF;
    uint32_t m_pendingRefreshes = 0;
    std::map<std::u16string, uint16_t> m_faceItems;
    std::map<uint32_t, uint16_t> m_sizeItems;
    bool m_updating = false;
    bool m_hideOnClose = true;
    KOMDocumentManager* m_manager; // not counted: the document manager outlives its editing
    uint32_t m_shownColor = 0;
    KDKPtr<KWSColorWindow> m_colorDialog;
    uint32_t m_refreshes = 0; // refreshes run (for tests and measurements)
};
