// The window system services. The window factory object derives from this class, so the factory
// and the services are one object; the factory answers AddRef, Release and QueryInterface.
// The same object is the callback of the message object "KWSWindowSystem", which carries the
// default monitor between the processes of one desktop: value id 0, 4 bytes, a little-endian i32.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "kdk/KDKPtr.h"
#include "kos/KOSMessageObject.h"
#include "kws/KWSClipboard.h"
#include "kws/KWSWindowSystem.h"

class KWSSystemTrayWindowImpl;
class KWSSystemWindowImpl;

class KWSWindowSystemImpl : public KWSWindowSystem, public KOSMessageObjectCallback {
public:
    KWSWindowSystemImpl();
    KWSWindowSystemImpl(const KWSWindowSystemImpl&) = delete;
    KWSWindowSystemImpl& operator=(const KWSWindowSystemImpl&) = delete;

    uint32_t GetMonitorCount() override;
    uint32_t GetPrimaryMonitor() override;
    uint32_t GetSystemColor(uint32_t index) override;
    KOSPOINT GetSystemSize(uint32_t kind) override;
    KOSRECT GetMonitorRect(uint32_t area, int32_t monitor) override;
    bool GetFontFamilies(KOSList** out, uint32_t unused) override;
    bool GetForegroundWindow(KWSWindow** out) override;
    bool GetSystemWindow(KWSSystemWindow** out) override;
    bool GetClipboard(KWSClipboard** out) override;
    uint16_t AllocateCommandID() override;
    void FreeCommandID(uint16_t id) override;
    bool PostCommand(KWSWindow* window, uint16_t id) override;
    void SendMouseDown(uint8_t key, float x, float y) override;
    void SendMouseMove(uint8_t key, float x, float y) override;
    void SendMouseUp(uint8_t key, float x, float y) override;
    void SendKeyDown(uint8_t key) override;
    void SendKeyUp(uint8_t key) override;
    KOSPOINT GetCursorPosition() override;
    // GetKeyState without an object: bit 0x1 down, 0x2 toggled, as the thread's messages had it.
    static uint32_t KeyState(uint8_t key);
    uint32_t GetKeyState(uint8_t key) override;
    uint32_t GetDoubleClickTime() override;
    bool SetDoubleClickTime(uint32_t milliseconds) override;
    KOSPOINT GetDoubleClickSize() override;
    void SetDoubleClickSize(float width, float height) override;
    bool CaptureScreenBehindWindows(float left, float top, float right, float bottom, KGSImage** out) override;
    bool CaptureMonitorBehindWindows(int32_t monitor, KGSImage** out) override;
    bool CaptureScreen(float left, float top, float right, float bottom, KGSImage** out) override;
    bool CaptureMonitor(int32_t monitor, KGSImage** out) override;
    bool IsMailAvailable() override;
    bool SendMail(KOSCollection* recipients, const char16_t* subject, const char16_t* body,
                  KOSCollection* attachments, uint8_t noDialog) override;
    bool OpenDocument(const char16_t* path) override;
    bool OpenDocumentEx(const char16_t* path) override;
    bool ShowCursor(uint8_t show) override;
    uint8_t IsCursorShown() override;
    int32_t GetDefaultMonitor() override;
    bool SetDefaultMonitor(int32_t monitor) override;
    bool SendCommand(KWSWindow* window, uint16_t id, uint32_t flags) override;
    bool GetSystemTrayWindow(KWSSystemTrayWindow** out) override;
    uint32_t GetAsyncKeyState(uint8_t key) override;
    KOSPOINT ClientToScreen(KWSWindow* window, float x, float y) override;
    bool GetWindowFont(KWSWindow* window, KOSString** face, float* pointSize) override;
    bool GetFileIcon(const char16_t* path, KGSImage** out) override;
    bool GetEventCaster(KOSEventCasterControl** out) override;

    // Service start: makes the notification-area window (its icons shown outside the system
    // process) and, in the system process, the settings window; creates the message object "KWSWindowSystem" through `messages` (none when
    // null), the host when `rootFlags` mark the system process, a client elsewhere. Creating a
    // client waits for the host's answer, so no lock is held meanwhile. False when no object
    // results; the services keep working in-process then.
    bool StartService(KOSMessageFactory* messages, uint32_t rootFlags);
    // Service stop: releases the message object and the two windows; the default monitor stays
    // as it was.
    void StopService();

    // The message object's callback: value id 0 is the default monitor; the object answers no
    // notifications.
    bool SetValue(uint32_t id, const void* data, uint32_t size) override;
    bool GetValue(uint32_t id, KOSData** out) override;
    void OnDisconnected() override {}
    void OnConnected() override {}
    bool CreateNotificationData(KOSEvent* event, KOSData** out) override;
    bool CreateNotificationEvent(const void* data, uint32_t size, KOSEvent** out) override;

    // The arguments SendMail hands to the desktop's mail composer (xdg-email): each value its own
    // argument after its option, the recipients percent-encoded in one closing mailto: address,
    // so no text of the caller can be taken for an option. Elements that are not strings and
    // empty texts are left out.
    static std::vector<std::string> MailArguments(KOSCollection* recipients, const char16_t* subject,
                                                  const char16_t* body, KOSCollection* attachments);
    // The first absolute folder of $PATH holding an executable `name`; empty when none does.
    static std::string FindProgram(const char* name);

protected:
    ~KWSWindowSystemImpl() override;

private:
    std::mutex m_commandLock;
    std::deque<uint16_t> m_freeCommandIds;   // ids given back, oldest first
    std::vector<bool> m_commandIdFree;       // by id: true while the id is in m_freeCommandIds
    uint32_t m_nextCommandId = KWS_FIRST_COMMAND_ID;
    std::atomic<int32_t> m_defaultMonitor{KWS_MONITOR_PRIMARY};
    std::atomic<uint8_t> m_cursorShown{1};
    KDKPtr<KOSEventCasterControl> m_caster;
    std::mutex m_clipboardLock;
    KDKPtr<KWSClipboard> m_clipboard; // the desktop's clipboard, made again when missing
    // Guards the message object, the host flag, the notification-area window and the settings
    // window (system process only), made at the service start and released at its stop.
    std::mutex m_serviceLock;
    KDKPtr<KWSSystemTrayWindowImpl> m_trayWindow;
    KDKPtr<KWSSystemWindowImpl> m_systemWindow;
    KDKPtr<KOSMessageObject> m_messageObject;
    uint8_t m_messageBusHost = 0; // 1 in the system process
};
