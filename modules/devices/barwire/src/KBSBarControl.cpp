// The capture bar's direct controls, its environmental test and its settings dialog (the parts of
// KBSProtocolImpl that other modules reach through KCSDevice::QueryDeviceInterface).
#include <algorithm>
#include <cstring>

#include "KBSProtocolImpl.h"
#include "KCSBarSettingsWindow.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"

namespace {

// The bar's answer to an environmental test, and what stands for it when none came in time.
constexpr uint8_t kTestAnswer = 0x4E;
constexpr uint8_t kNoAnswer[5] = {0x4E, 0x02, 0x01, 0x00, 0x00};
// The byte value of a part that passed.
constexpr uint8_t kPartPassed = 0x10;
constexpr uint32_t kKeyAnswerMs = 25000;

// The bar's key byte of a key number; 0 when there is none.
uint8_t KeyByte(int32_t key) { return key == 0 ? 1 : key == 1 ? 2 : 0; }

} // namespace

// ---- environmental test ----

void KBSProtocolImpl::CastTestProgress(int32_t percent)
{
    KCS_TEST_PROGRESS_DATA record{};
    record.size = sizeof record;
    record.code = KOSMakeEventCode(m_testType, KCS_TEST_PROGRESS >> 8, KCS_TEST_PROGRESS & 0xFF);
    record.context = m_events.Get();
    record.accessor = KOSEventAccessor;
    record.percent = percent;
    CastRecord(record);
}

bool KBSProtocolImpl::StartTest()
{
    const KDKPtr<KOSIO> io = TakeIO();
    if (!io.IsValid()) return false;
    {
        std::lock_guard lock(m_lock);
        m_ultrasound = m_infrared = KCS_TEST_RUNNING;
    }
    CastTestProgress(0);
    {
        std::lock_guard lock(m_lock);
        m_testPending = true;
        m_testStart = m_clock->Now();
    }
    return SendBytes(io.Get(), {0xE1, 0x55});
}

void KBSProtocolImpl::CheckTest(const uint8_t* frame)
{
    // Called for every frame: no lock unless a test waits.
    if (!m_testPending) return;
    const uint8_t* answer = nullptr;
    {
        std::lock_guard lock(m_lock);
        if (!m_testPending) return;
        // Pen points and other reports go on as usual while the bar measures: only its own
        // answer, or the end of the wait, ends the test.
        if (frame != nullptr && frame[0] == kTestAnswer)
            answer = frame;
        else if (m_clock->Now() - m_testStart >= KBS_TEST_ANSWER_MS)
            answer = kNoAnswer;
        else
            return;
        m_testPending = false;
        m_infrared = answer[2] == kPartPassed ? KCS_TEST_PASSED : KCS_TEST_FAILED;
        m_ultrasound = answer[1] == kPartPassed ? KCS_TEST_PASSED : KCS_TEST_FAILED;
    }
    const int32_t infrared = GetInfraredResult(), ultrasound = GetUltrasoundResult();
    CastTestProgress(100);
    const char16_t* name = infrared == KCS_TEST_PASSED && ultrasound == KCS_TEST_PASSED ? u"STR_TEST_PASSED"
                           : ultrasound == KCS_TEST_PASSED                               ? u"STR_TEST_IR_FAILED"
                           : infrared == KCS_TEST_PASSED                                 ? u"STR_TEST_US_FAILED"
                                                                                         : u"STR_TEST_IR_US_FAILED";
    KCS_TEST_RESULT_DATA record{};
    record.size = sizeof record;
    record.code = KOSMakeEventCode(m_testType, KCS_TEST_RESULT >> 8, KCS_TEST_RESULT & 0xFF);
    record.context = m_events.Get();
    record.accessor = KOSEventAccessor;
    record.ultrasound = ultrasound;
    record.infrared = infrared;
    if (const char16_t* text = KDKGetString(name); text != nullptr) {
        const size_t n = std::min<size_t>(std::char_traits<char16_t>::length(text), std::size(record.text) - 1);
        std::memcpy(record.text, text, n * sizeof(char16_t));
    }
    CastRecord(record);
}

