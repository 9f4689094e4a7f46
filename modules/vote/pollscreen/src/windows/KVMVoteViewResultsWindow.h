// KVMVoteViewResultsWindow: the modal dialog in which the vote toolbar shows the result record of
// the polled question or of the session. The dialog holds a result display (see
// KVMVoteViewResultDisplays.h) in the window "RESULTS_FLASH_WINDOW", kept at the display's
// proportions and centred, and an edit button in the bottom-right corner that switches the
// display's edit mode (as Space does). X loads a record from a UTF-16 file with a byte-order mark.
//
// The chart arrangement the teacher sets in edit mode is kept per settings name as a text value
// under "KVM\Results" of the machine's System section, and given back to the next window of that
// name.
//
// Created by the toolbar, run with RunModal, then released. Window thread only; the display's
// events reach the dialog through its event manager.
#pragma once

#include <cstdint>
#include <string>

#include "kdk/KDKEventManager.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKWindow.h"
#include "kgs/KGSImage.h"
#include "kms/KMSMultimedia.h"
#include "kws/KWSModalDialogWindow.h"

class KVMVoteViewResultsWindow final : public KDKWindow<KWSModalDialogWindow> {
public:
    // The registry key of the arrangements, below the System section of the machine.
    static constexpr const char16_t* kSettingsKey = u"KVM\\Results";
    // The longest record file read with X, in bytes.
    static constexpr uint64_t kMaxFileSize = 8u << 20;

    // `settingsName` names the stored arrangement (empty: none is kept); `type` is the display's
    // type id; `dataKey` the display property that takes `xml`. Makes the dialog window; nothing
    // else exists before RunModal.
    KVMVoteViewResultsWindow(const char16_t* settingsName, const GUID& type, const char16_t* title,
                             const char16_t* dataKey, const char16_t* xml);

    uint32_t AddRef() { return ++m_refCount; }
    uint32_t Release();

    // Runs the dialog over `parent` and answers its end code; 2 at once when the dialog window
    // does not exist or cannot run. The display, its window, the button and the command id are
    // given back before it returns.
    uint32_t RunModal(KWSWindow* parent);

    // Switches the display's edit mode and the button's picture and label with it; nothing when
    // the display cannot tell its mode.
    void ToggleEditMode();
    // Gives the display a new record.
    void SetResultData(const std::u16string& xml);
    // Reads a record file (UTF-16 with a byte-order mark) and gives it to the display; false, with
    // nothing changed, for a file that cannot be read, has no mark or is too large.
    bool LoadXMLFile(const std::u16string& path);

    // Asks the teacher for a record file; false when none was chosen. Replaceable for tests.
    using PickFile = bool (*)(KWSWindow* owner, std::u16string* path);
    static PickFile& PickFileHook();

    // While the dialog runs (null otherwise); read by tests.
    KWSModalDialogWindow* GetWindow() const { return m_window; }
    KMSMultimediaPlayer* GetDisplay() const { return m_display.Get(); }
    KWSWindow* GetDisplayWindow() const { return m_displayWindow.Get(); }
    KWSWindow* GetEditButton() const { return m_button.Get(); }
    uint16_t GetCommand() const { return m_command; }
    const std::u16string& GetSettingsName() const { return m_settingsName; }
    const std::u16string& GetDataKey() const { return m_dataKey; }
    const std::u16string& GetResultData() const { return m_xml; }
    const GUID& GetType() const { return m_type; }

    void OnEvent(KOSEvent* event) override;
    void OnInitDialog(KWSWindow* window) override;
    void OnClientSizeChanged(KWSWindow* window) override;
    void OnKeyDown(KWSWindow* window, uint8_t key) override;
    void OnMouseDown(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnMouseUp(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnFocusChanged(KWSWindow* window) override;
    void OnVisibilityChanged(KWSWindow* window) override;
    void OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;

private:
    ~KVMVoteViewResultsWindow() override;

    void LoadResultProperties();
    void SaveResultProperties();
    void ReleaseControls();
    bool IsDisplayWindow(KWSWindow* window) const;

    uint32_t m_refCount = 1;
    KDKPtr<KDKEventManager> m_events;
    GUID m_type;
    std::u16string m_settingsName, m_dataKey, m_xml;
    KDKPtr<KMSMultimediaPlayer> m_display;
    KDKPtr<KOSEventSource> m_displaySource;
    KDKPtr<KWSWindow> m_displayWindow;
    KDKPtr<KWSWindow> m_button;
    KDKPtr<KGSImage> m_editOn, m_editOff;
    uint16_t m_command = 0xFFFF;
    float m_naturalWidth = 0, m_naturalHeight = 0;
    bool m_movingFocus = false;
};
