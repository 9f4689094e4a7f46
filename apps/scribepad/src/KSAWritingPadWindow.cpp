#include "KSAWritingPadWindow.h"

#include <cmath>
#include <string>

#include "KSAGesture.h"
#include "KSAHookLibrary.h"
#include "KSHHookState.h"
#include "KSAScribepadIds.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKSettings.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSImage.h"
#include "kom/KOMObjectFactory.h"
#include "kom/KOMTypes.h"
#include "kos/KOSRegistry.h"
#include "kos/KOSSystem.h"
#include "kpl/display.h"
#include "kpl/format.h"
#include "kpl/input.h"
#include "kpl/time.h"
#include "kws/KWSStatusBarWindow.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowSystem.h"

namespace {

KSAWritingPadWindow* g_pad = nullptr;

// A top-most tool window with a caption that never takes the keyboard focus: typed text goes to
// the window that had it. It collects every pointer position between two of its move events, so
// that a fast stroke keeps its points.
constexpr uint32_t kPadStyle = 0x744A0 | KWS_STYLE_NO_ACTIVATE | KWS_STYLE_COLLECT_POINTS;
constexpr uint32_t kToolbarStyle = KWS_TOOLBAR_VERTICAL | 0x1000;
constexpr uint32_t kTimerMs = 200;
// Pad ink: the paper, the baseline 35 px above the bottom, and the pen.
constexpr uint32_t kPadPaper = 0xFFFFFFCC;
constexpr uint32_t kPadBaseline = 0xFF0000FF;
constexpr float kPadBaselineOffset = 35.0f;
constexpr uint32_t kPadInk = 0xFF000000;
constexpr uint32_t kScreenInk = 0xFF0000FF;
constexpr float kPadInkWidth = 2.0f;
// A word is read once the pen has been up this long.
constexpr uint32_t kWordPauseMs = 400;
// The keys of the toolbar's buttons: Backspace, Enter (line feed), Tab, Space.
constexpr char16_t kKeyCharacters[4] = {8, 10, 9, 32};

// A stroke through `points` in `color`, or null.
KDKPtr<KOMObject> MakeStroke(const std::vector<KOS_POINTF>& points, uint32_t color = kPadInk)
{
    KDKPtr<KOMObject> stroke;
    KDKPtr<KOMObjectFactory> factory;
    KOSInterface* object = nullptr;
    if (KDKRoot.IsValid() && KDKRoot->GetService(&IID_KOMObjectFactory, &object) && object != nullptr) {
        if (!object->QueryInterface(&IID_KOMObjectFactory, reinterpret_cast<void**>(&factory))) factory.Release();
        object->Release();
    }
    if (!factory.IsValid() ||
        !factory->CreateStroke(points.data(), static_cast<uint32_t>(points.size()), kPadInkWidth, color, 255, 0,
                               nullptr, &stroke))
        stroke.Release();
    return stroke;
}
constexpr char16_t kHelpTopic[] = u"kavraInteract/Using kavraInteract/Text Tools/Insert Text/Inserting Text.htm";

// "Window Position": the pad's right edge and top in screen coordinates.
struct KSA_PAD_POSITION {
    float right;
    float top;
};

const char16_t* Text(const char16_t* name)
{
    const char16_t* text = KDKGetString(name);
    return text != nullptr ? text : u"";
}

KDKPtr<KGSImage> Image(const char16_t* name)
{
    KDKPtr<KGSImage> image;
    if (!KDKGetImage(name, &image)) image.Release();
    return image;
}

KDKPtr<KOSRegistry> Settings() { return KDKOpenSettings(KOS_REGISTRY_ROOT_USER, KOS_REGISTRY_SECTION_APPLICATIONS, KSA_SCRIBEPAD_SETTINGS_KEY); }

void TimerTick(kpl::HWND, kpl::UINT, kpl::UINT_PTR, kpl::DWORD)
{
    if (g_pad != nullptr) g_pad->OnTimer();
}

KSAHookLibrary& Hook() { return KSAHookLibrary::Instance(); }

// The pen cursor from IMAGE_CURSOR_PEN, its hot spot at the pen's tip as on the pad.
constexpr uint16_t kPenHotX = 2, kPenHotY = 21;
uint32_t PenCursor(KSAScreenInk& ink)
{
    KDKPtr<KGSImage> image = Image(u"IMAGE_CURSOR_PEN");
    KGSBitmapImage* bitmap = nullptr;
    std::vector<uint32_t> pixels;
    uint16_t width = 0, height = 0;
    if (image.IsValid() && image->QueryInterface(&IID_KGSBitmapImage, reinterpret_cast<void**>(&bitmap)) &&
        bitmap != nullptr) {
        width = static_cast<uint16_t>(bitmap->GetWidth());
        height = static_cast<uint16_t>(bitmap->GetHeight());
        pixels.resize(static_cast<size_t>(width) * height);
        if (pixels.empty() || !bitmap->GetPixels(pixels.data())) pixels.clear();
        bitmap->Release();
    }
    return ink.PenCursor(pixels.empty() ? nullptr : pixels.data(), width, height, kPenHotX, kPenHotY);
}

// The pad's X window name while it is made, by which the hook's focus reports are told apart.
std::string TitleUtf8()
{
    std::string out;
    for (const char16_t* p = KSA_WRITING_PAD_TITLE; *p != 0; ++p) out.push_back(static_cast<char>(*p));
    return out;
}

} // namespace

