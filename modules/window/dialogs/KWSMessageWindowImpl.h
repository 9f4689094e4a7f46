// The message box over the platform's MessageBoxW. The object is a registered window (window
// number, caster, listeners) without a window of its own before and after a run; while the box
// is on screen its window is the box's, found by a call-window-procedure hook when the box gets
// WM_INITDIALOG, adopted by the core, centred over the owner and announced with the
// dialog-initialised event.
#pragma once

#include <mutex>
#include <string>

#include "KWSWindowBase.h"
#include "kws/KWSMessageWindow.h"

class KWSMessageWindowImpl final : public KWSWindowBase<KWSMessageWindow> {
public:
    // On the GUI thread. A null title or text reads as empty.
    KWSMessageWindowImpl(const char16_t* title, const char16_t* text, uint32_t flags);

    bool QueryInterface(const GUID* id, void** out) override;
    // The box's caption while it is on screen, else the stored title.
    bool GetText(KOSString** out) override;
    // Stores the title (the next run's caption); while on screen the caption changes too.
    bool SetText(const char16_t* text) override;

    uint32_t DoModal(KWSWindow* owner) override;
    bool GetMessageText(KOSString** out) override;
    void SetMessageText(const char16_t* text) override;
    uint32_t GetFlags() override;
    void SetFlags(uint32_t flags) override;

    // The GUI-thread body of DoModal: the box's result, KWS_MESSAGE_CANCEL when it failed to
    // show, 0 when no activity could begin.
    uint32_t RunModal(KWSWindow* owner) override;
    // The box's own buttons and close box stay the box's: WM_CLOSE and WM_COMMAND go straight to
    // its procedure.
    uint32_t PreTranslate(kpl::HWND hwnd, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam,
                          kpl::LRESULT* result) override;
    // The platform box style of a flag word.
    static kpl::UINT StyleOf(uint32_t flags);
    // The caption of a title: native line breaks, no '&', no three final dots.
    static std::u16string CaptionOf(std::u16string_view title);
    // Message boxes running now on the GUI thread, and whether the hook is installed.
    static int RunningCount();
    static bool IsHookInstalled();

private:
    ~KWSMessageWindowImpl() override = default;
    static kpl::LRESULT HookProc(int code, kpl::WPARAM wParam, kpl::LPARAM lParam);
    void Adopt(kpl::HWND box);

    std::mutex m_lock;
    uint32_t m_flags;
    std::u16string m_title;
    std::u16string m_text;
};

// KWSWindowFactory::CreateMessageWindow: a new message box made on the GUI thread.
bool KWSCreateMessageWindow(const char16_t* title, const char16_t* text, uint32_t flags, KWSMessageWindow** out);
