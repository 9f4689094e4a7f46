#include "KVMVoteViewToolbarImpl.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "KVMVoteViewFunctions.h"
#include "KVMVoteViewManagerImpl.h"
#include "KVMVoteViewModule.h"
#include "kce/KCESystemIds.h"
#include "KVMWindowHelpers.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKWindowFunctions.h"
#include "kdk/KDKXML.h"
#include "KVMVoteViewResultDisplays.h"
#include "kgs/KGSGraphics.h"
#include "kos/KOSApplication.h"
#include "kvd/KVDDevice.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace {

constexpr const char16_t* kLayout = u"LAYOUT_VOTE_VIEW_TOOLBAR";
constexpr const char16_t* kClassList = u"DROP_DOWN_CLASS_NAME";
constexpr const char16_t* kPollingContainer = u"WINDOW_TOOLBAR_POLLING";
constexpr const char16_t* kTimer = u"WINDOW_TIMER";
constexpr const char16_t* kResponses = u"WINDOW_RESPONSES";
constexpr const char16_t* kQuestionsContainer = u"WINDOW_TOOLBAR_QUESTIONS";
constexpr uint32_t kBarStyle = 0x1002;
// The group of the clock's tick in the vote view's event type (group 0 is the settings object's).
constexpr uint32_t kTickGroup = 0x70;
constexpr float kClockX[] = {4, 14, 23, 32, 42};
constexpr float kCounterX[] = {4, 15};
constexpr float kWideCounterX[] = {4, 14, 24};

constexpr const char16_t* kCommandNames[] = {
    u"BUTTON_ATTENDANCE",     u"BUTTON_POLLING",          u"BUTTON_ASK_POLLING",     u"BUTTON_POLLING_SELF_PACED",
    u"BUTTON_RESULTS",        u"BUTTON_QUESTION_RESULTS", u"BUTTON_SESSION_RESULTS", u"BUTTON_QUESTIONS",
    u"BUTTON_PRINT_TEST",     u"BUTTON_SETTINGS",         u"ITEM_QUESTION_TYPE_TF",  u"ITEM_QUESTION_TYPE_AB",
    u"ITEM_QUESTION_TYPE_ABC", u"ITEM_QUESTION_TYPE_ABCD", u"ITEM_QUESTION_TYPE_ABCDE"};

std::u16string NameOf(KVMClass* cls)
{
    KDKPtr<KOSString> name;
    return cls != nullptr && cls->GetName(&name) && name.IsValid() ? std::u16string(name->GetBuffer()) : u"";
}

KOS_DATETIME Today()
{
    KOS_DATETIME now{};
    if (KDKSystem.IsValid()) KDKSystem->GetLocalTime(&now);
    return now;
}

bool IsPresent(KVMStudent* student, KVMClass* cls)
{
    int32_t value = 0;
    return student->GetAttendance(Today(), cls, &value) &&
           (value == KVM_ATTENDANCE_PRESENT || value == KVM_ATTENDANCE_TARDY);
}

bool AskYesNo(KWSWindow* owner, const char16_t* title, const char16_t* message)
{
    // Yes/No buttons with the question icon.
    return KDKMessageBox(owner, title, message, 0x24) == 4;
}

uint32_t RunModally(KVMVoteViewStudentWindow* window, KWSWindow* owner) { return window->RunModal(owner); }

uint32_t RunResultsModally(KVMVoteViewResultsWindow* window, KWSWindow* owner) { return window->RunModal(owner); }

// The toolbar's item `id`, removed together with the item before it when `withPrevious`.
void RemoveBarItem(KWSToolBarWindow* bar, uint16_t id, bool withPrevious)
{
    if (bar == nullptr || id == KWS_NO_COMMAND_ID) return;
    const uint16_t index = bar->GetItemIndex(id);
    if (index == 0xFFFF) return;
    if (withPrevious && index > 0) {
        const uint16_t previous = bar->GetItemID(static_cast<uint16_t>(index - 1));
        bar->RemoveItem(id);
        bar->RemoveItem(previous);
        return;
    }
    bar->RemoveItem(id);
}

} // namespace

int32_t KVMNumberGlyphTop(char16_t c)
{
    if (c >= u'1' && c <= u'9') return (c - u'1') * 16;
    if (c == u'0') return 144;
    if (c == u':') return 160;
    return -1;
}

std::u16string KVMClockText(uint32_t seconds)
{
    const uint32_t s = std::min<uint32_t>(seconds, 5999);
    return {static_cast<char16_t>(u'0' + s / 600), static_cast<char16_t>(u'0' + s / 60 % 10), u':',
            static_cast<char16_t>(u'0' + s % 60 / 10), static_cast<char16_t>(u'0' + s % 10)};
}

std::u16string KVMCounterText(uint32_t count)
{
    const uint32_t n = std::min<uint32_t>(count, 999);
    if (n < 100) return {static_cast<char16_t>(u'0' + n / 10), static_cast<char16_t>(u'0' + n % 10)};
    return {static_cast<char16_t>(u'0' + n / 100), static_cast<char16_t>(u'0' + n / 10 % 10),
            static_cast<char16_t>(u'0' + n % 10)};
}