KSAWritingPadWindow* KSAWritingPadWindow::Instance() { return g_pad; }

KSAWritingPadWindow::KSAWritingPadWindow(KSA_SCRIBEPAD_LINKS links) : m_links(std::move(links))
{
    g_pad = this;
    if (KDKWindowSystem.IsValid()) KDKWindowSystem->GetSystemTrayWindow(&m_tray);
    if (!KDKWindowFactory.IsValid() ||
        !KDKWindowFactory->CreateWindow(u"", 0, 0, 200, 200, kPadStyle, 0, nullptr, &m_window) || m_window == nullptr)
        return;
    m_eventManager.Attach(new KDKEventManager(m_window, m_listener.Get()));
    if (!m_links.recognizeStrokes) m_links.recognizeStrokes = KSARecognizeStrokes;
    if (KDKEventFactory.IsValid()) m_domEventType = KDKEventFactory->GetEventType(&KOM_EVENT_TYPE_OBJECT_MODEL) & 0xFFF;
    // Write anywhere needs the X display with XTEST and SHAPE; never on the headless display.
    if (kpl::CurrentDisplayBackend() == kpl::DisplayBackend::X11) {
        m_ink = std::make_unique<KSAScreenInk>();
        m_writeAnywhereOffered = m_ink->Available() && Hook().Loaded();
        if (m_writeAnywhereOffered) Hook().Call<uint32_t>("SetPenCursor", PenCursor(*m_ink));
    }
    if (KDKPtr<KGSImage> pen = Image(u"IMAGE_CURSOR_PEN"); pen.IsValid()) m_window->SetCursor(pen.Get(), kPenHotX, kPenHotY);
    m_window->SetText(KSA_WRITING_PAD_TITLE);
    m_native = kpl::FindWindow(nullptr, KSA_WRITING_PAD_TITLE);
    if (m_ink != nullptr) m_padX = m_ink->FindTopLevel(TitleUtf8().c_str());
    m_window->SetText(Text(u"STR_WRITING_PAD"));
    BuildInterface();
    m_window->AddListener(m_listener.Get());
    if (m_tray.IsValid()) m_tray->AddListener(m_listener.Get());
    SetModeActive(false);
}

KSAWritingPadWindow::~KSAWritingPadWindow()
{
    Cleanup();
    if (g_pad == this) g_pad = nullptr;
}

