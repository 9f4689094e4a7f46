#include "KCSBarSettingsWindow.h"

#include "KBSProtocolImpl.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kpl/format.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace barwire {

namespace {

constexpr uint16_t kOk = 1;
constexpr uint16_t kCancel = 2;
// A result above this counts as failed (as does a test that never ended).
constexpr int32_t kPassLimit = 65;

KDKPtr<KWSRangeWindow> Range(KWSWindow* dialog, const char16_t* name)
{
    KDKPtr<KWSWindow> window;
    KDKPtr<KWSRangeWindow> range;
    if (dialog->GetElement(name, true, &window) && window.IsValid())
        window->QueryInterface(&IID_KWSRangeWindow, reinterpret_cast<void**>(&range));
    return range;
}

} // namespace

KCSDeviceSettingsWindow::KCSDeviceSettingsWindow(KCSEnvironmentalTest* test, KCSLocalStorage* storage, int32_t dsp,
                                                 int32_t pm, int32_t scratchpad)
    : m_test(test), m_storage(storage), m_dsp(dsp), m_pm(pm), m_scratchpad(scratchpad)
{
    if (!KDKEventFactory.IsValid()) return;
    m_testType = KDKEventFactory->GetEventType(&KCS_EVENT_TYPE_ENVIRONMENTAL_TEST) & 0xFFF;
    m_lostType = KDKEventFactory->GetEventType(&KBS_EVENT_TYPE_LINK_LOST) & 0xFFF;
    if (!KDKEventFactory->CreateEventListener(&m_relay, false, &m_relayListener)) m_relayListener.Release();
}

KCSDeviceSettingsWindow::~KCSDeviceSettingsWindow() { TearDown(); }

std::u16string KCSDeviceSettingsWindow::VersionText(int32_t version)
{
    return kpl::Format(u"%d.%02d", (version >> 8) & 0xFF, version & 0xFF);
}

int32_t KCSDeviceSettingsWindow::Run(KWSWindow* parent)
{
    if (m_window != nullptr || !m_test.IsValid() || !KDKWindowTable.IsValid() || !KDKWindowSystem.IsValid() ||
        !m_listener.IsValid() || !m_relayListener.IsValid())
        return kCancel;
    const char16_t* layout =
        m_storage.IsValid() ? u"LAYOUT_DEVICE_SETTINGS_WITH_LOCAL_STORAGE" : u"LAYOUT_DEVICE_SETTINGS";
    if (!KDKWindowTable->CreateModalDialogWindow(layout, 0, 0, 0, 0, KWS_STYLE_CAPTION | KWS_STYLE_SYSTEM_MENU, 0x22,
                                                 &m_window) ||
        m_window == nullptr)
        return kCancel;
    m_window->AddListener(m_listener.Get());
    const uint32_t result = m_window->DoModal(parent);
    TearDown();
    return result == kOk ? kOk : kCancel;
}

void KCSDeviceSettingsWindow::TearDown()
{
    // After this the host's thread calls the relay no more.
    if (m_host.IsValid() && m_source.IsValid()) m_host->RemoveListener(m_source.Get(), m_relayListener.Get());
    m_source.Release();
    m_host.Release();
    if (m_eventCommand != KWS_NO_COMMAND_ID && KDKWindowSystem.IsValid()) KDKWindowSystem->FreeCommandID(m_eventCommand);
    m_eventCommand = KWS_NO_COMMAND_ID;
    m_infraredText.Release();
    m_ultrasoundText.Release();
    m_analyzeButton.Release();
    m_testProgress.Release();
    m_okButton.Release();
    m_memory.Release();
    m_clearButton.Release();
    if (m_window != nullptr) {
        m_window->RemoveListener(m_listener.Get());
        m_window->Release();
        m_window = nullptr;
    }
    std::lock_guard guard(m_lock);
    m_pending.clear();
}

bool KCSDeviceSettingsWindow::IsDialog(KWSWindow* window) const
{
    return window != nullptr && m_window != nullptr && window->GetID() == m_window->GetID();
}

void KCSDeviceSettingsWindow::SetText(KWSWindow* window, const char16_t* name)
{
    const char16_t* text = KDKGetString(name);
    if (window != nullptr) window->SetText(text != nullptr ? text : u"");
}

