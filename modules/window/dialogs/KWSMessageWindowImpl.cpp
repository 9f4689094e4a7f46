#include "KWSMessageWindowImpl.h"

#include "KWSModuleValues.h"
#include "KWSWindowEventRaise.h"
#include "KWSWindowUtils.h"
#include "kdk/KDKCore.h"
#include "kpl/msgbox.h"
#include "kpl/thread.h"

using namespace kpl;

namespace {

// Process-wide state of running boxes; GUI thread only.
struct HookState {
    bool armed = false;
    KWSMessageWindowImpl* current = nullptr; // not counted: valid while its RunModal runs
    HHOOK hook = nullptr;
    int running = 0;
};
HookState g_hook;

bool BeginActivity() { return !KDKSystem.IsValid() || KDKSystem->BeginActivity(); }
void EndActivity()
{
    if (KDKSystem.IsValid()) KDKSystem->EndActivity();
}

} // namespace

KWSMessageWindowImpl::KWSMessageWindowImpl(const char16_t* title, const char16_t* text, uint32_t flags)
    : KWSWindowBase(KWS_CORE_NATIVE_TEXT), m_flags(flags), m_title(title != nullptr ? title : u""),
      m_text(text != nullptr ? text : u"")
{
    Register(KWS_TYPE_MESSAGE, static_cast<KWSWindow*>(this));
}

bool KWSMessageWindowImpl::QueryInterface(const GUID* id, void** out)
{
    if (*id == IID_KWSMessageWindow || *id == IID_KWSModalWindow || *id == IID_KWSWindow ||
        *id == IID_KOSEventCaster || *id == IID_KOSInterface) {
        AddRef();
        *out = static_cast<KWSMessageWindow*>(this);
        return true;
    }
    *out = nullptr;
    return false;
}

bool KWSMessageWindowImpl::GetText(KOSString** out)
{
    *out = nullptr;
    std::u16string text;
    // While the box is on screen its window text, else the stored title.
    if (CoreGetText(out)) return true;
    {
        std::lock_guard lock(m_lock);
        text = m_title;
    }
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(text.c_str(), out);
}

bool KWSMessageWindowImpl::SetText(const char16_t* text)
{
    const std::u16string title = text != nullptr ? text : u"";
    {
        std::lock_guard lock(m_lock);
        m_title = title;
    }
    CoreSetText(title.c_str()); // the caption too while the box is on screen
    return true;
}

bool KWSMessageWindowImpl::GetMessageText(KOSString** out)
{
    std::lock_guard lock(m_lock);
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(m_text.c_str(), out);
}

void KWSMessageWindowImpl::SetMessageText(const char16_t* text)
{
    std::lock_guard lock(m_lock);
    m_text = text != nullptr ? text : u"";
}

uint32_t KWSMessageWindowImpl::GetFlags()
{
    std::lock_guard lock(m_lock);
    return m_flags;
}

void KWSMessageWindowImpl::SetFlags(uint32_t flags)
{
    std::lock_guard lock(m_lock);
    m_flags = flags;
}

uint32_t KWSMessageWindowImpl::DoModal(KWSWindow* owner)
{
    uint32_t result = 0;
    KDKPtr<KWSMessageWindow> running(this); // the caller may let go of the box while it runs
    KWSRunOnGuiThread([&] { result = RunModal(owner); });
    return result;
}

UINT KWSMessageWindowImpl::StyleOf(uint32_t flags)
{
    UINT style = 0;
    if (flags & KWS_MESSAGE_INFORMATION) style = MB_ICONINFORMATION;
    else if (flags & KWS_MESSAGE_QUESTION) style = MB_ICONQUESTION;
    else if (flags & KWS_MESSAGE_WARNING) style = MB_ICONWARNING;
    else if (flags & KWS_MESSAGE_ERROR) style = MB_ICONERROR;
    if (flags & KWS_MESSAGE_OK) style |= (flags & KWS_MESSAGE_CANCEL) ? MB_OKCANCEL : MB_OK;
    else if (flags & KWS_MESSAGE_YES) style |= (flags & KWS_MESSAGE_CANCEL) ? MB_YESNOCANCEL : MB_YESNO;
    return style;
}