void KSAWritingPadWindow::BuildInterface()
{
    if (m_native != nullptr)
        m_previousProcedure = reinterpret_cast<kpl::WNDPROC>(
            kpl::SetWindowLongPtr(m_native, kpl::GWLP_WNDPROC, reinterpret_cast<kpl::LONG_PTR>(&PadProcedure)));
    if (KDKWindowFactory.IsValid() &&
        KDKWindowFactory->CreateToolBarWindow(u"Input Tool Toolbar", kToolbarStyle, 0, 0, KWS_DOCK_RIGHT, m_window,
                                              KWS_DOCK_RIGHT, &m_toolbar) &&
        m_toolbar.IsValid()) {
        static constexpr const char16_t* kKeys[4][2] = {{u"STR_BACKSPACE", u"IMAGE_BACKSPACE"},
                                                        {u"STR_ENTER", u"IMAGE_ENTER"},
                                                        {u"STR_TAB", u"IMAGE_TAB"},
                                                        {u"STR_SPACE", u"IMAGE_SPACE"}};
        for (int i = 0; i < 4; ++i) {
            if (KDKWindowSystem.IsValid()) m_keyIds[i] = KDKWindowSystem->AllocateCommandID();
            m_toolbar->AddItem(m_keyIds[i], Text(kKeys[i][0]), Image(kKeys[i][1]).Get());
        }
        m_toolbar->SetVisible(true);
    }
    if (m_native != nullptr) m_timerStarted = kpl::SetTimer(m_native, 0, kTimerMs, TimerTick) != 0;
    if (m_tray.IsValid()) {
        const std::u16string tip =
            kpl::Format(Text(u"STR_INPUT_TOOL_TIP"), Text(u"STR_WRITE_ANYWHERE"), Text(u"STR_INACTIVE"));
        KDKPtr<KGSImage> image = Image(u"IMAGE_WRITE_ANYWHERE_INACTIVE");
        m_trayIcon = m_tray->AddIcon(tip.c_str(), image.Get());
        m_trayImage = u"IMAGE_WRITE_ANYWHERE_INACTIVE";
        if (!m_tray->GetIconMenu(m_trayIcon, &m_menu)) m_menu.Release();
    }
    if (KDKWindowSystem.IsValid())
        for (uint16_t& id : m_menuIds) id = KDKWindowSystem->AllocateCommandID();
    LoadCurrentTool();
    if (!m_menu.IsValid()) return;
    m_menu->AddItem(m_keyboardId, Text(u"STR_KEYBOARD"), Image(u"IMAGE_KEYBOARD_ACTIVE").Get());
    if (m_links.recognizerAvailable && m_links.recognizerAvailable()) AddInkItems();
    m_menu->AddItem(m_menuIds[3], nullptr, nullptr);
    m_menu->AddItem(m_helpId, Text(u"STR_HELP"), Image(u"IMAGE_HELP").Get());
    m_menu->AddItem(m_menuIds[5], nullptr, nullptr);
    m_menu->AddItem(m_exitId, Text(u"STR_EXIT"), Image(u"IMAGE_EXIT").Get());
    Hook().Call<void*>("SetupWindowHandles", static_cast<void*>(m_native),
                       static_cast<void*>(m_native != nullptr ? kpl::GetWindow(m_native, kpl::GW_CHILD) : nullptr));
}

void KSAWritingPadWindow::Cleanup()
{
    if (m_window != nullptr) {
        if (m_tray.IsValid()) m_tray->RemoveListener(m_listener.Get());
        m_window->RemoveListener(m_listener.Get());
    }
    SaveCurrentTool();
    if (m_timerStarted && m_native != nullptr) kpl::KillTimer(m_native, 0);
    m_timerStarted = false;
    // The keyboards the text tools started end with them; one the teacher started stays.
    if (m_links.endKeyboard) m_links.endKeyboard();
    m_menu.Release();
    if (m_tray.IsValid() && m_trayIcon != 0xFFFF) m_tray->RemoveIcon(m_trayIcon);
    m_trayIcon = 0xFFFF;
    if (KDKWindowSystem.IsValid())
        for (uint16_t& id : m_menuIds)
            if (id != 0xFFFF) KDKWindowSystem->FreeCommandID(id);
    for (uint16_t& id : m_menuIds) id = 0xFFFF;
    Hook().Call("StopHooks");
    if (m_previousProcedure != nullptr && m_native != nullptr)
        kpl::SetWindowLongPtr(m_native, kpl::GWLP_WNDPROC, reinterpret_cast<kpl::LONG_PTR>(m_previousProcedure));
    m_previousProcedure = nullptr;
    EraseScreenInk();
    m_screenStrokes.clear();
    m_toolbar.Release();
    if (KDKWindowSystem.IsValid())
        for (uint16_t& id : m_keyIds)
            if (id != 0xFFFF) KDKWindowSystem->FreeCommandID(id);
    for (uint16_t& id : m_keyIds) id = 0xFFFF;
    m_eventManager.Release();
    m_tray.Release();
    if (m_window != nullptr) {
        KWSWindow* window = m_window;
        m_window = nullptr;
        window->Close();
        window->Release();
    }
    m_native = nullptr;
}

// ---- Modes ------------------------------------------------------------------------------------------

void KSAWritingPadWindow::LoadCurrentTool()
{
    if (m_currentMode == 0xFFFF) m_currentMode = m_keyboardId;
    uint32_t stored = KSA_TOOL_KEYBOARD;
    if (!KDKGetSettingValue(Settings(), KSA_SCRIBEPAD_CURRENT_TOOL, stored)) stored = KSA_TOOL_KEYBOARD;
    if (stored == KSA_TOOL_KEYBOARD) m_currentMode = m_keyboardId;
    else if (stored == KSA_TOOL_WRITE_ANYWHERE) m_currentMode = m_writeAnywhereId;
    else if (stored == KSA_TOOL_WRITING_PAD) m_currentMode = m_writingPadId;
    const bool ink = m_links.recognizerAvailable && m_links.recognizerAvailable();
    if (!ink || (m_currentMode == m_writeAnywhereId && !m_writeAnywhereOffered)) m_currentMode = m_keyboardId;
}

