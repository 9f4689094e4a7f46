// A keystroke at the end of 100,000 characters (words of 7 letters) in a rich edit control on the headless display:
// typing a character and erasing it again. Lines of 80 characters cost the edited paragraph's
// layout; one paragraph of 100,000 characters is the worst case, where every keystroke lays the
// whole text out again.
#include <benchmark/benchmark.h>

#include <string>

#include "kpl/display.h"
#include "kpl/richedit.h"

using namespace kpl;

namespace {

void BM_KeystrokeAtTheEnd(benchmark::State& state)
{
    SelectDisplayBackend(DisplayBackend::Headless);
    InitCommonControls();
    const auto lineLength = static_cast<size_t>(state.range(0));
    std::u16string text;
    text.reserve(110000);
    while (text.size() < 100000) {
        for (size_t i = 0; i < lineLength && text.size() < 100000; ++i) text.push_back(i % 8 == 7 ? u' ' : static_cast<char16_t>(u'a' + i % 26));
        if (text.size() < 100000) text += u"\r\n";
    }
    HWND edit = CreateWindowEx(0, MSFTEDIT_CLASS, u"", WS_POPUP | WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN, 0, 0, 800,
                               600, nullptr, nullptr, nullptr, nullptr);
    SendMessage(edit, EM_EXLIMITTEXT, 0, 1 << 20);
    SendMessage(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    SendMessage(edit, EM_SETSEL, 0x7FFFFFFF, 0x7FFFFFFF);
    SendMessage(edit, WM_CHAR, u'x', 0); // the first layout of everything happens here
    SendMessage(edit, WM_CHAR, u'\b', 0);
    for (auto _ : state) {
        SendMessage(edit, WM_CHAR, u'x', 0);
        SendMessage(edit, WM_CHAR, u'\b', 0);
    }
    if (GetWindowTextLength(edit) != static_cast<int>(text.size())) state.SkipWithError("the text changed");
    state.SetLabel(lineLength >= 100000 ? "one paragraph" : "lines of 80");
    DestroyWindow(edit);
}
BENCHMARK(BM_KeystrokeAtTheEnd)->Arg(80)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace

