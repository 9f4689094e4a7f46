// Painting a tree-view control of 10,000 items, scrolled halfway down, on the headless display:
// a paint costs the rows shown, not the items held.
#include <benchmark/benchmark.h>

#include <string>

#include "kpl/display.h"
#include "kpl/treeview.h"

using namespace kpl;

namespace {

// 1,000 top-level items with nine children each, all expanded: 10,000 rows.
struct BigTree {
    BigTree()
    {
        SelectDisplayBackend(DisplayBackend::Headless);
        InitCommonControls();
        tree = CreateWindowEx(0, WC_TREEVIEW, u"", WS_POPUP | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT,
                              0, 0, 400, 800, nullptr, nullptr, nullptr, nullptr);
        HTREEITEM middle = nullptr;
        for (int i = 0; i < 1000; ++i) {
            std::u16string label = u"Folder " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26));
            HTREEITEM folder = Insert(TVI_ROOT, label.c_str());
            for (int j = 0; j < 9; ++j) Insert(folder, u"Item of the folder");
            SendMessage(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(folder));
            if (i == 500) middle = folder;
        }
        SendMessage(tree, TVM_SELECTITEM, TVGN_FIRSTVISIBLE, reinterpret_cast<LPARAM>(middle));
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    }
    ~BigTree() { DestroyWindow(tree); }
    HTREEITEM Insert(HTREEITEM parent, const char16_t* text)
    {
        TVINSERTSTRUCTW in{};
        in.hParent = parent;
        in.hInsertAfter = TVI_LAST;
        in.item.mask = TVIF_TEXT;
        in.item.pszText = const_cast<char16_t*>(text);
        return reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&in)));
    }
    HWND tree = nullptr;
};

void BM_PaintTreeScrolledHalfway(benchmark::State& state)
{
    BigTree big;
    if (SendMessage(big.tree, TVM_GETCOUNT, 0, 0) != 10000) {
        state.SkipWithError("the tree was not filled");
        return;
    }
    for (auto _ : state) {
        InvalidateRect(big.tree, nullptr, true);
        UpdateWindow(big.tree);
    }
    state.counters["rows shown"] = static_cast<double>(SendMessage(big.tree, TVM_GETVISIBLECOUNT, 0, 0));
}
BENCHMARK(BM_PaintTreeScrolledHalfway)->Unit(benchmark::kMillisecond);

} // namespace
