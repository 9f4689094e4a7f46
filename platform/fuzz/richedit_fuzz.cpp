// Streams the input into a rich edit control as RTF, edits it (formats, typing, deleting, undo
// and redo, paragraph formats), streams it out and in again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "kpl/display.h"
#include "kpl/richedit.h"

using namespace kpl;

namespace {

struct Buffer {
    std::string bytes;
    size_t offset = 0;
};

DWORD Read(DWORD_PTR cookie, BYTE* out, LONG cb, LONG* pcb)
{
    auto* b = reinterpret_cast<Buffer*>(cookie);
    const size_t n = std::min(static_cast<size_t>(cb), b->bytes.size() - b->offset);
    std::memcpy(out, b->bytes.data() + b->offset, n);
    b->offset += n;
    *pcb = static_cast<LONG>(n);
    return 0;
}

DWORD Write(DWORD_PTR cookie, BYTE* in, LONG cb, LONG* pcb)
{
    reinterpret_cast<Buffer*>(cookie)->bytes.append(reinterpret_cast<const char*>(in), static_cast<size_t>(cb));
    *pcb = cb;
    return 0;
}

// A new control for each input, destroyed after it, so that nothing is left at exit.
HWND Control()
{
    static const bool ready = [] {
        SelectDisplayBackend(DisplayBackend::Headless);
        InitCommonControls();
        return true;
    }();
    (void)ready;
    return CreateWindowEx(0, MSFTEDIT_CLASS, u"", WS_POPUP | WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN, 0, 0, 300, 200,
                          nullptr, nullptr, nullptr, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const HWND e = Control();
    Buffer in{std::string(reinterpret_cast<const char*>(data), size)};
    EDITSTREAM streamIn{reinterpret_cast<DWORD_PTR>(&in), 0, Read};
    SendMessage(e, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&streamIn));

    // Edits steered by the input's first bytes.
    const int length = static_cast<int>(GetWindowTextLength(e));
    const int a = size > 0 ? data[0] % (length + 1) : 0;
    const int b = size > 1 ? data[1] % (length + 1) : length;
    SendMessage(e, EM_SETSEL, static_cast<WPARAM>(a), b);
    CHARFORMAT2W cf{};
    cf.cbSize = sizeof cf;
    cf.dwMask = CFM_BOLD | CFM_SIZE | CFM_SUBSCRIPT | CFM_COLOR;
    cf.dwEffects = CFE_BOLD | CFE_SUPERSCRIPT;
    cf.yHeight = 360;
    SendMessage(e, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
    PARAFORMAT pf{};
    pf.cbSize = sizeof pf;
    pf.dwMask = PFM_ALIGNMENT | PFM_NUMBERING;
    pf.wAlignment = PFA_CENTER;
    pf.wNumbering = PFN_BULLET;
    SendMessage(e, EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&pf));
    SendMessage(e, WM_CHAR, u'x', 0);
    SendMessage(e, WM_CHAR, u'\r', 0);
    SendMessage(e, WM_CHAR, u'\b', 0);
    SendMessage(e, EM_SETSEL, static_cast<WPARAM>(b), a);
    SendMessage(e, WM_CLEAR, 0, 0);
    SendMessage(e, EM_UNDO, 0, 0);
    SendMessage(e, EM_REDO, 0, 0);
    SendMessage(e, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
    SendMessage(e, EM_GETLINECOUNT, 0, 0);
    RedrawWindow(e, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);

    Buffer out;
    EDITSTREAM streamOut{reinterpret_cast<DWORD_PTR>(&out), 0, Write};
    SendMessage(e, EM_STREAMOUT, SF_RTF, reinterpret_cast<LPARAM>(&streamOut));
    Buffer again{out.bytes};
    EDITSTREAM streamAgain{reinterpret_cast<DWORD_PTR>(&again), 0, Read};
    SendMessage(e, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&streamAgain));
    DestroyWindow(e);
    return 0;
}