std::u16string KWSMessageWindowImpl::CaptionOf(std::u16string_view title)
{
    if (title.empty()) return std::u16string();
    return KWSStripMenuText(KWSConvertLineBreaks(title, true));
}

int KWSMessageWindowImpl::RunningCount() { return g_hook.running; }
bool KWSMessageWindowImpl::IsHookInstalled() { return g_hook.hook != nullptr; }

uint32_t KWSMessageWindowImpl::RunModal(KWSWindow* owner)
{
    if (!BeginActivity()) return 0;
    std::u16string title, text;
    uint32_t flags;
    {
        std::lock_guard lock(m_lock);
        title = m_title;
        text = m_text;
        flags = m_flags;
    }
    UINT style = StyleOf(flags);
    KWSWindowCoreImpl* ownerCore = owner != nullptr ? KWSWindowCoreImpl::FromWindow(owner) : nullptr;
    HWND ownerHandle = ownerCore != nullptr ? ownerCore->GetHandle() : nullptr;
    const std::u16string caption = CaptionOf(title);

    // Arm the hook that finds the box's window when it gets WM_INITDIALOG.
    g_hook.armed = true;
    g_hook.current = this;
    if (g_hook.running == 0)
        g_hook.hook = SetWindowsHookEx(WH_CALLWNDPROC, &KWSMessageWindowImpl::HookProc, nullptr, GetCurrentThreadId());
    ++g_hook.running;

    HWND hiddenOwner = nullptr;
    if (ownerHandle == nullptr) {
        hiddenOwner = kpl::CreateWindowEx(0, KWSWindowCoreImpl::DefaultClassName(), u"", 0, 0, 0, 0, 0, nullptr, nullptr,
                                          nullptr, nullptr);
        style |= MB_SYSTEMMODAL;
    }
    const int answer = MessageBoxW(ownerHandle != nullptr ? ownerHandle : hiddenOwner, text.c_str(), caption.c_str(),
                                   style);

    if (hiddenOwner != nullptr) DestroyWindow(hiddenOwner);
    if (--g_hook.running == 0 && g_hook.hook != nullptr) {
        UnhookWindowsHookEx(g_hook.hook);
        g_hook.hook = nullptr;
    }
    g_hook.armed = false;
    g_hook.current = nullptr;

    uint32_t result = KWS_MESSAGE_CANCEL;
    if (answer == IDOK) result = KWS_MESSAGE_OK;
    else if (answer == IDYES) result = KWS_MESSAGE_YES;
    else if (answer == IDNO) result = KWS_MESSAGE_NO;
    EndActivity();
    return result;
}

LRESULT KWSMessageWindowImpl::HookProc(int code, WPARAM wParam, LPARAM lParam)
{
    if (code < 0) return CallNextHookEx(nullptr, code, wParam, lParam);
    const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (g_hook.armed && code == HC_ACTION && message->message == WM_INITDIALOG) {
        g_hook.armed = false;
        char16_t className[256] = {};
        GetClassName(message->hwnd, className, 256);
        if (std::u16string_view(className) == u"#32770" && g_hook.current != nullptr) g_hook.current->Adopt(message->hwnd);
        g_hook.current = nullptr;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

uint32_t KWSMessageWindowImpl::PreTranslate(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == WM_CLOSE || message == WM_COMMAND) return KWS_PRE_DEFAULT;
    return KWSWindowCoreImpl::PreTranslate(hwnd, message, wParam, lParam, result);
}

// The box's window becomes this object's window while it is on screen: the core adopts it,
// centres it over the owner's top visible window (or the default monitor without an owner) and
// tells the listeners that the dialog is ready.
void KWSMessageWindowImpl::Adopt(HWND box)
{
    KWSOwnMenuMark = false;
    if (!Subclass(box)) return;
    PlaceWindow(0x22);
    KWSRaiseWindowEvent(KWS_STATE_DIALOG_INITIALISED, static_cast<KWSWindow*>(this), GetCaster());
}

bool KWSCreateMessageWindow(const char16_t* title, const char16_t* text, uint32_t flags, KWSMessageWindow** out)
{
    *out = nullptr;
    KWSRunOnGuiThread([&] { *out = new KWSMessageWindowImpl(title, text, flags); });
    return *out != nullptr;
}