void KSAWritingPadWindow::SaveCurrentTool()
{
    if (m_currentMode == 0xFFFF) return;
    const uint32_t value = m_currentMode == m_writeAnywhereId ? KSA_TOOL_WRITE_ANYWHERE
                           : m_currentMode == m_writingPadId  ? KSA_TOOL_WRITING_PAD
                                                              : KSA_TOOL_KEYBOARD;
    KDKPtr<KOSRegistry> settings = Settings();
    KDKSetSettingValue(settings, KSA_SCRIBEPAD_CURRENT_TOOL, value);
    if (settings.IsValid()) settings->Close();
}

void KSAWritingPadWindow::AddInkItems()
{
    if (m_inkItemsPresent || !m_menu.IsValid()) return;
    uint16_t index = 0;
    const uint16_t count = m_menu->GetChildCount(KWS_TREE_ROOT);
    while (index < count && m_menu->GetChildItem(KWS_TREE_ROOT, index) != m_keyboardId) ++index;
    if (m_writeAnywhereOffered)
        m_menu->InsertItem(index++, m_writeAnywhereId, Text(u"STR_WRITE_ANYWHERE"),
                           Image(u"IMAGE_WRITE_ANYWHERE_ACTIVE").Get());
    m_menu->InsertItem(index, m_writingPadId, Text(u"STR_WRITING_PAD"), Image(u"IMAGE_WRITING_PAD_ACTIVE").Get());
    if (m_writeAnywhereOffered) m_menu->SetItemEnabled(m_writeAnywhereId, true);
    m_menu->SetItemEnabled(m_writingPadId, true);
    m_inkItemsPresent = true;
}

void KSAWritingPadWindow::RemoveInkItems()
{
    if (!m_inkItemsPresent || !m_menu.IsValid()) return;
    if (m_writeAnywhereOffered) m_menu->RemoveItem(m_writeAnywhereId);
    m_menu->RemoveItem(m_writingPadId);
    m_inkItemsPresent = false;
}

bool KSAWritingPadWindow::IsModeActive()
{
    if (m_currentMode == m_keyboardId) return m_keyboardActive;
    if (m_currentMode == m_writeAnywhereId) return m_writeAnywhereLive;
    if (m_currentMode == m_writingPadId) return m_window != nullptr && m_window->IsVisible();
    return false;
}

bool KSAWritingPadWindow::SetModeActive(bool active)
{
    bool result = false;
    if (m_currentMode == m_keyboardId) {
        result = SetKeyboardActive(active);
        m_keyboardActive = result;
    } else if (m_currentMode == m_writingPadId) {
        result = SetWritingPadActive(active);
    } else if (m_currentMode == m_writeAnywhereId) {
        result = SetWriteAnywhereActive(active);
    }
    ShowModeState(result);
    return result;
}

bool KSAWritingPadWindow::SetWritingPadActive(bool active)
{
    if (m_window == nullptr) return false;
    if (!active) {
        m_window->SetVisible(false);
        return false;
    }
    ArrangeWindow();
    return m_window->IsVisible();
}

// The pad shows only its toolbar while the mode is on; showing and hiding it turns the hook on
// and off (OnVisibilityChanged).
bool KSAWritingPadWindow::SetWriteAnywhereActive(bool active)
{
    if (m_window == nullptr) return false;
    if (m_writeAnywhereLive != active) {
        m_writeAnywhereLive = active;
        Hook().Call("SetFocusWindow", m_savedFocus);
        if (active) {
            ArrangeWindow();
            m_window->SetVisible(true);
        } else {
            m_window->SetVisible(false);
        }
    }
    return m_writeAnywhereLive;
}

// The keyboard is looked up first: a running one is adopted or closed, a missing one started.
bool KSAWritingPadWindow::SetKeyboardActive(bool active)
{
    const uint32_t keyboard = m_links.findKeyboard ? m_links.findKeyboard() : 0;
    if (keyboard != 0) {
        if (!active && m_links.closeKeyboard) m_links.closeKeyboard(keyboard);
        return active;
    }
    if (!active) return false;
    m_keyboardSeen = false;
    if (m_menu.IsValid()) m_menu->SetItemEnabled(m_exitId, false);
    bool started = m_links.startKeyboard && m_links.startKeyboard();
    if (!started && m_links.keyboardError) m_links.keyboardError(m_window, KSA_KEYBOARD_FAILURE::NotStarted);
    if (m_menu.IsValid()) m_menu->SetItemEnabled(m_exitId, true);
    return started;
}

