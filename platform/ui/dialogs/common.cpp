// Placing, building and scripting the layer's dialogs.
#include <cstring>
#include <mutex>
#include <vector>

#include "dialogs_internal.h"
#include "kpl/input.h"
#include "kpl/monitor.h"

namespace kpl {
namespace dialogs {
namespace {

constexpr UINT kAskCommonScript = WM_USER + 0x4344;

std::mutex g_commonScriptLock;
CommonDialogScript g_commonScript;

std::vector<WORD> EmptyTemplate(DWORD style, DWORD exStyle, POINT at, SIZE size, std::u16string_view caption)
{
    std::vector<WORD> words(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
    DLGTEMPLATE header{};
    header.x = static_cast<short>(at.x / 2);
    header.y = static_cast<short>(at.y / 2);
    header.cx = static_cast<short>(size.cx / 2);
    header.cy = static_cast<short>(size.cy / 2);
    header.style = style;
    header.dwExtendedStyle = exStyle;
    std::memcpy(words.data(), &header, sizeof(header));
    words.push_back(0); // no menu
    words.push_back(0); // the system class
    for (char16_t c : caption) words.push_back(c);
    words.push_back(0);
    return words;
}

} // namespace

POINT CentreOver(HWND owner, SIZE size)
{
    RECT area{};
    HWND top = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
    if (!top || !IsWindowVisible(top) || !GetWindowRect(top, &area)) {
        MONITORINFO info{};
        info.cbSize = sizeof(info);
        GetMonitorInfo(MonitorFromWindow(nullptr, MONITOR_DEFAULTTOPRIMARY), &info);
        area = info.rcWork;
    }
    return POINT{area.left + (area.right - area.left - size.cx) / 2, area.top + (area.bottom - area.top - size.cy) / 2};
}

INT_PTR RunModal(HWND owner, std::u16string_view caption, SIZE size, DWORD exStyle, DLGPROC proc, LPARAM param,
                 DWORD style)
{
    POINT at = CentreOver(owner, size);
    if (HWND top = owner ? GetAncestor(owner, GA_ROOT) : nullptr) {
        POINT origin{0, 0};
        ClientToScreen(top, &origin); // the template's position is relative to the owner
        at.x -= origin.x;
        at.y -= origin.y;
    }
    const std::vector<WORD> words =
        EmptyTemplate(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | style, exStyle, at, size, caption);
    return DialogBoxIndirectParam(nullptr, reinterpret_cast<const DLGTEMPLATE*>(words.data()), owner, proc, param);
}

HWND CreateChildDialog(HWND parent, RECT area, DLGPROC proc, LPARAM param)
{
    const std::vector<WORD> words =
        EmptyTemplate(WS_CHILD | WS_VISIBLE, WS_EX_CONTROLPARENT, POINT{area.left, area.top},
                      SIZE{area.right - area.left, area.bottom - area.top}, u"");
    return CreateDialogIndirectParam(nullptr, reinterpret_cast<const DLGTEMPLATE*>(words.data()), parent, proc, param);
}

HWND AddControl(HWND dialog, const char16_t* className, const char16_t* text, DWORD style, int x, int y, int width,
                int height, int id)
{
    return CreateWindowEx(0, className, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height, dialog,
                          reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
}

std::u16string ReadText(HWND dialog, int id)
{
    HWND field = GetDlgItem(dialog, id);
    if (!field) return std::u16string();
    const int length = GetWindowTextLength(field);
    std::u16string text(static_cast<size_t>(length) + 1, u'\0');
    GetWindowText(field, text.data(), length + 1);
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return text;
}

bool ReadNumber(HWND dialog, int id, long long* value)
{
    const std::u16string text = ReadText(dialog, id);
    size_t i = 0;
    while (i < text.size() && text[i] == u' ') ++i;
    long long n = 0;
    size_t digits = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9' && digits < 12; ++i, ++digits)
        n = n * 10 + (text[i] - u'0');
    while (i < text.size() && text[i] == u' ') ++i;
    if (digits == 0 || i != text.size()) return false;
    *value = n;
    return true;
}

std::u16string NumberText(long long value)
{
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

void SetNumber(HWND dialog, int id, long long value) { SetWindowText(GetDlgItem(dialog, id), NumberText(value).c_str()); }

bool IsChecked(HWND dialog, int id) { return SendMessage(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED; }

void PaintDialog(HWND hwnd, const std::function<void(gdiplus::Graphics&, const RECT&)>& draw)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (dc) {
        if (std::unique_ptr<gdiplus::Graphics> g = gdiplus::Graphics::FromHDC(dc)) {
            RECT client{};
            GetClientRect(hwnd, &client);
            draw(*g, client);
        }
    }
    EndPaint(hwnd, &ps);
}

void RequestScript(HWND dialog)
{
    std::lock_guard lock(g_commonScriptLock);
    if (g_commonScript) PostMessage(dialog, kAskCommonScript, 0, 0);
}

bool HandleScriptRequest(HWND dialog, UINT message, HWND owner, CommonDialogKind kind)
{
    if (message != kAskCommonScript) return false;
    CommonDialogScript script;
    {
        std::lock_guard lock(g_commonScriptLock);
        script = g_commonScript;
    }
    if (!script) return true;
    const int answer = script(CommonDialogRequest{dialog, owner, kind});
    if (answer != 0 && IsWindow(dialog))
        SendMessage(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(answer), BN_CLICKED),
                    reinterpret_cast<LPARAM>(GetDlgItem(dialog, answer)));
    return true;
}

} // namespace dialogs

void SetCommonDialogScript(CommonDialogScript script)
{
    std::lock_guard lock(dialogs::g_commonScriptLock);
    dialogs::g_commonScript = std::move(script);
}

} // namespace kpl