void KCSDeviceSettingsWindow::OnInitDialog(KWSWindow* window)
{
    if (!IsDialog(window) || m_eventCommand != KWS_NO_COMMAND_ID) return;
    m_window->GetElement(u"TEXT_AMBIENT_INFRARED_RESULTS", true, &m_infraredText);
    m_window->GetElement(u"TEXT_AMBIENT_ULTRASOUND_RESULTS", true, &m_ultrasoundText);
    m_window->GetElement(u"BUTTON_ANALYZE_ENVIRONMENT", true, &m_analyzeButton);
    m_testProgress = Range(m_window, u"PROGRESS_ENVIRONMENTAL_ANALYSIS");
    m_window->GetElement(u"BUTTON_OK", true, &m_okButton);
    const std::pair<const char16_t*, int32_t> versions[] = {{u"TEXT_HARDWARE_DSP_VERSION_VALUE", m_dsp},
                                                            {u"TEXT_HARDWARE_PM_VERSION_VALUE", m_pm},
                                                            {u"TEXT_HARDWARE_SCRATHCPAD_VERSION_VALUE", m_scratchpad}};
    for (const auto& [name, version] : versions) {
        KDKPtr<KWSWindow> text;
        if (m_window->GetElement(name, true, &text) && text.IsValid()) text->SetText(VersionText(version).c_str());
    }
    m_analyzeCommand = KDKWindowTable->GetCommandID(u"BUTTON_ANALYZE_ENVIRONMENT");
    if (m_testProgress.IsValid()) m_testProgress->SetRange(0, 100);
    if (m_storage.IsValid()) {
        m_memory = Range(m_window, u"PROGRESS_MEMORY");
        const uint32_t stored = m_storage->GetStoredSize();
        if (m_memory.IsValid()) {
            m_memory->SetRange(0, m_storage->GetCapacity());
            m_memory->SetRangePosition(static_cast<int32_t>(stored));
        }
        m_window->GetElement(u"BUTTON_CLEAR", true, &m_clearButton);
        if (m_clearButton.IsValid()) m_clearButton->SetEnabled(stored != 0);
        m_clearCommand = KDKWindowTable->GetCommandID(u"BUTTON_CLEAR");
    }
    // The command comes first: the host's thread posts it for every event from now on.
    m_eventCommand = KDKWindowSystem->AllocateCommandID();
    if (KDKEventFactory->GetEventHost(&m_host) && m_test->GetEventSource(&m_source) && m_source.IsValid())
        m_host->AddListener(m_source.Get(), m_relayListener.Get());
}

void KCSDeviceSettingsWindow::Queue(KOSEvent* event)
{
    const KOS_EVENT_DATA* record = event != nullptr ? event->GetData() : nullptr;
    if (record == nullptr) return;
    const uint32_t type = KOSEventTypeOf(record->code);
    if (type != m_testType && type != m_lostType) return;
    Pending pending{type, record->code & 0xFFFF, 0, KCS_TEST_RUNNING, KCS_TEST_RUNNING};
    if (type == m_testType && pending.groupAndCode == KCS_TEST_PROGRESS && record->size >= sizeof(KCS_TEST_PROGRESS_DATA))
        pending.percent = static_cast<const KCS_TEST_PROGRESS_DATA*>(record)->percent;
    else if (type == m_testType && pending.groupAndCode == KCS_TEST_RESULT && record->size >= sizeof(KCS_TEST_RESULT_DATA)) {
        const auto* result = static_cast<const KCS_TEST_RESULT_DATA*>(record);
        pending.ultrasound = result->ultrasound;
        pending.infrared = result->infrared;
    } else if (type == m_testType) {
        return;
    }
    {
        std::lock_guard guard(m_lock);
        m_pending.push_back(pending);
    }
    if (m_window != nullptr && m_eventCommand != KWS_NO_COMMAND_ID && KDKWindowSystem.IsValid())
        KDKWindowSystem->PostCommand(m_window, m_eventCommand);
}

void KCSDeviceSettingsWindow::OnCommand(KWSWindow* window, uint16_t command)
{
    if (!IsDialog(window) || m_ended) return;
    if (command == kOk || command == kCancel) {
        m_ended = true;
        m_window->EndModal(command);
    } else if (command == m_analyzeCommand && m_analyzeCommand != KWS_NO_COMMAND_ID) {
        Analyze();
    } else if (m_clearCommand >= 0 && command == static_cast<uint16_t>(m_clearCommand)) {
        Clear();
    } else if (command == m_eventCommand && m_eventCommand != KWS_NO_COMMAND_ID) {
        std::deque<Pending> events;
        {
            std::lock_guard guard(m_lock);
            events.swap(m_pending);
        }
        for (const Pending& event : events)
            if (!m_ended) Apply(event);
    }
}

void KCSDeviceSettingsWindow::Analyze()
{
    if (m_okButton.IsValid()) m_okButton->SetFocus();
    if (m_analyzeButton.IsValid()) m_analyzeButton->SetEnabled(false);
    SetText(m_ultrasoundText.Get(), u"STR_ENVIRONMENTAL_RESULT_TESTING");
    SetText(m_infraredText.Get(), u"STR_ENVIRONMENTAL_RESULT_TESTING");
    if (m_testProgress.IsValid()) m_testProgress->SetRangePosition(0);
    m_test->StartTest();
}

void KCSDeviceSettingsWindow::Clear()
{
    if (m_okButton.IsValid()) m_okButton->SetFocus();
    if (m_storage.IsValid()) m_storage->ClearStorage();
    if (m_memory.IsValid()) m_memory->SetRangePosition(0);
    if (m_clearButton.IsValid()) m_clearButton->SetEnabled(false);
}

void KCSDeviceSettingsWindow::Apply(const Pending& event)
{
    if (event.type == m_lostType) {
        m_ended = true;
        m_window->EndModal(kCancel);
        return;
    }
    if (event.groupAndCode == KCS_TEST_PROGRESS) {
        if (m_testProgress.IsValid()) m_testProgress->SetRangePosition(event.percent);
        return;
    }
    auto verdict = [](int32_t result) {
        return result == KCS_TEST_RUNNING || result > kPassLimit ? u"STR_ENVIRONMENTAL_RESULT_FAILED"
                                                                 : u"STR_ENVIRONMENTAL_RESULT_PASSED";
    };
    SetText(m_analyzeButton.Get(), u"STR_TEST");
    SetText(m_ultrasoundText.Get(), verdict(event.ultrasound));
    SetText(m_infraredText.Get(), verdict(event.infrared));
    if (m_testProgress.IsValid()) m_testProgress->SetRangePosition(100);
    if (m_analyzeButton.IsValid()) m_analyzeButton->SetEnabled(true);
}

} // namespace barwire