void KVMDrawNumbers(KGSGraphics* graphics, KGSImage* strip, float clientHeight, const std::u16string& text,
                    const float* xs)
{
    if (graphics == nullptr || strip == nullptr) return;
    const float top = (clientHeight - 16) * 0.5f;
    for (size_t i = 0; i < text.size(); ++i) {
        const int32_t glyph = KVMNumberGlyphTop(text[i]);
        if (glyph < 0) continue;
        const auto y = static_cast<float>(glyph);
        graphics->DrawImage(strip, 0, y, 9, y + 16, xs[i], top, xs[i] + 9, top + 16);
    }
}

KVMVoteViewToolbarImpl::Confirm& KVMVoteViewToolbarImpl::ConfirmClassChange()
{
    static Confirm confirm = AskYesNo;
    return confirm;
}

KVMVoteViewToolbarImpl::RunStudentWindow& KVMVoteViewToolbarImpl::RunStudentWindowHook()
{
    static RunStudentWindow run = RunModally;
    return run;
}

KVMVoteViewToolbarImpl::RunResultsWindow& KVMVoteViewToolbarImpl::RunResultsWindowHook()
{
    static RunResultsWindow run = RunResultsModally;
    return run;
}

KVMVoteViewToolbarImpl::KVMVoteViewToolbarImpl(uint32_t flags, KWSWindow* classDropDown,
                                               KVMVoteViewManagerImpl* manager, KWSWindow* parent)
    : m_flags(flags), m_parent(parent), m_manager(manager)
{
    KDKGetImage(u"IMAGE_NUMBERS", &m_numbers);
    KDKGetImage(u"IMAGE_START_POLLING", &m_startPolling);
    KDKGetImage(u"IMAGE_STOP_POLLING", &m_stopPolling);
    if (!KDKWindowTable.IsValid() || !m_listener.IsValid() || manager == nullptr) return;
    if (!KDKWindowTable->CreateLayoutWindow(kLayout, 0, 0, 0, 0, 0, 0, parent, &m_window) || m_window == nullptr) {
        m_window = nullptr;
        return;
    }
    m_window->UpdateLayout(false);
    KDKPtr<KWSWindow> list;
    if (m_window->GetElement(kClassList, true, &list) && list.IsValid()) {
        if ((flags & KVM_TOOLBAR_OWN_CLASS_LIST) != 0) {
            list->QueryInterface(&IID_KWSListWindow, reinterpret_cast<void**>(&m_classList));
        } else {
            list->SetVisible(false);
            if (classDropDown != nullptr)
                classDropDown->QueryInterface(&IID_KWSListWindow, reinterpret_cast<void**>(&m_classList));
        }
    }
    m_window->GetElement(kPollingContainer, true, &m_pollingContainer);
    m_window->GetElement(kTimer, true, &m_timerWindow);
    m_window->GetElement(kResponses, true, &m_responsesElement);
    m_window->GetElement(kQuestionsContainer, true, &m_questionsContainer);
    for (const char16_t* name : kCommandNames) m_commands[name] = KDKWindowTable->GetCommandID(name);

    if (m_pollingContainer.IsValid())
        KDKWindowTable->CreateToolBarWindow(u"TOOLBAR_POLLING", kBarStyle, 0, 0, KWS_DOCK_TOP, m_pollingContainer.Get(),
                                            KWS_DOCK_TOP, &m_pollingBar);
    if (m_questionsContainer.IsValid())
        KDKWindowTable->CreateToolBarWindow(u"TOOLBAR_QUESTIONS", kBarStyle, 0, 0, KWS_DOCK_TOP,
                                            m_questionsContainer.Get(), KWS_DOCK_TOP, &m_questionsBar);

    RemoveBarItem(m_pollingBar.Get(), GetCommand((flags & KVM_TOOLBAR_ASK_POLLING) != 0 ? u"BUTTON_POLLING"
                                                                                         : u"BUTTON_ASK_POLLING"),
                  false);
    if ((flags & KVM_TOOLBAR_SELF_PACED) == 0)
        RemoveBarItem(m_questionsBar.Get(), GetCommand(u"BUTTON_POLLING_SELF_PACED"), true);
    if ((flags & KVM_TOOLBAR_PRINT_TEST) == 0) RemoveBarItem(m_questionsBar.Get(), GetCommand(u"BUTTON_PRINT_TEST"), false);
    if ((flags & KVM_TOOLBAR_SETTINGS) == 0) RemoveBarItem(m_questionsBar.Get(), GetCommand(u"BUTTON_SETTINGS"), true);

    for (auto [bar, container] : {std::pair{m_pollingBar.Get(), m_pollingContainer.Get()},
                                  std::pair{m_questionsBar.Get(), m_questionsContainer.Get()}}) {
        if (bar == nullptr || container == nullptr) continue;
        float width = 0, height = 0;
        bar->GetIdealSize(&width, &height);
        container->SetSize(width, height);
        bar->SetBounds(0, 0, width, height);
    }
    LayOut();

    if (m_classList.IsValid() && KDKWindowSystem.IsValid()) {
        m_placeholder = KDKWindowSystem->AllocateCommandID();
        m_classList->InsertItem(0, m_placeholder, KVMString(u"STR_CHOOSE_CLASS").c_str(), nullptr);
        m_classList->SetSelectedItem(m_placeholder);
    }

    m_manager->SetToolbar(this);
    m_manager->FillClassList();
    m_events.Attach(new (std::nothrow) KDKEventManager(m_window, m_listener.Get()));
    m_tickCode = KOSMakeEventCode(KVMVoteView().voteViewEventType, kTickGroup, 0);
    KOS_EVENT_DATA record{};
    record.size = sizeof record;
    record.code = m_tickCode;
    KDKPtr<KOSEvent> tick;
    if (m_events.IsValid() && KDKEventFactory.IsValid() && KDKEventFactory->CreateEvent(&record, &tick) &&
        KDKEventFactory->CreateTimerEventSource(nullptr, 1000, true, tick.Get(), &m_timer) && m_timer.IsValid())
        m_events->Attach(m_timer.Get());
    m_window->AddListener(m_listener.Get());
    if (m_classList.IsValid() && (flags & KVM_TOOLBAR_OWN_CLASS_LIST) == 0) m_classList->AddListener(m_listener.Get());
    m_window->SetVisible(true);
    UpdateState();
}