void KSAWritingPadWindow::ShowModeState(bool active)
{
    const char16_t* name = u"STR_KEYBOARD";
    const char16_t* image = active ? u"IMAGE_KEYBOARD_ACTIVE" : u"IMAGE_KEYBOARD_INACTIVE";
    if (m_currentMode == m_writeAnywhereId) {
        name = u"STR_WRITE_ANYWHERE";
        image = active ? u"IMAGE_WRITE_ANYWHERE_ACTIVE" : u"IMAGE_WRITE_ANYWHERE_INACTIVE";
    } else if (m_currentMode == m_writingPadId) {
        name = u"STR_WRITING_PAD";
        image = active ? u"IMAGE_WRITING_PAD_ACTIVE" : u"IMAGE_WRITING_PAD_INACTIVE";
    }
    m_trayImage = image;
    if (m_tray.IsValid() && m_trayIcon != 0xFFFF) {
        const std::u16string tip =
            kpl::Format(Text(u"STR_INPUT_TOOL_TIP"), Text(name), Text(active ? u"STR_ACTIVE" : u"STR_INACTIVE"));
        m_tray->ModifyIcon(m_trayIcon, tip.c_str(), Image(image).Get());
    }
    if (!m_menu.IsValid()) return;
    m_menu->SetItemChecked(m_keyboardId, m_currentMode == m_keyboardId);
    if (m_inkItemsPresent) {
        if (m_writeAnywhereOffered) m_menu->SetItemChecked(m_writeAnywhereId, m_currentMode == m_writeAnywhereId);
        m_menu->SetItemChecked(m_writingPadId, m_currentMode == m_writingPadId);
    }
}

void KSAWritingPadWindow::OnTrayCommand(uint16_t command)
{
    if (command == m_trayIcon || (command == m_currentMode && command != 0xFFFF)) {
        SetModeActive(!IsModeActive());
    } else if (command == m_keyboardId || (m_inkItemsPresent && command == m_writingPadId) ||
               (m_inkItemsPresent && m_writeAnywhereOffered && command == m_writeAnywhereId)) {
        if (IsModeActive()) SetModeActive(false);
        const uint16_t previous = m_currentMode;
        m_currentMode = command;
        if (SetModeActive(true)) {
            SaveCurrentTool();
        } else {
            m_currentMode = previous;
            ShowModeState(IsModeActive());
        }
    } else if (command == m_helpId) {
        if (m_links.showHelp) m_links.showHelp(kHelpTopic);
    } else if (command == m_exitId) {
        if (m_links.requestShutdown) m_links.requestShutdown();
    }
}

void KSAWritingPadWindow::OnTimer()
{
    Hook().Call("CheckIdleState");
    if (!m_padPenDown && !m_padStrokes.empty() && kpl::GetTickCount() - m_lastPenUp > kWordPauseMs) RecognizePad();
    const uint32_t keyboard = m_links.findKeyboard ? m_links.findKeyboard() : 0;
    if (m_currentMode == m_keyboardId) {
        if (keyboard == 0 && m_keyboardActive && !m_keyboardSeen && m_links.keyboardStartFailed &&
            m_links.keyboardStartFailed()) {
            // The keyboard ended before it showed: the mode is off, and the teacher hears why.
            m_keyboardActive = false;
            ShowModeState(false);
            if (m_links.keyboardError) m_links.keyboardError(m_window, KSA_KEYBOARD_FAILURE::EndedAtStart);
            return;
        }
        if (keyboard != 0 && !m_keyboardActive) SetModeActive(true);
        else if (keyboard == 0 && m_keyboardActive && m_keyboardSeen) SetModeActive(false);
        m_keyboardSeen = keyboard != 0;
    } else if (keyboard != 0) {
        OnTrayCommand(m_keyboardId);
    }
}

// ---- Placement --------------------------------------------------------------------------------------

void KSAWritingPadWindow::SavePadPosition()
{
    if (m_window == nullptr || !IsModeActive() || (m_currentMode != m_writeAnywhereId && m_currentMode != m_writingPadId))
        return;
    float x = 0, y = 0, width = 0, height = 0;
    m_window->GetPosition(&x, &y);
    m_window->GetSize(&width, &height);
    KDKSetSettingValue(Settings(), KSA_SCRIBEPAD_WINDOW_POSITION, KSA_PAD_POSITION{x + width, y});
}

