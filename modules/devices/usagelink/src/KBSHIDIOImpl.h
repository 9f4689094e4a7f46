// KBSHIDIOImpl: the stream of one claimed hub radio on HID. It hands out the data bytes of whole
// input reports (never the report id byte) and writes each call as one output report with id 0.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KOSRefCounted.h"
#include "kos/KOSIO.h"
#include "kpl/hid.h"

// The vendor and product of the hub radio's HID device.
inline constexpr uint16_t KBS_HID_VENDOR = 0x08d3;
inline constexpr uint16_t KBS_HID_PRODUCT = 0x0003;

class KBSHIDIOImpl final : public KOSRefCounted<KOSIO, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override;
    bool GetName(KOSString** out) override;
    uint32_t GetMode() override { return m_mode; }
    // Claims the first free hub radio; the name is not used.
    bool Open(const char16_t* name, uint32_t mode) override;
    bool Close() override;
    bool IsOpen() override { return m_open; }
    // 0: a Read takes only a report already there; 0xFFFFFFFF: it waits without limit.
    bool SetTimeout(uint32_t milliseconds) override;
    bool GetTimeout(uint32_t* milliseconds) override;
    bool Read(void* buffer, uint32_t elementSize, uint32_t count, uint32_t* done) override;
    bool Write(const void* buffer, uint32_t elementSize, uint32_t count, uint32_t* done) override;
    bool SeekForward(uint32_t bytes, uint32_t* position) override;
    bool SeekBackward(uint32_t bytes, uint32_t* position) override;
    bool GetPosition(uint32_t* position) override;
    bool SetPosition(uint32_t position) override;
    bool Flush() override { return true; }
    bool GetSize(uint32_t* size) override;
    uint32_t GetLastError() override { return m_error; }

    uint32_t InputReportLength() const { return m_inputLength; }
    uint32_t OutputReportLength() const { return m_outputLength; }

private:
    ~KBSHIDIOImpl() override = default;
    bool Fail(uint32_t code);
    std::shared_ptr<kpl::HidLink> Link();

    std::mutex m_linkMutex; // guards m_link only: Close swaps it while a Read may be waiting
    std::shared_ptr<kpl::HidLink> m_link;
    std::u16string m_name;
    uint32_t m_mode = 0;
    std::atomic<uint32_t> m_timeout{0};
    std::atomic<uint32_t> m_error{0};
    std::atomic<bool> m_open{false};
    uint32_t m_inputLength = 0;
    uint32_t m_outputLength = 0;
    // The current input report: bytes [m_readOffset, m_available) are still to be handed out.
    std::vector<uint8_t> m_report;
    uint32_t m_readOffset = 0;
    uint32_t m_available = 0;
    std::vector<uint8_t> m_writeBuffer;
};