KVMVoteViewToolbarImpl::~KVMVoteViewToolbarImpl()
{
    if (m_manager != nullptr && m_manager->GetToolbar() == this) m_manager->SetToolbar(nullptr);
    ClearClasses();
    if (m_classList.IsValid()) {
        if (m_placeholder != KWS_NO_COMMAND_ID) {
            if (!m_placeholderRemoved) m_classList->RemoveItem(m_placeholder);
            if (KDKWindowSystem.IsValid()) KDKWindowSystem->FreeCommandID(m_placeholder);
        }
        if ((m_flags & KVM_TOOLBAR_OWN_CLASS_LIST) == 0) m_classList->RemoveListener(m_listener.Get());
    }
    if (m_timer.IsValid()) {
        m_timer->Stop();
        if (m_events.IsValid()) m_events->Detach(m_timer.Get());
    }
    m_timer.Release();
    m_events.Release();
    ReleaseSelfPacedWindow();
    delete m_attendance;
    delete m_responsesWindow;
    delete m_questionsWindow;
    m_pollingBar.Release();
    m_questionsBar.Release();
    m_pollingContainer.Release();
    m_questionsContainer.Release();
    m_timerWindow.Release();
    m_responsesElement.Release();
    m_classList.Release();
    if (m_window != nullptr) {
        m_window->RemoveListener(m_listener.Get());
        m_window->Close();
        m_window->Release();
        m_window = nullptr;
    }
}

uint32_t KVMVoteViewToolbarImpl::AddRef()
{
    return static_cast<uint32_t>(KDKThreadExchange.IsValid() ? KDKThreadExchange->Increment(&m_refCount)
                                                             : ++m_refCount);
}

uint32_t KVMVoteViewToolbarImpl::Release()
{
    const int32_t n = KDKThreadExchange.IsValid() ? KDKThreadExchange->Decrement(&m_refCount) : --m_refCount;
    if (n == 0) delete this;
    return static_cast<uint32_t>(n);
}

bool KVMVoteViewToolbarImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || (*id != IID_KVMVoteViewToolbar && *id != IID_KOSInterface)) return false;
    AddRef();
    *out = static_cast<KVMVoteViewToolbar*>(this);
    return true;
}

bool KVMVoteViewToolbarImpl::GetWindow(KWSWindow** out)
{
    *out = m_window;
    if (m_window == nullptr) return false;
    m_window->AddRef();
    return true;
}

uint16_t KVMVoteViewToolbarImpl::GetCommand(const char16_t* name) const
{
    const auto found = m_commands.find(name);
    return found != m_commands.end() ? found->second : KWS_NO_COMMAND_ID;
}

KWSWindow* KVMVoteViewToolbarImpl::GetElement(const char16_t* name) const
{
    KDKPtr<KWSWindow> element;
    if (m_window == nullptr || !m_window->GetElement(name, true, &element)) return nullptr;
    return element.Get(); // the layout keeps it
}

void KVMVoteViewToolbarImpl::LayOut()
{
    // One row from x 6: every visible element keeps its place in the row, 2 more after the clock;
    // lower elements are centred on the tallest.
    std::vector<KWSWindow*> row;
    for (uint32_t i = 0; i < m_window->GetElementCount(); ++i) {
        KDKPtr<KWSWindow> element;
        if (m_window->GetElementAt(i, &element) && element.IsValid() && element->IsVisible()) row.push_back(element.Get());
    }
    float x = 6, tallest = 0;
    for (KWSWindow* element : row) {
        float ex = 0, ey = 0, width = 0, height = 0;
        element->GetPosition(&ex, &ey);
        element->GetSize(&width, &height);
        element->SetPosition(x, ey);
        x += width;
        if (KVMSameWindow(element, m_timerWindow.Get())) x += 2;
        tallest = std::max(tallest, height);
    }
    for (KWSWindow* element : row) {
        float ex = 0, ey = 0, width = 0, height = 0;
        element->GetPosition(&ex, &ey);
        element->GetSize(&width, &height);
        element->SetPosition(ex, height < tallest ? (tallest - height) * 0.5f + 1 : 1);
    }
    float width = 0, height = 0, clientWidth = 0, clientHeight = 0;
    m_window->GetSize(&width, &height);
    m_window->GetClientSize(&clientWidth, &clientHeight);
    m_window->SetSize(x + (width - clientWidth), tallest + 2 + (height - clientHeight));
}

// ---- The class drop-down --------------------------------------------------------------------------