// A stored place counts only when the pad there overlaps the monitor: a place left of or above
// it (a monitor since unplugged) would open the pad off every screen.
void KSAWritingPadWindow::ArrangeWindow()
{
    if (m_window == nullptr || !KDKWindowSystem.IsValid()) return;
    const KOSRECT monitor = KDKWindowSystem->GetMonitorRect(KWS_MONITOR_AREA_WORK, KWS_MONITOR_DEFAULT);
    float x = 0, y = 0, width = 0, height = 0;
    m_window->GetPosition(&x, &y);
    m_window->GetSize(&width, &height);
    const auto overlaps = [&](float left, float top) {
        return left < monitor.right && left + width > monitor.left && top < monitor.bottom && top + height > monitor.top;
    };
    if (m_window->IsVisible() && overlaps(x, y)) {
        m_window->SetVisible(true);
        return;
    }
    float clientWidth = 0, clientHeight = 0;
    m_window->GetClientSize(&clientWidth, &clientHeight);
    const float frameWidth = width - clientWidth, frameHeight = height - clientHeight;
    float barWidth = 0, barHeight = 0;
    if (m_toolbar.IsValid()) m_toolbar->GetClientSize(&barWidth, &barHeight);
    if (m_currentMode == m_writeAnywhereId) {
        m_window->SetText(u"");
        width = frameWidth;
        height = frameHeight + barHeight;
    } else {
        m_window->SetText(Text(u"STR_WRITING_PAD"));
        width = frameWidth + 450 - barWidth;
        height = frameHeight + barHeight;
    }
    m_window->SetSize(width, height);
    m_window->GetSize(&width, &height);
    float statusHeight = 0;
    if (KDKWindowFactory.IsValid()) {
        KDKPtr<KWSWindow> probe;
        if (KDKWindowFactory->CreateWindow(u"", 0, 0, 10, 10, 0, 0, nullptr, &probe) && probe.IsValid()) {
            KDKPtr<KWSStatusBarWindow> bar;
            if (KDKWindowFactory->CreateStatusBarWindow(u"", 0, probe.Get(), &bar) && bar.IsValid()) {
                float ignored = 0;
                bar->GetSize(&ignored, &statusHeight);
            }
            probe->Close();
        }
    }
    x = monitor.right - width;
    y = std::max(monitor.top, monitor.bottom - height - (statusHeight + 4));
    KSA_PAD_POSITION stored{};
    if (KDKGetSettingValue(Settings(), KSA_SCRIBEPAD_WINDOW_POSITION, stored) && std::isfinite(stored.right) &&
        std::isfinite(stored.top)) {
        const float storedX = stored.right - width;
        if (storedX <= monitor.right && stored.top <= monitor.bottom && overlaps(storedX, stored.top)) {
            x = storedX;
            y = stored.top;
        }
    }
    m_window->SetPosition(x, y);
    m_window->SetVisible(true);
}

// ---- Events -----------------------------------------------------------------------------------------

bool KSAWritingPadWindow::IsTray(KWSWindow* window) const
{
    return window != nullptr && m_tray.IsValid() && window->GetID() == m_tray->GetID();
}

bool KSAWritingPadWindow::IsTrayMenu(KWSWindow* window) const
{
    return window != nullptr && m_menu.IsValid() && window == static_cast<KWSWindow*>(m_menu.Get());
}

void KSAWritingPadWindow::OnEvent(KOSEvent* event)
{
    if (event == nullptr) return;
    if (m_eventManager.IsValid() && KDKEventManager::HandleWindowEvent(event, m_eventManager.Get())) return;
    if (m_window != nullptr) KDKWindow<KWSWindow>::OnEvent(event);
    // A recognizer installed or removed while the program runs adds or takes away the ink modes.
    const uint32_t code = event->GetType();
    if (m_domEventType == 0 || KOSEventTypeOf(code) != m_domEventType || KOSEventGroupOf(code) != 9) return;
    if (KOSEventCodeOf(code) == 0 && m_links.recognizerAvailable && m_links.recognizerAvailable()) AddInkItems();
    else if (KOSEventCodeOf(code) == 1) RemoveInkItems();
}

void KSAWritingPadWindow::OnVisibilityChanged(KWSWindow* window)
{
    if (!IsPad(window) || m_currentMode != m_writeAnywhereId) return;
    if (m_window->IsVisible()) {
        Hook().Call("ChangeLiveState", m_writeAnywhereLive);
        Hook().Call("StartHooks");
        if (m_ink != nullptr) m_savedFocus = m_ink->ActiveWindow();
    } else {
        m_writeAnywhereLive = false;
        Hook().Call("ChangeLiveState", false);
        Hook().Call("StopHooks");
        ShowModeState(false);
    }
}