int32_t KBSProtocolImpl::GetUltrasoundResult()
{
    std::lock_guard lock(m_lock);
    return m_ultrasound;
}

int32_t KBSProtocolImpl::GetInfraredResult()
{
    std::lock_guard lock(m_lock);
    return m_infrared;
}

// ---- identity ----

int32_t KBSProtocolImpl::GetProductId() { return GetIdentity().productId; }

int32_t KBSProtocolImpl::GetScratchpadVersion() { return 1 << 8 | (GetIdentity().scratchpadMinor & 0xFF); }

int32_t KBSProtocolImpl::GetPmVersion()
{
    const Identity id = GetIdentity();
    return (id.pmMajor & 0xFF) << 8 | (id.pmMinor & 0xFF);
}

int32_t KBSProtocolImpl::GetDspVersion()
{
    const Identity id = GetIdentity();
    return (id.dspMajor & 0xFF) << 8 | (id.dspMinor & 0xFF);
}

// ---- controls ----

void KBSProtocolImpl::SetReportOptions(int32_t a, int32_t b, int32_t c, bool d)
{
    auto field = [](int32_t value, int shift) { return value >= 1 && value <= 3 ? static_cast<uint32_t>(value) << shift : 0u; };
    const uint32_t word = 0x1000 | field(a, 10) | field(b, 2) | field(c, 0) | (d ? 0x100u : 0u);
    Send({0x82, static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)});
}

bool KBSProtocolImpl::SetMode(int32_t mode)
{
    const uint8_t barMode = mode == 0 ? 1 : mode == 2 ? 2 : mode == 3 ? 3 : 0;
    return Send({0x91, barMode});
}

void KBSProtocolImpl::StartReporting() { Send({0x31, 0x55}); }

void KBSProtocolImpl::StopReporting() { Send({0x41, 0x55}); }

int32_t KBSProtocolImpl::GetKeyValue(int32_t key)
{
    const uint8_t keyByte = KeyByte(key);
    if (keyByte == 0 || !GetIdentity().keyValues || !m_answer.IsValid()) return -1;
    const KDKPtr<KOSIO> io = TakeIO();
    if (!io.IsValid()) return -1;
    m_answer->Reset();
    if (!SendBytes(io.Get(), {0x81, keyByte}) || !m_answer->Wait(kKeyAnswerMs)) return -1;
    std::lock_guard lock(m_lock);
    const auto it = m_keys.find(keyByte);
    return it != m_keys.end() ? static_cast<int32_t>(it->second) : -1;
}

bool KBSProtocolImpl::SetKeyValue(int32_t key, uint32_t value)
{
    const uint8_t keyByte = KeyByte(key);
    if (keyByte == 0 || !GetIdentity().keyValues) return false;
    const KDKPtr<KOSIO> io = TakeIO();
    if (!io.IsValid() || !SendBytes(io.Get(), {0x25, keyByte, static_cast<uint8_t>(value >> 24),
                                               static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
                                               static_cast<uint8_t>(value)}))
        return false;
    StoreKeyValue(keyByte, value);
    return true;
}

// ---- settings dialog ----

bool KBSProtocolImpl::ShowSettings(KWSWindow* parent)
{
    if (!KDKWindowTable.IsValid() || !KDKWindowSystem.IsValid()) return false;
    const Identity id = GetIdentity();
    barwire::KCSDeviceSettingsWindow window(static_cast<KCSEnvironmentalTest*>(this),
                                            id.memoryPresent ? static_cast<KCSLocalStorage*>(this) : nullptr,
                                            GetDspVersion(), GetPmVersion(), GetScratchpadVersion());
    return window.Run(parent) == 1;
}