void KVMVoteViewToolbarImpl::InsertClassItem(uint16_t id, const char16_t* name)
{
    const std::u16string lowered = KVMLowered(name != nullptr ? name : u"");
    const uint16_t count = m_classList->GetItemCount();
    uint16_t index = !m_placeholderRemoved && m_placeholder != KWS_NO_COMMAND_ID ? 1 : 0;
    for (; index < count; ++index) {
        const uint16_t item = m_classList->GetItemID(index);
        const auto cls = m_classesById.find(item);
        if (item == id || cls == m_classesById.end()) continue;
        if (KVMLowered(NameOf(cls->second.Get())) >= lowered) break;
    }
    m_classList->InsertItem(std::min(index, count), id, name, nullptr);
}

void KVMVoteViewToolbarImpl::AddClass(KVMClass* cls)
{
    if (!m_classList.IsValid() || cls == nullptr || m_idsByClass.contains(cls->GetId()) || !KDKWindowSystem.IsValid())
        return;
    const uint16_t id = KDKWindowSystem->AllocateCommandID();
    InsertClassItem(id, NameOf(cls).c_str());
    m_classesById[id] = KDKPtr<KVMClass>(cls);
    m_idsByClass[cls->GetId()] = id;
}

void KVMVoteViewToolbarImpl::RemoveClass(KVMClass* cls)
{
    if (!m_classList.IsValid() || cls == nullptr) return;
    const auto found = m_idsByClass.find(cls->GetId());
    if (found == m_idsByClass.end()) return;
    const uint16_t id = found->second;
    m_classList->RemoveItem(id);
    m_classesById.erase(id);
    m_idsByClass.erase(found);
    if (KDKWindowSystem.IsValid()) KDKWindowSystem->FreeCommandID(id);
}

void KVMVoteViewToolbarImpl::RenameClass(KVMClass* cls)
{
    if (!m_classList.IsValid() || cls == nullptr) return;
    const auto found = m_idsByClass.find(cls->GetId());
    if (found == m_idsByClass.end()) return;
    const uint16_t id = found->second;
    const bool selected = m_classList->GetSelectedItem() == id;
    m_classList->RemoveItem(id);
    InsertClassItem(id, NameOf(cls).c_str());
    if (selected) m_classList->SetSelectedItem(id);
}

void KVMVoteViewToolbarImpl::SelectClassByName(const char16_t* name)
{
    if (!m_classList.IsValid() || name == nullptr) return;
    const uint16_t count = m_classList->GetItemCount();
    for (uint16_t index = 0; index < count; ++index) {
        const uint16_t id = m_classList->GetItemID(index);
        KDKPtr<KOSString> text;
        if (m_classList->GetItemText(id, &text) && text.IsValid() && std::u16string(text->GetBuffer()) == name) {
            m_classList->SetSelectedItem(id);
            break;
        }
    }
    RemovePlaceholder();
}

void KVMVoteViewToolbarImpl::RemovePlaceholder()
{
    if (m_placeholderRemoved || !m_classList.IsValid() || m_placeholder == KWS_NO_COMMAND_ID) return;
    m_classList->RemoveItem(m_placeholder);
    m_placeholderRemoved = true;
}

void KVMVoteViewToolbarImpl::ClearClasses()
{
    for (const auto& [id, cls] : m_classesById) {
        if (m_classList.IsValid()) m_classList->RemoveItem(id);
        if (KDKWindowSystem.IsValid()) KDKWindowSystem->FreeCommandID(id);
    }
    m_classesById.clear();
    m_idsByClass.clear();
}

KVMClass* KVMVoteViewToolbarImpl::GetSelectedClass() const
{
    if (!m_classList.IsValid()) return nullptr;
    const auto found = m_classesById.find(m_classList->GetSelectedItem());
    return found != m_classesById.end() ? found->second.Get() : nullptr;
}

void KVMVoteViewToolbarImpl::ApplyClassSelection()
{
    if (!m_classList.IsValid() || m_manager == nullptr) return;
    const uint16_t selected = m_classList->GetSelectedItem();
    KVMClass* chosen = GetSelectedClass();
    if (selected == KWS_NO_COMMAND_ID || selected == m_placeholder || chosen == nullptr) return;
    KDKPtr<KVMSession> session;
    if (m_manager->GetSession(&session) && session.IsValid()) {
        KDKPtr<KVMClass> current;
        session->GetClass(&current);
        if (current.IsValid() && current->GetId() == chosen->GetId()) return;
        if (!ConfirmClassChange()(m_window, KVMString(u"STR_VOTE_VIEW_TOOLBAR").c_str(),
                                  KVMString(u"STR_CONFIRM_STOP_ACTIVITY").c_str())) {
            if (current.IsValid()) {
                const auto found = m_idsByClass.find(current->GetId());
                if (found != m_idsByClass.end()) m_classList->SetSelectedItem(found->second);
            }
            return;
        }
    }
    m_manager->SetClass(chosen);
    RemovePlaceholder();
    UpdateState();
}

// ---- State -----------------------------------------------------------------------------------------

bool KVMVoteViewToolbarImpl::HasQuestions(bool all)
{
    KVMVoteViewManagerCallback* callback = m_manager != nullptr ? m_manager->GetCallback() : nullptr;
    return callback == nullptr || callback->HasQuestions(all);
}

void KVMVoteViewToolbarImpl::SetItemEnabled(uint16_t command, bool enabled)
{
    if (command == KWS_NO_COMMAND_ID) return;
    for (KWSToolBarWindow* bar : {m_pollingBar.Get(), m_questionsBar.Get()})
        if (bar != nullptr) bar->SetItemEnabled(command, enabled);
}

