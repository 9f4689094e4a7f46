// The multimedia window: a framed window of the module's own class that hosts one player of the
// multimedia system, paints it, hands it the window's input and redraws when it has new content.
#pragma once

#include <atomic>
#include <memory>

#include "KWSWindowBase.h"
#include "kdk/KDKMultimediaDeclarations.h"
#include "kws/KWSMultimediaWindow.h"

class KWSMultimediaWindowImpl final : public KWSWindowBase<KWSMultimediaWindow> {
public:
    // The posted message that redraws the window.
    static constexpr kpl::UINT kRedrawMessage = kpl::WM_USER + 1;

    // On the GUI thread (the factory's creator). `clip` is a KMSMultimediaClip or null.
    KWSMultimediaWindowImpl(const char16_t* text, float x, float y, float width, float height, uint32_t style,
                            uint32_t placement, KWSWindow* parent, KOSInterface* clip, const char16_t* clipName);

    bool QueryInterface(const GUID* id, void** out) override;
    // The core's flags, plus 0x8000000 while the player follows the size and 0x4000 with a back
    // buffer.
    uint32_t GetStyle() override;
    bool ModifyStyle(uint32_t remove, uint32_t add) override;
    uint32_t PreTranslate(kpl::HWND hwnd, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam,
                          kpl::LRESULT* result) override;
    bool GetPlayer(KMSMultimediaPlayer** out) override;

    // Posts the redraw message; any thread.
    virtual void RequestRedraw();
    // The window's own events and the player's (the player's on the event host's thread).
    void HandleEvent(KOSEvent* event);

private:
    class Listener;
    ~KWSMultimediaWindowImpl() override;
    void Paint();
    void Disconnect();

    KDKPtr<KOSString> m_name;
    KDKPtr<KMSMultimediaPlayer> m_player;
    KDKPtr<KOSEventListener> m_listener;
    std::unique_ptr<Listener> m_callback;
    KDKPtr<KOSEventHost> m_host;
    KDKPtr<KOSEventSource> m_source;
    std::atomic<bool> m_followsSize{false};
    bool m_buffered;
    std::atomic<bool> m_made{false};
    uint32_t m_multimediaType = 0;
};
