#include "KSAMouseHook.h"

#include <algorithm>
#include <deque>
#include <mutex>

#include "kpl/input.h"

namespace {

// The bridge's posts to the drawing area not yet retrieved, in post order. Posted messages are
// retrieved in that order, so the first of them is the next the hook sees of the bridge's.
struct ExpectedPosts {
    std::mutex mutex;
    std::deque<std::pair<kpl::UINT, kpl::LPARAM>> posts;
};

ExpectedPosts& Expected()
{
    static ExpectedPosts expected;
    return expected;
}

bool IsMouseMessage(kpl::UINT message) { return message >= kpl::WM_MOUSEFIRST && message <= kpl::WM_MOUSELAST; }

// Takes the message off the expected list when it is one of the bridge's posts; posts before it
// were lost (their window went) and leave too.
bool IsBridgePost(const kpl::MSG& msg)
{
    ExpectedPosts& expected = Expected();
    std::lock_guard lock(expected.mutex);
    const auto it = std::find(expected.posts.begin(), expected.posts.end(), std::make_pair(msg.message, msg.lParam));
    if (it == expected.posts.end()) return false;
    expected.posts.erase(expected.posts.begin(), it + 1);
    return true;
}

kpl::LRESULT RetrievalHook(int code, kpl::WPARAM removal, kpl::LPARAM lParam)
{
    auto* msg = reinterpret_cast<kpl::MSG*>(lParam);
    KSA_SHARED_SECTION& shared = KSASharedSection();
    if (code >= 0 && msg != nullptr && IsMouseMessage(msg->message) && msg->hwnd == shared.drawingArea.load() &&
        removal == kpl::PM_REMOVE && !IsBridgePost(*msg)) {
        if (KSAMouseHookSwallows(code, msg->hwnd)) msg->message = kpl::WM_NULL;
        return 0;
    }
    return kpl::CallNextHookEx(shared.hook.load(), code, removal, lParam);
}

} // namespace

KSA_SHARED_SECTION& KSASharedSection()
{
    static KSA_SHARED_SECTION section;
    return section;
}

bool KSAMouseHookSwallows(int code, kpl::HWND target)
{
    const kpl::HWND area = KSASharedSection().drawingArea.load();
    return code >= 0 && area != nullptr && target == area;
}

extern "C" kpl::LRESULT MouseProc(int code, kpl::WPARAM wParam, kpl::LPARAM lParam)
{
    const auto* record = reinterpret_cast<const KSA_MOUSEHOOKSTRUCT*>(lParam);
    if (record != nullptr && KSAMouseHookSwallows(code, record->hwnd)) return 1;
    return kpl::CallNextHookEx(KSASharedSection().hook.load(), code, wParam, lParam);
}

kpl::HHOOK KSAMessageMouseHook::Install(kpl::HWND drawingArea)
{
    const kpl::DWORD thread = kpl::GetWindowThreadProcessId(drawingArea, nullptr);
    if (thread == 0) return nullptr;
    {
        ExpectedPosts& expected = Expected();
        std::lock_guard lock(expected.mutex);
        expected.posts.clear();
    }
    return kpl::SetWindowsHookEx(kpl::WH_GETMESSAGE, RetrievalHook, nullptr, thread);
}

void KSAMessageMouseHook::Remove(kpl::HHOOK hook)
{
    if (hook != nullptr) kpl::UnhookWindowsHookEx(hook);
}

void KSAMessageMouseHook::ExpectPost(kpl::UINT message, kpl::LPARAM lParam)
{
    ExpectedPosts& expected = Expected();
    std::lock_guard lock(expected.mutex);
    expected.posts.emplace_back(message, lParam);
}