void KVMVoteViewToolbarImpl::SetPollButton(uint16_t command, bool enabled, bool running, bool checked)
{
    if (!m_pollingBar.IsValid() || command == KWS_NO_COMMAND_ID || m_pollingBar->GetItemIndex(command) == 0xFFFF)
        return;
    m_pollingBar->SetItemEnabled(command, enabled);
    m_pollingBar->SetItemImage(command, running ? m_stopPolling.Get() : m_startPolling.Get());
    m_pollingBar->SetItemText(command, KVMString(running ? u"STR_STOP_POLLING" : u"STR_START_POLLING").c_str());
    m_pollingBar->SetItemChecked(command, checked);
}

void KVMVoteViewToolbarImpl::UpdateState()
{
    if (m_window == nullptr || m_manager == nullptr) return;
    const uint32_t s = m_manager->GetActivityState();
    const uint32_t k = m_manager->GetActivityKind();
    const bool u = m_manager->IsDeviceAvailable();
    const bool idle = s == KVM_ACTIVITY_IDLE;
    if (m_classList.IsValid()) m_classList->SetEnabled(idle);

    const uint16_t attendance = GetCommand(u"BUTTON_ATTENDANCE");
    SetItemEnabled(attendance, (u && idle) || k == KVM_KIND_ATTENDANCE);
    if (m_pollingBar.IsValid() && attendance != KWS_NO_COMMAND_ID)
        m_pollingBar->SetItemChecked(attendance, k == KVM_KIND_ATTENDANCE);

    const bool pollEnabled = k != KVM_KIND_ATTENDANCE && (!idle || (u && HasQuestions(false)));
    for (const char16_t* name : {u"BUTTON_POLLING", u"BUTTON_ASK_POLLING"})
        SetPollButton(GetCommand(name), pollEnabled, !idle, !idle && k == KVM_KIND_POLLING);

    SetItemEnabled(GetCommand(u"BUTTON_POLLING_SELF_PACED"), u && idle && HasQuestions(true));
    const bool questionResults = k == KVM_KIND_POLLING && idle;
    KDKPtr<KVMSession> session;
    float score = 0, points = 0;
    const bool sessionResults =
        m_manager->GetSession(&session) && session.IsValid() && session->GetAverageScore(&score, &points);
    SetItemEnabled(GetCommand(u"BUTTON_QUESTION_RESULTS"), questionResults);
    SetItemEnabled(GetCommand(u"BUTTON_SESSION_RESULTS"), sessionResults);
    SetItemEnabled(GetCommand(u"BUTTON_RESULTS"), questionResults || sessionResults);
    SetItemEnabled(GetCommand(u"BUTTON_QUESTIONS"), m_manager->HasRaisedHand());
    SetItemEnabled(GetCommand(u"BUTTON_PRINT_TEST"), u && idle && HasQuestions(false));
    SetItemEnabled(GetCommand(u"BUTTON_SETTINGS"), true);

    if (idle) StopTimers();
    if (idle || !u) EndStudentWindows(!u);
    if (!u && m_selfPaced != nullptr) m_selfPaced->RefreshMode();
}

void KVMVoteViewToolbarImpl::EndStudentWindows(bool lostDevice)
{
    if (m_attendance != nullptr) m_attendance->End(2);
    if (m_responsesWindow != nullptr) m_responsesWindow->End(2);
    if (lostDevice && m_questionsWindow != nullptr) m_questionsWindow->End(2);
}

// ---- Clock and counter -------------------------------------------------------------------------------

void KVMVoteViewToolbarImpl::RedrawElement(const char16_t* name)
{
    KWSWindow* element = name == kTimer ? m_timerWindow.Get() : m_responsesElement.Get();
    if (element != nullptr) element->Redraw(0, nullptr);
}

void KVMVoteViewToolbarImpl::SetResponseCount(uint32_t count)
{
    m_responses = count;
    RedrawElement(kResponses);
    if (m_selfPaced != nullptr) m_selfPaced->SetCompletedCount(count);
}

void KVMVoteViewToolbarImpl::StartTimers()
{
    m_seconds = 0;
    if (m_timer.IsValid()) m_timer->Start();
    m_timerRunning = true;
    RedrawElement(kTimer);
    if (m_selfPaced != nullptr) m_selfPaced->StartClock();
}

void KVMVoteViewToolbarImpl::StopTimers()
{
    m_seconds = 0;
    if (!m_timerRunning) return;
    if (m_timer.IsValid()) m_timer->Stop();
    m_timerRunning = false;
    RedrawElement(kTimer);
    if (m_selfPaced != nullptr) m_selfPaced->RefreshMode();
}

void KVMVoteViewToolbarImpl::Tick()
{
    if (m_seconds < 5999) ++m_seconds;
    RedrawElement(kTimer);
}

// ---- Students -----------------------------------------------------------------------------------------

void KVMVoteViewToolbarImpl::UpdateAttendance(KVMStudent* student)
{
    if (m_attendance == nullptr || m_resetting || student == nullptr || m_attendance->GetGrid() == nullptr) return;
    KDKPtr<KVMClass> cls;
    if (!m_manager->GetCurrentClass(&cls) || !cls.IsValid()) return;
    m_attendance->GetGrid()->SetStudentPresent(student->GetId(), IsPresent(student, cls.Get()));
}

void KVMVoteViewToolbarImpl::RemoveAnsweredStudent(KVMStudent* student)
{
    if (student == nullptr) return;
    if (m_responsesWindow != nullptr && m_responsesWindow->GetGrid() != nullptr) {
        m_responsesWindow->GetGrid()->RemoveStudent(student->GetId());
        if (m_responsesWindow->GetGrid()->GetCount() == 0) m_responsesWindow->End(0);
    }
    if (m_selfPaced != nullptr) m_selfPaced->RemoveFromUnanswered(student->GetId());
}

