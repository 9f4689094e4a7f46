// KSAWritingPadWindow: the text tools' one object. It owns the writing pad window, the tray icon
// with its mode menu and the mode state: the on-screen keyboard, write anywhere and the writing
// pad; a click on the icon toggles the current mode, the menu chooses another one. A 200 ms
// timer keeps the keyboard mode in step with a keyboard opened or closed by other means.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "KSAScreenInk.h"
#include "KSAScribepadLinks.h"
#include "kdk/KDKEventManager.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKWindow.h"
#include "kom/KOMObject.h"
#include "kos/KOSGeometry.h"
#include "kpl/window.h"
#include "kws/KWSMenuWindow.h"
#include "kws/KWSSystemTrayWindow.h"
#include "kws/KWSToolBarWindow.h"

class KSAWritingPadWindow final : public KDKWindow<KWSWindow> {
public:
    explicit KSAWritingPadWindow(KSA_SCRIBEPAD_LINKS links);
    ~KSAWritingPadWindow() override;

    // The object of the process while it exists, else null.
    static KSAWritingPadWindow* Instance();

    bool SetModeActive(bool active);
    bool IsModeActive();
    void LoadCurrentTool();
    void SaveCurrentTool();
    void SavePadPosition();
    void ArrangeWindow();
    void AddInkItems();
    void RemoveInkItems();
    void OnTrayCommand(uint16_t command);
    // The work of each 200 ms tick.
    void OnTimer();

    // Write anywhere: the hook library's stroke messages, on the pad window's thread.
    void BeginScreenStroke(int32_t x, int32_t y);
    void AddScreenPoint(int32_t x, int32_t y);
    void EndScreenStroke(bool first);
    void DiscardPhrase();
    void FinishPhrase();
    void TrackFocus(uint32_t window);

    void OnEvent(KOSEvent* event) override;
    void OnVisibilityChanged(KWSWindow* window) override;
    void OnCloseRequest(KWSWindow* window, bool* cancel) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;
    void OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update) override;
    void OnMouseDown(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnMouseMove(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnMouseUp(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;

    KWSWindow* Window() const { return m_window; }
    KWSSystemTrayWindow* Tray() const { return m_tray.Get(); }
    KWSMenuWindow* Menu() const { return m_menu.Get(); }
    uint16_t TrayIcon() const { return m_trayIcon; }
    uint16_t CurrentMode() const { return m_currentMode; }
    uint16_t KeyboardId() const { return m_keyboardId; }
    uint16_t WriteAnywhereId() const { return m_writeAnywhereId; }
    uint16_t WritingPadId() const { return m_writingPadId; }
    uint16_t HelpId() const { return m_helpId; }
    uint16_t ExitId() const { return m_exitId; }
    bool InkItemsPresent() const { return m_inkItemsPresent; }
    // The name of the picture the tray icon shows.
    const char16_t* TrayImage() const { return m_trayImage; }
    KWSToolBarWindow* Toolbar() const { return m_toolbar.Get(); }
    // Backspace, Enter, Tab, Space.
    uint16_t KeyId(int index) const { return m_keyIds[index]; }
    size_t PadStrokeCount() const { return m_padStrokes.size(); }
    // The points of the pad stroke being drawn, in the pad's client coordinates.
    const std::vector<KOS_POINTF>& PadPoints() const { return m_padPoints; }
    bool WriteAnywhereOffered() const { return m_writeAnywhereOffered; }
    bool WriteAnywhereLive() const { return m_writeAnywhereLive; }
    uint32_t SavedFocus() const { return m_savedFocus; }
    size_t ScreenStrokeCount() const { return m_screenStrokes.size(); }
    bool ScreenInkShown() const { return m_ink != nullptr && m_ink->Shown(); }
    kpl::HWND Native() const { return m_native; }

private:
    void BuildInterface();
    bool SetKeyboardActive(bool active);
    bool SetWritingPadActive(bool active);
    bool SetWriteAnywhereActive(bool active);
    void EraseScreenInk();
    static kpl::LRESULT PadProcedure(kpl::HWND hwnd, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam);
    void ShowModeState(bool active);
    bool IsTray(KWSWindow* window) const;
    bool IsTrayMenu(KWSWindow* window) const;
    bool IsPad(KWSWindow* window) const;
    void RecognizePad();
    void Cleanup();

    KSA_SCRIBEPAD_LINKS m_links;
    KDKPtr<KDKEventManager> m_eventManager;
    KDKPtr<KWSSystemTrayWindow> m_tray;
    KDKPtr<KWSMenuWindow> m_menu;
    KDKPtr<KWSToolBarWindow> m_toolbar;
    uint16_t m_keyIds[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    kpl::HWND m_native = nullptr;
    kpl::WNDPROC m_previousProcedure = nullptr;
    // The pad's X window; the windows that get typed text never are the pad.
    uint32_t m_padX = 0;
    uint32_t m_domEventType = 0;
    uint16_t m_trayIcon = 0xFFFF;
    // keyboard, write anywhere, writing pad, separator, help, separator, exit
    uint16_t m_menuIds[7] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    uint16_t& m_keyboardId = m_menuIds[0];
    uint16_t& m_writeAnywhereId = m_menuIds[1];
    uint16_t& m_writingPadId = m_menuIds[2];
    uint16_t& m_helpId = m_menuIds[4];
    uint16_t& m_exitId = m_menuIds[6];
    uint16_t m_currentMode = 0xFFFF;
    bool m_keyboardActive = false;
    bool m_keyboardSeen = false;
    bool m_inkItemsPresent = false;
    bool m_writeAnywhereLive = false;
    bool m_writeAnywhereOffered = false;
    bool m_timerStarted = false;
    const char16_t* m_trayImage = nullptr;
    bool m_padPenDown = false;
    uint32_t m_lastPenUp = 0;
    std::vector<KOS_POINTF> m_padPoints;
    std::vector<KDKPtr<KOMObject>> m_padStrokes;
    std::unique_ptr<KSAScreenInk> m_ink;
    uint32_t m_savedFocus = 0;
    std::vector<KOS_POINTF> m_screenPoints;
    std::vector<KDKPtr<KOMObject>> m_screenStrokes;
};
