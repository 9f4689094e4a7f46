#include "KVMVoteViewSelfPacedWindow.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "KVMVoteViewFunctions.h"
#include "KVMVoteViewManagerImpl.h"
#include "KVMVoteViewModule.h"
#include "KVMWindowHelpers.h"
#include "kdk/KDKMediaFunctions.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKWindowFunctions.h"
#include "kgs/KGSGraphics.h"
#include "kpl/format.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowSystem.h"

namespace {

// Caption, system menu, minimize and maximize boxes, an application window, double buffered.
// The window does not pass its events on to its owner: the toolbar listens to it itself.
constexpr uint32_t kWindowStyle = 0x4BA0;
constexpr uint32_t kDisplayStyle = 0x5002;
constexpr uint32_t kButtonStyle = 0x1002;
constexpr float kClockWidth = 850, kClockHeight = 300;
constexpr float kStatusSize = 25;
constexpr uint32_t kWhite = 0xFFFFFFFF, kBlack = 0xFF000000;
constexpr uint8_t kKeyEscape = 71, kKeySpace = 75;
constexpr uint32_t kAnswerYes = 4;

uint32_t RunModally(KVMVoteViewStudentWindow* window, KWSWindow* owner) { return window->RunModal(owner); }

bool Inside(const KOSRECT& r, float x, float y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

KOSRECT Union(const KOSRECT& a, const KOSRECT& b)
{
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

} // namespace

KVMVoteViewSelfPacedWindow::Ask& KVMVoteViewSelfPacedWindow::AskHook()
{
    static Ask ask = KDKAskYesNo;
    return ask;
}

KVMVoteViewSelfPacedWindow::RunStudentWindow& KVMVoteViewSelfPacedWindow::RunStudentWindowHook()
{
    static RunStudentWindow run = RunModally;
    return run;
}

KVMVoteViewSelfPacedWindow::KVMVoteViewSelfPacedWindow(KWSWindow* parent, KVMVoteViewManagerImpl* manager)
    : m_manager(manager)
{
    KDKGetImage(u"IMAGE_STUDENT_QUESTION", &m_raisedImage);
    KDKGetImage(u"IMAGE_STUDENT_COMPLETED_TEST", &m_completedImage);
    if (!KDKWindowFactory.IsValid() || !KDKWindowSystem.IsValid() || !m_listener.IsValid() || manager == nullptr)
        return;

    // 1. Over the work area of the default monitor; the host is the end of the parent chain.
    const int32_t monitor = KDKWindowSystem->GetDefaultMonitor();
    const KOSRECT work = KDKWindowSystem->GetMonitorRect(KWS_MONITOR_AREA_WORK, monitor);
    const KOSRECT full = KDKWindowSystem->GetMonitorRect(KWS_MONITOR_AREA_FULL, monitor);
    if (!KDKWindowFactory->CreateWindow(u"Self Paced Window", work.left, work.top, work.right - work.left,
                                        work.bottom - work.top, kWindowStyle, 0, parent, &m_window) ||
        m_window == nullptr) {
        m_window = nullptr;
        return;
    }
    for (KDKPtr<KWSWindow> up(parent); up.IsValid();) {
        m_host = up;
        KDKPtr<KWSWindow> next;
        if (!up->GetParent(&next)) break;
        up = next;
    }
    m_exitCommand = KDKWindowSystem->AllocateCommandID();
    m_minimizeCommand = KDKWindowSystem->AllocateCommandID();

    // 2. The clock in the middle of the monitor.
    const float width = full.right - full.left, height = full.bottom - full.top;
    const float clockX = width * 0.5f - kClockWidth * 0.5f, clockY = height * 0.5f - kClockHeight * 0.5f;
    m_clock = new (std::nothrow) KVMVoteViewTimerWindow(this, m_window);
    if (m_clock != nullptr && m_clock->GetWindow() != nullptr) {
        m_clock->GetWindow()->SetBounds(clockX, clockY, kClockWidth, kClockHeight);
        m_clock->GetWindow()->SetVisible(true);
    }

    // 3. The counters in the bottom-left corner: completed at the bottom, raised hands above.
    m_completedImageRect = {20, height - 84, 84, height - 20};
    m_completedTextRect = {89, height - 84, 153, height - 20};
    m_raisedImageRect = {20, height - 153, 84, height - 89};
    m_raisedTextRect = {89, height - 153, 153, height - 89};
    m_completedArea = Union(m_completedImageRect, m_completedTextRect);
    m_raisedArea = Union(m_raisedImageRect, m_raisedTextRect);

    // 4. The display under the clock; its events come to this window's thread.
    m_events.Attach(new (std::nothrow) KDKEventManager(m_window, m_listener.Get()));
    if (KVMCreateVoteDisplay(&KVM_DISPLAY_SELF_PACED, &m_display) && m_display.IsValid()) {
        const KMS_SIZE size = m_display->GetSize();
        KDKWindowFactory->CreateWindow(u"RESULTS_FLASH_WINDOW", clockX + kClockWidth * 0.5f - size.width * 0.5f,
                                       clockY + kClockHeight + 5, size.width, size.height, kDisplayStyle, 0, m_window,
                                       &m_displayWindow);
        if (m_events.IsValid() && m_display->GetEventSource(&m_displaySource) && m_displaySource.IsValid())
            m_events->Attach(m_displaySource.Get());
        m_display->SetProperty(u"MM_VOTE_DEVICE_CONNECTED", u"TRUE");
    }

    // 5. The exit and minimize buttons.
    struct Button {
        const char16_t* name;
        const char16_t *up, *down, *hover;
        uint16_t command;
        KDKPtr<KWSWindow>* out;
    };
    const Button buttons[] = {
        {u"BUTTON_EXIT", u"BUTTON_EXIT_UP", u"BUTTON_EXIT_DOWN", u"BUTTON_EXIT_HOVER", m_exitCommand, std::addressof(m_exit)},
        {u"BUTTON_MINIMIZE", u"BUTTON_MINIMIZE_UP", u"BUTTON_MINIMIZE_DOWN", u"BUTTON_MINIMIZE_HOVER",
         m_minimizeCommand, std::addressof(m_minimize)}};
    for (const Button& b : buttons) {
        KDKPtr<KGSImage> up, down, hover;
        KDKGetImage(b.up, &up);
        KDKGetImage(b.down, &down);
        KDKGetImage(b.hover, &hover);
        const float w = up.IsValid() ? static_cast<float>(up->GetWidth()) : 0;
        const float h = up.IsValid() ? static_cast<float>(up->GetHeight()) : 0;
        KDKWindowFactory->CreateToggleButtonWindow(b.name, 0, 0, w, h, kButtonStyle, 0, m_window, b.command, u"",
                                                   up.Get(), down.Get(), nullptr, hover.Get(), &*b.out);
    }

    // 6. The host goes away and the window takes the whole of the monitor it stands on, the
    // default one.
    m_window->AddListener(m_listener.Get());
    if (m_host.IsValid()) m_host->SetVisible(false);
    m_window->SetFullScreen(true, KWS_MONITOR_OF_WINDOW);
    LayOutButtons();
}

KVMVoteViewSelfPacedWindow::~KVMVoteViewSelfPacedWindow()
{
    if (m_manager != nullptr && m_window != nullptr) {
        m_manager->SendScores(kFeedbackWindowClosed);
        m_manager->EndSession();
    }
    if (m_events.IsValid() && m_displaySource.IsValid()) m_events->Detach(m_displaySource.Get());
    m_events.Release();
    m_displaySource.Release();
    if (m_clock != nullptr) m_clock->Release();
    m_clock = nullptr;
    if (KDKWindowSystem.IsValid()) {
        KDKWindowSystem->FreeCommandID(m_exitCommand);
        KDKWindowSystem->FreeCommandID(m_minimizeCommand);
    }
    delete m_unansweredWindow;
    delete m_raisedHandsWindow;
    m_exit.Release();
    m_minimize.Release();
    m_displayWindow.Release();
    if (m_window != nullptr) {
        m_window->RemoveListener(m_listener.Get());
        // Released by its owner while still open: the window goes with it.
        m_window->Close();
        m_window->Release();
        m_window = nullptr;
    }
    if (m_host.IsValid()) {
        m_host->SetVisible(true);
        m_host->BringToForeground();
    }
    m_display.Release();
}

uint32_t KVMVoteViewSelfPacedWindow::Release()
{
    const uint32_t n = --m_refCount;
    if (n == 0) delete this;
    return n;
}

// ---- State ----------------------------------------------------------------------------------------

bool KVMVoteViewSelfPacedWindow::IsClockEnabled() const
{
    return m_clock != nullptr && m_clock->GetWindow() != nullptr && m_clock->GetWindow()->IsEnabled();
}

void KVMVoteViewSelfPacedWindow::Redraw()
{
    if (m_window != nullptr) m_window->Redraw(0, nullptr);
}

void KVMVoteViewSelfPacedWindow::SetMode()
{
    if (m_display.IsValid() && m_manager != nullptr)
        m_display->SetProperty(u"MM_VOTE_QUESTION_MODE",
                               m_manager->GetActivityState() != KVM_ACTIVITY_IDLE ? u"POLLING" : u"START");
    if (m_displayWindow.IsValid()) m_displayWindow->Redraw(0, nullptr);
}

void KVMVoteViewSelfPacedWindow::RefreshMode()
{
    if (m_clock != nullptr) m_clock->Stop();
    SetMode();
    Redraw();
}

void KVMVoteViewSelfPacedWindow::StartClock()
{
    if (m_clock != nullptr) m_clock->Start();
    Redraw();
}

void KVMVoteViewSelfPacedWindow::SetCompletedCount(uint32_t count)
{
    m_completedText = kpl::Format(u"%02d", count);
    Redraw();
}

std::u16string KVMVoteViewSelfPacedWindow::GetStatusText() const
{
    if (!IsClockEnabled()) return KVMString(u"STR_TEST_COMPLETE");
    const uint32_t state = m_manager != nullptr ? m_manager->GetActivityState() : KVM_ACTIVITY_IDLE;
    if (state == KVM_ACTIVITY_RUNNING) return KVMString(u"STR_TEST_IN_PROGRESS");
    if (state == KVM_ACTIVITY_STARTING || m_startRequested) return KVMString(u"STR_TEST_STARTING");
    return u"";
}

uint32_t KVMVoteViewSelfPacedWindow::ConfirmStop()
{
    if (m_manager == nullptr || m_manager->GetActivityState() == KVM_ACTIVITY_IDLE) return kAnswerYes;
    return AskHook()(m_window, KVMString(u"STR_VOTE_VIEW_TOOLBAR").c_str(),
                     KVMString(u"STR_CONFIRM_STOP_SELF_PACED_TEST").c_str());
}

void KVMVoteViewSelfPacedWindow::ToggleTest()
{
    if (m_manager == nullptr) return;
    // A completed test is not started again in the same window.
    if (IsClockEnabled()) {
        KVMVoteViewManagerCallback* callback = m_manager->GetCallback();
        const bool running = m_manager->GetActivityState() != KVM_ACTIVITY_IDLE;
        if (!m_manager->IsDeviceAvailable() || running || (callback != nullptr && !callback->HasQuestions(true))) {
            if (running && ConfirmStop() == kAnswerYes) OnTimerExpired();
        } else {
            m_startRequested = true;
            Redraw();
            m_manager->SetActivityKind(KVM_KIND_SELF_PACED);
            if (callback != nullptr) callback->GetQuestion(true, -1, 0);
        }
    }
    SetMode();
}

void KVMVoteViewSelfPacedWindow::OnTimerExpired()
{
    if (m_clock != nullptr && m_clock->GetWindow() != nullptr) m_clock->GetWindow()->SetEnabled(false);
    if (m_displayWindow.IsValid()) m_displayWindow->SetEnabled(false);
    if (m_manager == nullptr) return;
    // The manager's calls reach the toolbar, which may end this window's clock meanwhile.
    AddRef();
    m_manager->StopActivityAndNotify();
    m_manager->SendScores(kFeedbackTestEnded);
    Redraw();
    Release();
}

// ---- Students -----------------------------------------------------------------------------------

void KVMVoteViewSelfPacedWindow::AddRaisedHand(bool hidden, uint32_t studentId, int32_t handset, const char16_t* name)
{
    if (m_raisedHandsWindow != nullptr) m_raisedHandsWindow->AddStudent(name, true, handset, studentId, hidden);
    KVM_STUDENT_DATA& data = m_raisedHands[studentId];
    data.studentId = studentId;
    data.handset = handset;
    data.name = name != nullptr ? name : u"";
    data.present = true;
    data.hidden = hidden;
    m_raisedText = kpl::Format(u"%02d", static_cast<uint32_t>(m_raisedHands.size()));
    Redraw();
}

void KVMVoteViewSelfPacedWindow::RemoveRaisedHand(uint32_t studentId)
{
    m_raisedHands.erase(studentId);
    m_raisedText = kpl::Format(u"%02d", static_cast<uint32_t>(m_raisedHands.size()));
    if (m_raisedHandsWindow != nullptr && m_raisedHandsWindow->GetGrid() != nullptr) {
        m_raisedHandsWindow->GetGrid()->RemoveStudent(studentId);
        if (m_raisedHandsWindow->GetGrid()->GetCount() == 0) m_raisedHandsWindow->End(0);
    }
    Redraw();
}

void KVMVoteViewSelfPacedWindow::RemoveFromUnanswered(uint32_t studentId)
{
    if (m_unansweredWindow == nullptr || m_unansweredWindow->GetGrid() == nullptr) return;
    m_unansweredWindow->GetGrid()->RemoveStudent(studentId);
    if (m_unansweredWindow->GetGrid()->GetCount() == 0) m_unansweredWindow->End(0);
}

void KVMVoteViewSelfPacedWindow::ShowUnanswered()
{
    if (m_unansweredWindow != nullptr || m_manager == nullptr) return;
    KDKPtr<KOSList> students;
    m_manager->GetUnansweredStudents(&students);
    const std::vector<KOSInterface*> items = KVMItems(students.Get());
    if (items.empty()) return;
    KDKPtr<KVMClass> cls;
    m_manager->GetCurrentClass(&cls);
    KDKPtr<KGSImage> picture;
    KDKGetImage(u"IMAGE_STUDENT_UNANSWERED", &picture);
    m_unansweredWindow = new KVMVoteViewStudentWindow(picture.Get(), KVMString(u"STR_UNANSWERED_STUDENTS").c_str(),
                                                      nullptr, this);
    for (KOSInterface* item : items) {
        auto* student = static_cast<KVMStudent*>(item);
        int32_t handset = -1;
        if (cls.IsValid()) cls->GetHandset(student, &handset);
        m_unansweredWindow->AddStudent(KVMStudentDisplayName(student).c_str(), true, handset, student->GetId(),
                                       student->IsHidden());
    }
    AddRef();
    RunStudentWindowHook()(m_unansweredWindow, m_window);
    delete m_unansweredWindow;
    m_unansweredWindow = nullptr;
    Release();
}

void KVMVoteViewSelfPacedWindow::ShowRaisedHands()
{
    if (m_raisedHandsWindow != nullptr || m_raisedHands.empty()) return;
    m_raisedHandsWindow = new KVMVoteViewStudentWindow(m_raisedImage.Get(),
                                                       KVMString(u"STR_STUDENT_QUESTIONS").c_str(), nullptr, this);
    for (const auto& [id, data] : m_raisedHands)
        m_raisedHandsWindow->AddStudent(data.name.c_str(), true, data.handset, id, data.hidden);
    AddRef();
    RunStudentWindowHook()(m_raisedHandsWindow, m_window);
    delete m_raisedHandsWindow;
    m_raisedHandsWindow = nullptr;
    Release();
}

void KVMVoteViewSelfPacedWindow::OnStudentClicked(KWSWindow* dialog, uint32_t studentId)
{
    if (m_raisedHandsWindow == nullptr || !KVMSameWindow(dialog, m_raisedHandsWindow->GetWindow()) ||
        m_manager == nullptr)
        return;
    KVMVoteViewGlobals& globals = KVMVoteView();
    KDKPtr<KVMStudent> student;
    KDKPtr<KVMClass> cls;
    int32_t handset = -1;
    if (globals.model.IsValid() && globals.settings.IsValid() && globals.model->GetStudent(studentId, &student) &&
        student.IsValid() && m_manager->GetCurrentClass(&cls) && cls.IsValid() &&
        cls->GetHandset(student.Get(), &handset) && handset >= 0)
        globals.settings->SetRaisedHand(static_cast<uint32_t>(handset), false);
}

// ---- Window events --------------------------------------------------------------------------------

void KVMVoteViewSelfPacedWindow::LayOutButtons()
{
    if (m_window == nullptr) return;
    float width = 0, height = 0;
    m_window->GetClientSize(&width, &height);
    float x = width;
    for (KWSWindow* button : {m_exit.Get(), m_minimize.Get()}) {
        if (button == nullptr) continue;
        float w = 0, h = 0;
        button->GetSize(&w, &h);
        x -= w + 5;
        button->SetPosition(x, 5);
    }
}

void KVMVoteViewSelfPacedWindow::OnEvent(KOSEvent* event)
{
    if (event == nullptr) return;
    if (m_events.IsValid() && KDKEventManager::HandleWindowEvent(event, m_events.Get())) return;
    // The display's reports of what the user asked for.
    if (event->GetType() == KOSMakeEventCode(KVMVoteView().multimediaEventType, 2, 1)) {
        if (KVMChangedProperty(event) == u"MM_QUESTION_CHANGE_MODE") ToggleTest();
        return;
    }
    KDKWindow<KWSWindow>::OnEvent(event);
}

void KVMVoteViewSelfPacedWindow::OnCommand(KWSWindow*, uint16_t command)
{
    if (m_window == nullptr || command == 0xFFFF) return;
    if (command == m_exitCommand) {
        // The toolbar releases this window when it is destroyed, maybe within the close.
        AddRef();
        m_window->Close();
        Release();
    } else if (command == m_minimizeCommand) {
        m_window->SetFullScreen(false, KWS_MONITOR_OF_WINDOW);
        m_window->SetShowState(KWS_SHOW_MINIMIZED);
    }
}

void KVMVoteViewSelfPacedWindow::OnKeyDown(KWSWindow* window, uint8_t key)
{
    if (window == nullptr) return;
    if (m_displayWindow.IsValid() && KVMSameWindow(window, m_displayWindow.Get())) {
        if (m_display.IsValid() && m_displayWindow->IsEnabled()) m_display->OnKeyDown(key);
        return;
    }
    const bool own = KVMSameWindow(window, m_window) ||
                     (m_clock != nullptr && KVMSameWindow(window, m_clock->GetWindow()));
    if (!own) return;
    if (key == kKeyEscape) OnCommand(window, m_exitCommand);
    else if (key == kKeySpace) ToggleTest();
}

void KVMVoteViewSelfPacedWindow::OnSizeChanged(KWSWindow* window)
{
    if (!KVMSameWindow(window, m_window)) return;
    const auto state = static_cast<int32_t>(m_window->GetShowState());
    // Back from the taskbar: full screen again.
    if (m_showState == static_cast<int32_t>(KWS_SHOW_MINIMIZED) && state != m_showState)
        m_window->SetFullScreen(true, KWS_MONITOR_OF_WINDOW);
    m_showState = state;
}

void KVMVoteViewSelfPacedWindow::OnClientSizeChanged(KWSWindow* window)
{
    if (KVMSameWindow(window, m_window)) LayOutButtons();
}

void KVMVoteViewSelfPacedWindow::OnEnabledChanged(KWSWindow* window)
{
    // The status line follows the clock's state.
    if (m_clock != nullptr && KVMSameWindow(window, m_clock->GetWindow())) Redraw();
}

void KVMVoteViewSelfPacedWindow::OnMouseUp(KWSWindow* window, uint8_t key, float x, float y, uint32_t)
{
    if (m_displayWindow.IsValid() && KVMSameWindow(window, m_displayWindow.Get())) {
        if (m_display.IsValid() && m_displayWindow->IsEnabled()) m_display->OnMouseUp(key, x, y);
        return;
    }
    if (!KVMSameWindow(window, m_window)) return;
    if (Inside(m_completedArea, x, y)) ShowUnanswered();
    else if (Inside(m_raisedArea, x, y)) ShowRaisedHands();
}

void KVMVoteViewSelfPacedWindow::Paint(KGSGraphics* graphics, const KOSRECT& update)
{
    graphics->FillRectangle(update.left, update.top, update.right, update.bottom, kWhite);
    const KDKString font = KDKGetDefaultFontName();
    graphics->SetSmoothing(true);
    float width = 0, height = 0, clockX = 0, clockY = 0;
    if (m_window != nullptr) m_window->GetClientSize(&width, &height);
    if (m_clock != nullptr && m_clock->GetWindow() != nullptr) m_clock->GetWindow()->GetPosition(&clockX, &clockY);
    const std::u16string status = GetStatusText();
    if (!status.empty())
        graphics->DrawText(status.c_str(), 0, 0, width, clockY, font.GetBuffer(), kStatusSize, 0, 0,
                           KGS_ALIGN_HCENTER | KGS_ALIGN_VCENTER, kBlack);
    const KOSRECT& raised = m_raisedImageRect;
    const KOSRECT& completed = m_completedImageRect;
    KDKDrawImageFitted(graphics, m_raisedImage.Get(), raised.left, raised.top, raised.right, raised.bottom);
    KDKDrawImageFitted(graphics, m_completedImage.Get(), completed.left, completed.top, completed.right, completed.bottom);
    for (const auto& [text, rect] : {std::pair{&m_raisedText, &m_raisedTextRect},
                                     std::pair{&m_completedText, &m_completedTextRect}})
        graphics->DrawText(text->c_str(), rect->left, rect->top, rect->right, rect->bottom, font.GetBuffer(),
                           kStatusSize, 0, 0, KGS_ALIGN_HCENTER | KGS_ALIGN_VCENTER, kBlack);
}

void KVMVoteViewSelfPacedWindow::OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update)
{
    if (graphics == nullptr || window == nullptr) return;
    if (KVMSameWindow(window, m_window)) {
        Paint(graphics, update);
    } else if (m_displayWindow.IsValid() && KVMSameWindow(window, m_displayWindow.Get())) {
        float width = 0, height = 0;
        window->GetClientSize(&width, &height);
        graphics->FillRectangle(0, 0, width, height, kWhite);
        if (m_display.IsValid()) m_display->Draw(graphics);
    }
}