void KVMVoteViewToolbarImpl::UpdateRaisedHands()
{
    if (m_questionsWindow != nullptr || m_selfPaced != nullptr) {
        KDKPtr<KVMClass> cls;
        KVMVoteViewGlobals& globals = KVMVoteView();
        if (globals.settings.IsValid() && m_manager->GetCurrentClass(&cls) && cls.IsValid()) {
            KDKPtr<KOSList> students;
            cls->GetStudents(&students, 1);
            for (const auto& [handset, raised] : globals.settings->GetRaisedHands()) {
                for (KOSInterface* item : KVMItems(students.Get())) {
                    auto* student = static_cast<KVMStudent*>(item);
                    int32_t number = -1;
                    if (!cls->GetHandset(student, &number) || number != static_cast<int32_t>(handset)) continue;
                    const std::u16string name = KVMStudentDisplayName(student);
                    if (raised) {
                        if (m_questionsWindow != nullptr)
                            m_questionsWindow->AddStudent(name.c_str(), true, number, student->GetId(),
                                                          student->IsHidden());
                        if (m_selfPaced != nullptr)
                            m_selfPaced->AddRaisedHand(student->IsHidden(), student->GetId(), number, name.c_str());
                        continue;
                    }
                    if (m_questionsWindow != nullptr && m_questionsWindow->GetGrid() != nullptr) {
                        m_questionsWindow->GetGrid()->RemoveStudent(student->GetId());
                        if (m_questionsWindow->GetGrid()->GetCount() == 0) m_questionsWindow->End(0);
                    }
                    if (m_selfPaced != nullptr && m_selfPaced->GetRaisedHands().count(student->GetId()) != 0)
                        m_selfPaced->RemoveRaisedHand(student->GetId());
                }
            }
        }
    }
    UpdateState();
}

void KVMVoteViewToolbarImpl::OnStudentClicked(KWSWindow* dialog, uint32_t studentId)
{
    KVMVoteViewGlobals& globals = KVMVoteView();
    KDKPtr<KVMStudent> student;
    KDKPtr<KVMClass> cls;
    if (!globals.model.IsValid() || !globals.model->GetStudent(studentId, &student) || !student.IsValid() ||
        !m_manager->GetCurrentClass(&cls) || !cls.IsValid())
        return;
    if (m_attendance != nullptr && KVMSameWindow(dialog, m_attendance->GetWindow())) {
        student->SetAttendance(Today(), cls.Get(), IsPresent(student.Get(), cls.Get()) ? KVM_ATTENDANCE_ABSENT
                                                                                         : KVM_ATTENDANCE_PRESENT);
    } else if (m_questionsWindow != nullptr && KVMSameWindow(dialog, m_questionsWindow->GetWindow())) {
        int32_t handset = -1;
        if (globals.settings.IsValid() && cls->GetHandset(student.Get(), &handset) && handset >= 0)
            globals.settings->SetRaisedHand(static_cast<uint32_t>(handset), false);
    }
}

void KVMVoteViewToolbarImpl::OnAllStudentsReset(KWSWindow* dialog)
{
    if (m_attendance == nullptr || !KVMSameWindow(dialog, m_attendance->GetWindow())) return;
    KDKPtr<KVMClass> cls;
    if (!m_manager->GetCurrentClass(&cls) || !cls.IsValid()) return;
    m_resetting = true;
    KDKPtr<KOSList> students;
    cls->GetStudents(&students, 1);
    for (KOSInterface* item : KVMItems(students.Get())) {
        auto* student = static_cast<KVMStudent*>(item);
        student->SetAttendance(Today(), cls.Get(), 0);
        if (m_attendance->GetGrid() != nullptr) m_attendance->GetGrid()->SetStudentPresent(student->GetId(), false);
    }
    m_resetting = false;
}

// ---- Requests -------------------------------------------------------------------------------------------

void KVMVoteViewToolbarImpl::ToggleActivity(bool selfPaced, int32_t kind, int32_t answers)
{
    KDKPtr<KVMSession> session;
    const bool hasSession = m_manager->GetSession(&session) && session.IsValid();
    if (!hasSession || selfPaced) {
        if (hasSession) m_manager->EndSession();
        m_manager->StartSession(0);
    }
    session.Release();
    if (!m_manager->GetSession(&session) || !session.IsValid()) return;
    if (m_manager->GetActivityState() != KVM_ACTIVITY_IDLE) {
        m_manager->StopActivityAndNotify();
        return;
    }
    if (selfPaced) {
        OpenSelfPacedWindow();
        return;
    }
    if (KVMVoteViewManagerCallback* callback = m_manager->GetCallback()) callback->GetQuestion(false, kind, answers);
}

void KVMVoteViewToolbarImpl::OpenSelfPacedWindow()
{
    if (m_selfPaced != nullptr || m_window == nullptr) return;
    auto* window = new (std::nothrow) KVMVoteViewSelfPacedWindow(m_window, m_manager);
    if (window == nullptr) return;
    if (window->GetWindow() == nullptr) {
        window->Release();
        return;
    }
    m_selfPaced = window;
    UpdateRaisedHands();
    // The toolbar hears the window's close request and its end.
    m_selfPaced->GetWindow()->AddListener(m_listener.Get());
    m_selfPaced->GetWindow()->SetVisible(true);
}