void KSAWritingPadWindow::OnCommand(KWSWindow* window, uint16_t command)
{
    if (m_toolbar.IsValid() && window != nullptr && window->GetID() == m_toolbar->GetID()) {
        for (int i = 0; i < 4; ++i)
            if (command == m_keyIds[i] && m_links.typeText) m_links.typeText(std::u16string_view(&kKeyCharacters[i], 1), false);
        return;
    }
    // A click on the icon comes from the tray window, a chosen item from the icon's menu.
    if (!IsTray(window) && !IsTrayMenu(window)) return;
    SavePadPosition();
    OnTrayCommand(command);
}

// Closing the pad only hides it and turns the mode off; at shut-down the close goes through.
void KSAWritingPadWindow::OnCloseRequest(KWSWindow* window, bool* cancel)
{
    if (m_window == nullptr || window == nullptr || window->GetID() != m_window->GetID()) return;
    SavePadPosition();
    if (m_links.isShuttingDown && m_links.isShuttingDown()) return;
    if (IsModeActive()) SetModeActive(false);
    if (cancel != nullptr) *cancel = true;
    m_window->SetVisible(false);
}

// ---- Pad ink ----------------------------------------------------------------------------------------

bool KSAWritingPadWindow::IsPad(KWSWindow* window) const
{
    return window != nullptr && m_window != nullptr && window->GetID() == m_window->GetID();
}

void KSAWritingPadWindow::OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT)
{
    if (!IsPad(window) || graphics == nullptr) return;
    float width = 0, height = 0;
    m_window->GetClientSize(&width, &height);
    graphics->FillRectangle(0, 0, width, height, kPadPaper);
    const KOS_POINTF baseline[2] = {{0, height - kPadBaselineOffset}, {width, height - kPadBaselineOffset}};
    graphics->DrawLines(baseline, 2, kPadBaseline, 2.0f, 0, 0, 0, 0);
    graphics->SetSmoothing(true);
    for (const KDKPtr<KOMObject>& stroke : m_padStrokes) stroke->Draw(graphics, 0);
    if (m_padPoints.size() > 1)
        if (KDKPtr<KOMObject> current = MakeStroke(m_padPoints); current.IsValid()) current->Draw(graphics, 0);
}

void KSAWritingPadWindow::OnMouseDown(KWSWindow* window, uint8_t, float x, float y, uint32_t)
{
    if (!IsPad(window)) return;
    m_padPenDown = true;
    m_padPoints.push_back({x, y});
}

void KSAWritingPadWindow::OnMouseMove(KWSWindow* window, uint8_t, float x, float y, uint32_t)
{
    if (!IsPad(window) || !m_padPenDown) return;
    m_padPoints.push_back({x, y});
    m_window->Redraw(0, nullptr);
}

// The first stroke of a word may be an editing gesture, typed at once; other strokes wait for
// the pause that ends the word.
void KSAWritingPadWindow::OnMouseUp(KWSWindow* window, uint8_t, float x, float y, uint32_t time)
{
    if (!IsPad(window) || !m_padPenDown) return;
    m_lastPenUp = time; // the pause counts from the lift itself, however late it is handled
    m_padPoints.push_back({x, y});
    if (m_padPoints.size() == 1) m_padPoints.push_back({x, y});
    std::optional<char16_t> gesture;
    if (m_padStrokes.empty()) gesture = KSARecognizeGesture(m_padPoints);
    if (gesture) {
        m_padPoints.clear();
        if (m_links.typeText) m_links.typeText(std::u16string_view(&*gesture, 1), false);
    } else if (m_padPoints.size() >= 2) {
        if (KDKPtr<KOMObject> stroke = MakeStroke(m_padPoints); stroke.IsValid()) m_padStrokes.push_back(std::move(stroke));
        m_padPoints.clear();
    }
    m_padPenDown = false;
    m_window->Redraw(0, nullptr);
}

void KSAWritingPadWindow::RecognizePad()
{
    std::vector<KDKPtr<KOMObject>> strokes;
    strokes.swap(m_padStrokes);
    if (m_window != nullptr) m_window->Redraw(0, nullptr);
    const std::u16string text = m_links.recognizeStrokes ? m_links.recognizeStrokes(strokes) : std::u16string();
    if (!text.empty() && m_links.typeText) m_links.typeText(text, true);
}

