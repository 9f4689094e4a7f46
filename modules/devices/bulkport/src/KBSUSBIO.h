// KBSUSBIO: the stream of one claimed USB device. Reads are on demand: the "USB Read" thread
// fetches one packet whenever the consumer has taken what the ring held, so the ring never holds
// more than one packet's bytes.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "KOSRefCounted.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSIO.h"
#include "kos/KOSThread.h"
#include "kpl/usb.h"

// The vendor and product of the capture bar's USB device.
inline constexpr uint16_t KBS_USB_VENDOR = 0x08d3;
inline constexpr uint16_t KBS_USB_PRODUCT = 0x0001;

class KBSUSBIO final : public KOSRefCounted<KOSIO, KOSAtomicCount>, private KOSThreadCallback {
public:
    KBSUSBIO();

    bool QueryInterface(const GUID* id, void** out) override;
    bool GetName(KOSString** out) override;
    uint32_t GetMode() override { return m_mode; }
    // Claims the first free device; the name is not used.
    bool Open(const char16_t* name, uint32_t mode) override;
    bool Close() override;
    bool IsOpen() override { return m_open; }
    bool SetTimeout(uint32_t milliseconds) override;
    bool GetTimeout(uint32_t* milliseconds) override;
    // Time-out 0 waits without limit.
    bool Read(void* buffer, uint32_t elementSize, uint32_t count, uint32_t* done) override;
    bool Write(const void* buffer, uint32_t elementSize, uint32_t count, uint32_t* done) override;
    bool SeekForward(uint32_t bytes, uint32_t* position) override;
    bool SeekBackward(uint32_t bytes, uint32_t* position) override;
    bool GetPosition(uint32_t* position) override;
    bool SetPosition(uint32_t position) override;
    bool Flush() override;
    bool GetSize(uint32_t* size) override;
    uint32_t GetLastError() override { return m_error; }

    // The claimed device's packet size; 0 when not open.
    uint32_t PacketSize() const { return m_link ? m_link->PacketSize() : 0; }

private:
    ~KBSUSBIO() override;
    uint32_t Run() override;
    bool Fail(uint32_t code);
    // The checks before a transfer: open, allowed by the mode, not failed; logs and sets the error.
    bool Admit(const char* function, uint32_t modeBit, const char16_t* disabled, bool failed);

    std::unique_ptr<kpl::UsbLink> m_link;
    std::u16string m_name;
    uint32_t m_mode = 0;
    // Reads wait 10 ms unless told otherwise, so that a reader polls.
    uint32_t m_timeout = 10;
    std::atomic<uint32_t> m_error{0};
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_failed{false};
    std::atomic<int32_t> m_inProgress{0};
    bool m_consumed = true;
    // The ring: 32 packets' room, of which at most one packet is ever filled.
    std::vector<uint8_t> m_ring;
    uint32_t m_readIndex = 0;
    uint32_t m_writeIndex = 0;
    std::atomic<uint32_t> m_fill{0};
    KDKPtr<KOSThreadEvent> m_resume;
    KDKPtr<KOSThreadEvent> m_data;
    KDKPtr<KOSThread> m_reader;
};