void KVMVoteViewToolbarImpl::ReleaseSelfPacedWindow()
{
    KVMVoteViewSelfPacedWindow* window = std::exchange(m_selfPaced, nullptr);
    if (window == nullptr) return;
    if (window->GetWindow() != nullptr) window->GetWindow()->RemoveListener(m_listener.Get());
    window->Release();
}

void KVMVoteViewToolbarImpl::RunAttendance()
{
    if (!m_manager->StartAttendance()) {
        UpdateState();
        return;
    }
    KDKPtr<KGSImage> present, absent;
    KDKGetImage(u"IMAGE_STUDENT_ATTENDANCE", &present);
    KDKGetImage(u"IMAGE_STUDENT_ATTENDANCE_ABSENT", &absent);
    m_attendance = new KVMVoteViewStudentWindow(present.Get(), KVMString(u"STR_ATTENDANCE").c_str(), absent.Get(), this);
    if (m_attendance->GetWindow() != nullptr) m_attendance->GetWindow()->SetSize(800, 600);
    KDKPtr<KVMClass> cls;
    KVDDevice* device = m_manager->GetDevice();
    if (m_manager->GetCurrentClass(&cls) && cls.IsValid()) {
        const uint32_t handsets = device != nullptr ? device->GetUnitCount() : 0;
        KDKPtr<KOSList> students;
        cls->GetStudents(&students, 1);
        if (students.IsValid()) KVMSortStudentsByName(students.Get());
        for (KOSInterface* item : KVMItems(students.Get())) {
            auto* student = static_cast<KVMStudent*>(item);
            if (student->IsHidden()) student->SetAttendance(Today(), cls.Get(), 0);
            int32_t handset = -1;
            cls->GetHandset(student, &handset);
            if (static_cast<uint32_t>(handset) >= handsets) continue;
            m_attendance->AddStudent(KVMStudentDisplayName(student).c_str(), IsPresent(student, cls.Get()), handset,
                                     student->GetId(), student->IsHidden());
        }
    }
    RunStudentWindowHook()(m_attendance, m_window);
    m_manager->StopAttendance();
    delete m_attendance;
    m_attendance = nullptr;
    UpdateState();
}

void KVMVoteViewToolbarImpl::ShowResponses()
{
    if (m_manager->GetActivityState() == KVM_ACTIVITY_IDLE || m_responsesWindow != nullptr) return;
    KDKPtr<KOSList> students;
    m_manager->GetUnansweredStudents(&students);
    const std::vector<KOSInterface*> items = KVMItems(students.Get());
    if (items.empty()) return;
    KDKPtr<KVMClass> cls;
    m_manager->GetCurrentClass(&cls);
    KDKPtr<KGSImage> picture;
    KDKGetImage(u"IMAGE_STUDENT_UNANSWERED", &picture);
    m_responsesWindow = new KVMVoteViewStudentWindow(picture.Get(), KVMString(u"STR_RESPONSES").c_str(), nullptr, this);
    for (KOSInterface* item : items) {
        auto* student = static_cast<KVMStudent*>(item);
        int32_t handset = -1;
        if (cls.IsValid()) cls->GetHandset(student, &handset);
        m_responsesWindow->AddStudent(KVMStudentDisplayName(student).c_str(), true, handset, student->GetId(),
                                      student->IsHidden());
    }
    RunStudentWindowHook()(m_responsesWindow, m_parent.Get());
    delete m_responsesWindow;
    m_responsesWindow = nullptr;
}

void KVMVoteViewToolbarImpl::ShowRaisedHands()
{
    if (m_questionsWindow != nullptr) return;
    KDKPtr<KGSImage> picture;
    KDKGetImage(u"IMAGE_STUDENT_QUESTION", &picture);
    m_questionsWindow =
        new KVMVoteViewStudentWindow(picture.Get(), KVMString(u"STR_STUDENT_QUESTIONS").c_str(), nullptr, this);
    UpdateRaisedHands();
    RunStudentWindowHook()(m_questionsWindow, m_parent.Get());
    delete m_questionsWindow;
    m_questionsWindow = nullptr;
}

void KVMVoteViewToolbarImpl::ShowResult(bool question)
{
    if (m_manager == nullptr || !KDKXMLFactory.IsValid()) return;
    KDKPtr<KOSXMLElement> record;
    const bool built = question ? m_manager->GetQuestionResult(nullptr, &record)
                                : m_manager->GetSessionResult(nullptr, &record);
    KDKPtr<KOSXMLDocument> document;
    KDKPtr<KOSString> text;
    if (!built || !record.IsValid() || !KDKXMLFactory->CreateDocument(&document) || !document.IsValid() ||
        !document->AppendChild(record.Get()) || !KDKXMLToString(document.Get(), &text) || !text.IsValid())
        return;
    auto* window = new (std::nothrow) KVMVoteViewResultsWindow(
        question ? u"Question Result Settings" : u"Session Results Settings",
        question ? KVM_DISPLAY_QUESTION_RESULT : KVM_DISPLAY_SESSION_RESULT,
        KVMString(question ? u"STR_QUESTION_RESULTS" : u"STR_SESSION_RESULTS").c_str(),
        question ? u"MM_VOTE_QUESTION_RESULT" : u"MM_VOTE_SESSION_RESULT", text->GetBuffer());
    if (window == nullptr) return;
    RunResultsWindowHook()(window, m_window);
    window->Release();
}