// ---- Write anywhere ---------------------------------------------------------------------------------

kpl::LRESULT KSAWritingPadWindow::PadProcedure(kpl::HWND hwnd, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam)
{
    KSAWritingPadWindow* pad = g_pad;
    if (pad == nullptr || pad->m_native != hwnd) return kpl::DefWindowProc(hwnd, message, wParam, lParam);
    const auto x = static_cast<int32_t>(wParam), y = static_cast<int32_t>(lParam);
    switch (message) {
    case kpl::WM_MOUSEACTIVATE:
        return kpl::MA_NOACTIVATE;
    case KSH_STROKE_BEGIN:
        pad->BeginScreenStroke(x, y);
        return 0;
    case KSH_STROKE_POINT:
        pad->AddScreenPoint(x, y);
        return 0;
    case KSH_STROKE_END:
        pad->EndScreenStroke(wParam == 1);
        return 0;
    case KSH_PHRASE_DISCARD:
        pad->DiscardPhrase();
        return 0;
    case KSH_PHRASE_FINISH:
        pad->FinishPhrase();
        return 0;
    case KSH_FOCUS_CHANGED:
        pad->TrackFocus(static_cast<uint32_t>(wParam));
        return 0;
    default:
        break;
    }
    return pad->m_previousProcedure != nullptr
               ? kpl::CallWindowProc(pad->m_previousProcedure, hwnd, message, wParam, lParam)
               : kpl::DefWindowProc(hwnd, message, wParam, lParam);
}

void KSAWritingPadWindow::BeginScreenStroke(int32_t x, int32_t y)
{
    m_screenPoints.clear();
    m_screenPoints.push_back({static_cast<float>(x), static_cast<float>(y)});
    if (m_ink != nullptr) m_ink->BeginStroke(x, y);
}

void KSAWritingPadWindow::AddScreenPoint(int32_t x, int32_t y)
{
    m_screenPoints.push_back({static_cast<float>(x), static_cast<float>(y)});
    if (m_ink != nullptr) m_ink->AddPoint(x, y);
}

// A first stroke that is an editing gesture ends the phrase at once and types its key; any other
// stroke waits with the phrase. The ink stays on the screen until the phrase ends.
void KSAWritingPadWindow::EndScreenStroke(bool first)
{
    std::optional<char16_t> gesture;
    if (first) gesture = KSARecognizeGesture(m_screenPoints);
    if (gesture) {
        m_screenPoints.clear();
        Hook().Call("ChangeState", static_cast<uint32_t>(KSH_IDLE));
        if (m_window != nullptr) m_window->Redraw(0, nullptr);
        if (m_currentMode == m_writeAnywhereId) Hook().Call("SetFocusWindow", m_savedFocus);
        if (m_links.typeText) m_links.typeText(std::u16string_view(&*gesture, 1), false);
        return;
    }
    if (m_screenPoints.size() == 1) m_screenPoints.push_back(m_screenPoints.front());
    if (m_screenPoints.size() >= 2)
        if (KDKPtr<KOMObject> stroke = MakeStroke(m_screenPoints, kScreenInk); stroke.IsValid())
            m_screenStrokes.push_back(std::move(stroke));
    m_screenPoints.clear();
}

void KSAWritingPadWindow::EraseScreenInk()
{
    if (m_ink != nullptr) m_ink->Erase();
}

void KSAWritingPadWindow::DiscardPhrase()
{
    EraseScreenInk();
    m_screenStrokes.clear();
}

void KSAWritingPadWindow::FinishPhrase()
{
    EraseScreenInk();
    std::vector<KDKPtr<KOMObject>> strokes;
    strokes.swap(m_screenStrokes);
    const std::u16string text = m_links.recognizeStrokes && !strokes.empty() ? m_links.recognizeStrokes(strokes) : std::u16string();
    if (text.empty()) return;
    if (m_currentMode == m_writeAnywhereId) Hook().Call("SetFocusWindow", m_savedFocus);
    if (m_links.typeText) m_links.typeText(text, true);
}

// The text goes to the last window the user chose before writing began: not a panel, not the
// pad, not the window the current press was made over.
void KSAWritingPadWindow::TrackFocus(uint32_t window)
{
    if (!m_screenPoints.empty() || !m_screenStrokes.empty() || window == 0) return;
    if (window == m_padX || window == Hook().Call<uint32_t>("GetCaptureWindow")) return;
    if (m_ink != nullptr && m_ink->IsDock(window)) return;
    m_savedFocus = window;
}