void KVMVoteViewToolbarImpl::ShowQuestionResults() { ShowResult(true); }

void KVMVoteViewToolbarImpl::ShowSessionResults() { ShowResult(false); }

void KVMVoteViewToolbarImpl::OpenSettings()
{
    KDKPtr<KOSApplication> settings;
    if (!KDKApplicationManager.IsValid() || !KDKApplicationManager->GetApplication(SETTINGS_APP_ID, &settings) ||
        !settings.IsValid())
        return;
    KDKPtr<KOSApplicationInstance> instance;
    settings->Launch(u"\"<SETTINGS PROPERTY_VOTE_SETTINGS_WINDOW>\"", &instance);
}

// ---- Window events ------------------------------------------------------------------------------------

bool KVMVoteViewToolbarImpl::IsOwnWindow(KWSWindow* window, const char16_t* element) const
{
    KDKPtr<KWSWindow> found;
    return m_window != nullptr && m_window->GetElement(element, true, &found) && KVMSameWindow(window, found.Get());
}

void KVMVoteViewToolbarImpl::OnEvent(KOSEvent* event)
{
    if (event == nullptr) return;
    if (m_events.IsValid() && KDKEventManager::HandleWindowEvent(event, m_events.Get())) return;
    if (event->GetType() == m_tickCode) {
        Tick();
        return;
    }
    KDKWindow<KWSLayoutWindow>::OnEvent(event);
}

void KVMVoteViewToolbarImpl::OnCommand(KWSWindow*, uint16_t command)
{
    if (command == KWS_NO_COMMAND_ID || m_manager == nullptr) return;
    struct Poll {
        const char16_t* name;
        int32_t kind, answers;
    };
    static constexpr Poll kPolls[] = {{u"BUTTON_POLLING", -1, 0},       {u"BUTTON_ASK_POLLING", -1, 0},
                                      {u"ITEM_QUESTION_TYPE_TF", 1, 2},  {u"ITEM_QUESTION_TYPE_AB", 2, 2},
                                      {u"ITEM_QUESTION_TYPE_ABC", 2, 3}, {u"ITEM_QUESTION_TYPE_ABCD", 2, 4},
                                      {u"ITEM_QUESTION_TYPE_ABCDE", 2, 5}};
    for (const Poll& poll : kPolls)
        if (command == GetCommand(poll.name)) return ToggleActivity(false, poll.kind, poll.answers);
    if (command == GetCommand(u"BUTTON_ATTENDANCE")) RunAttendance();
    else if (command == GetCommand(u"BUTTON_POLLING_SELF_PACED")) ToggleActivity(true, -1, 0);
    else if (command == GetCommand(u"BUTTON_QUESTION_RESULTS")) ShowQuestionResults();
    else if (command == GetCommand(u"BUTTON_SESSION_RESULTS")) ShowSessionResults();
    else if (command == GetCommand(u"BUTTON_QUESTIONS")) ShowRaisedHands();
    else if (command == GetCommand(u"BUTTON_PRINT_TEST")) m_manager->PrintSelfPacedTest();
    else if (command == GetCommand(u"BUTTON_SETTINGS")) OpenSettings();
}

void KVMVoteViewToolbarImpl::OnMouseDown(KWSWindow* window, uint8_t, float, float, uint32_t)
{
    if (KVMSameWindow(window, m_window)) m_window->SetFocus();
    else if (KVMSameWindow(window, m_responsesElement.Get())) ShowResponses();
}

void KVMVoteViewToolbarImpl::OnSelectionChanged(KWSWindow* window)
{
    if (m_classList.IsValid() && KVMSameWindow(window, m_classList.Get())) ApplyClassSelection();
}

void KVMVoteViewToolbarImpl::OnCloseRequest(KWSWindow* window, bool* cancel)
{
    if (m_selfPaced == nullptr || !KVMSameWindow(window, m_selfPaced->GetWindow())) return;
    if (m_selfPaced->ConfirmStop() != 4) {
        if (cancel != nullptr) *cancel = true;
        return;
    }
    m_manager->StopActivityAndNotify();
}

void KVMVoteViewToolbarImpl::OnMenuDestroyed(KWSWindow* window)
{
    if (m_selfPaced != nullptr && KVMSameWindow(window, m_selfPaced->GetWindow())) ReleaseSelfPacedWindow();
}

void KVMVoteViewToolbarImpl::OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT)
{
    if (graphics == nullptr || window == nullptr) return;
    const uint32_t face = KDKWindowSystem.IsValid() ? KDKWindowSystem->GetSystemColor(13) : 0xFFF0F0F0;
    float width = 0, height = 0;
    window->GetClientSize(&width, &height);
    if (KVMSameWindow(window, m_window)) {
        graphics->FillRectangle(0, 0, width, height, face);
    } else if (KVMSameWindow(window, m_timerWindow.Get())) {
        graphics->FillRectangle(0, 0, width, height, face);
        KVMDrawNumbers(graphics, m_numbers.Get(), height, KVMClockText(m_seconds), kClockX);
    } else if (KVMSameWindow(window, m_responsesElement.Get())) {
        graphics->FillRectangle(0, 0, width, height, face);
        const std::u16string counter = KVMCounterText(m_responses);
        KVMDrawNumbers(graphics, m_numbers.Get(), height, counter, counter.size() > 2 ? kWideCounterX : kCounterX);
    }
}
