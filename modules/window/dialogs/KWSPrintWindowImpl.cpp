#include "KWSPrintWindowImpl.h"

#include <algorithm>

#include "KWSDialogSupport.h"
#include "KWSModuleState.h"
#include "KWSModuleValues.h"
#include "KWSWindowEventRaise.h"
#include "kdk/KDKCore.h"
#include "kgs/KGSGraphicsFactory.h"

using namespace kpl;

namespace {

// The dialog's callback for one run; used on the GUI thread only.
class IPrintDialogCallbackImpl final : public IPrintDialogCallback {
public:
    explicit IPrintDialogCallbackImpl(KWSPrintWindowImpl* dialog) : m_dialog(dialog) {}

    HRESULT QueryInterface(const GUID& id, void** out) override
    {
        if (id == IID_IPrintDialogCallback) {
            AddRef();
            *out = static_cast<IPrintDialogCallback*>(this);
            return S_OK;
        }
        *out = nullptr;
        return static_cast<HRESULT>(0x80004002); // E_NOINTERFACE
    }
    uint32_t AddRef() override { return ++m_count; }
    uint32_t Release() override
    {
        const uint32_t count = --m_count;
        if (count == 0) delete this;
        return count;
    }
    HRESULT InitDone() override { return S_FALSE; }
    HRESULT SelectionChange() override { return S_FALSE; }
    HRESULT HandleMessage(HWND dialog, UINT message, WPARAM, LPARAM, LRESULT*) override
    {
        if (message == WM_INITDIALOG) m_dialog->OnDialogInit(dialog);
        return S_FALSE;
    }

private:
    ~IPrintDialogCallbackImpl() = default;
    uint32_t m_count = 1;
    KWSPrintWindowImpl* m_dialog;
};

// Keeps a control disabled whatever enables it: its previous procedure is in its user data.
LRESULT KeepDisabledProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto previous = reinterpret_cast<WNDPROC>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
    if (message == WM_ENABLE && wParam != 0) {
        EnableWindow(hwnd, false);
    } else if (message == WM_STYLECHANGING && static_cast<int>(wParam) == GWL_STYLE) {
        reinterpret_cast<STYLESTRUCT*>(lParam)->styleNew |= WS_DISABLED;
        return 0;
    } else if (message == WM_DESTROY) {
        SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
    }
    return CallWindowProc(previous, hwnd, message, wParam, lParam);
}

KDKPtr<KGSGraphicsManager> GraphicsManager()
{
    KDKPtr<KGSGraphicsManager> manager;
    KGSGraphicsFactory* factory = KWSGraphicsFactory();
    if (factory != nullptr) factory->QueryInterface(&IID_KGSGraphicsManager, reinterpret_cast<void**>(&manager));
    return manager;
}

} // namespace

KWSPrintWindowImpl::KWSPrintWindowImpl(uint32_t firstPage, uint32_t lastPage, uint32_t flags)
    : KWSWindowBase(KWS_CORE_NATIVE_TEXT), m_first(firstPage), m_last(lastPage), m_flags(flags),
      m_range(FirstAllowed(flags))
{
    Register(KWS_TYPE_PRINT_DIALOG, static_cast<KWSWindow*>(this));
}

KWSPrintWindowImpl::~KWSPrintWindowImpl()
{
    if (m_dc != nullptr) DeleteDC(m_dc);
}

uint32_t KWSPrintWindowImpl::FirstAllowed(uint32_t flags)
{
    for (uint32_t range : {KWS_PRINT_SELECTION, KWS_PRINT_CURRENT_PAGE, KWS_PRINT_ALL}) {
        if (flags & range) return range;
    }
    return KWS_PRINT_PAGES;
}

bool KWSPrintWindowImpl::QueryInterface(const GUID* id, void** out)
{
    if (*id == IID_KWSPrintWindow || *id == IID_KWSModalWindow || *id == IID_KWSWindow || *id == IID_KOSEventCaster ||
        *id == IID_KOSInterface) {
        AddRef();
        *out = static_cast<KWSPrintWindow*>(this);
        return true;
    }
    *out = nullptr;
    return false;
}

uint32_t KWSPrintWindowImpl::DoModal(KWSWindow* owner)
{
    return KWSDoModalOnGuiThread<KWSPrintWindow>(this, owner);
}

void KWSPrintWindowImpl::SetPageRange(uint32_t first, uint32_t last)
{
    std::lock_guard lock(m_lock);
    SetMinPage(first);
    SetMaxPage(last);
}

void KWSPrintWindowImpl::SetMinPage(uint32_t page)
{
    std::lock_guard lock(m_lock);
    m_first = page;
}

void KWSPrintWindowImpl::SetMaxPage(uint32_t page)
{
    std::lock_guard lock(m_lock);
    m_last = page;
}

uint32_t KWSPrintWindowImpl::GetMinPage()
{
    std::lock_guard lock(m_lock);
    return m_first;
}

uint32_t KWSPrintWindowImpl::GetMaxPage()
{
    std::lock_guard lock(m_lock);
    return m_last;
}

void KWSPrintWindowImpl::SetFlags(uint32_t flags)
{
    std::lock_guard lock(m_lock);
    m_flags = flags;
    if ((m_range & ~flags) != 0) SetRange(FirstAllowed(flags));
}

uint32_t KWSPrintWindowImpl::GetFlags()
{
    std::lock_guard lock(m_lock);
    return m_flags;
}

void KWSPrintWindowImpl::SetRange(uint32_t range)
{
    std::lock_guard lock(m_lock);
    if ((range & ~m_flags) != 0) return;
    m_range = range;
    if (range != KWS_PRINT_PAGES) m_pages.clear();
}

uint32_t KWSPrintWindowImpl::GetRange()
{
    std::lock_guard lock(m_lock);
    return m_range;
}

void KWSPrintWindowImpl::AddPage(uint32_t page)
{
    std::lock_guard lock(m_lock);
    m_pages.push_back(page);
}

void KWSPrintWindowImpl::RemovePage(uint32_t page)
{
    std::lock_guard lock(m_lock);
    auto it = std::find(m_pages.begin(), m_pages.end(), page);
    if (it != m_pages.end()) m_pages.erase(it);
}

uint32_t KWSPrintWindowImpl::GetPageCount()
{
    std::lock_guard lock(m_lock);
    return static_cast<uint32_t>(m_pages.size());
}

uint32_t KWSPrintWindowImpl::GetPageAt(uint32_t index)
{
    std::lock_guard lock(m_lock);
    return index < m_pages.size() ? m_pages[index] : 0;
}

bool KWSPrintWindowImpl::GetPrinterGraphics(KGSGraphics** out)
{
    *out = nullptr;
    std::lock_guard lock(m_lock);
    if (m_dc == nullptr) return false;
    KGS_GRAPHICS_TARGET target{16, KGS_TARGET_PRINTER_DC | KGS_TARGET_DELETE_DC, nullptr, m_dc};
    m_dc = nullptr; // the context owns it from now on
    KGSGraphicsFactory* factory = KWSGraphicsFactory();
    if (factory == nullptr || !factory->CreateGraphicsEx(&target, out)) {
        if (factory == nullptr) DeleteDC(target.dc);
        *out = nullptr;
        return false;
    }
    return *out != nullptr;
}

std::vector<PRINTPAGERANGE> KWSPrintWindowImpl::RangesOf(const std::vector<uint32_t>& pages)
{
    std::vector<PRINTPAGERANGE> ranges;
    for (uint32_t page : pages) {
        if (!ranges.empty() && ranges.back().nToPage != 0xFFFFFFFFu && ranges.back().nToPage + 1 == page)
            ranges.back().nToPage = page;
        else
            ranges.push_back(PRINTPAGERANGE{page, page});
    }
    return ranges;
}

// Pages travel whole (32 bits) and the range array is as large as the page list needs, never
// smaller than 64 entries.
uint32_t KWSPrintWindowImpl::RunModal(KWSWindow* owner)
{
    {
        std::lock_guard lock(m_lock);
        if (m_dc != nullptr) DeleteDC(m_dc);
        m_dc = nullptr;
    }
    if (!KWSBeginDialogActivity()) return 0;
    uint32_t first, last, flags, range;
    std::vector<uint32_t> pages;
    {
        std::lock_guard lock(m_lock);
        first = m_first;
        last = m_last;
        flags = m_flags;
        range = m_range;
        pages = m_pages;
    }
    const std::vector<PRINTPAGERANGE> listed = RangesOf(pages);
    std::vector<PRINTPAGERANGE> ranges(std::max<size_t>(64, listed.size()), PRINTPAGERANGE{0, 0});
    ranges[0] = PRINTPAGERANGE{first, last};

    KDKPtr<KGSGraphicsManager> manager = GraphicsManager();
    KGS_PRINTER_SETTINGS settings{};
    if (manager.IsValid()) manager->GetPrinterSettings(&settings);
    auto* callback = new IPrintDialogCallbackImpl(this);

    PRINTDLGEXW pd{};
    pd.lStructSize = sizeof(pd);
    pd.hwndOwner = KWSDialogOwnerHandle(owner);
    pd.hDevMode = static_cast<HGLOBAL>(settings.devMode);
    pd.hDevNames = static_cast<HGLOBAL>(settings.devNames);
    pd.Flags = PD_RETURNDC;
    pd.nPageRanges = 1;
    pd.nMaxPageRanges = static_cast<DWORD>(ranges.size());
    pd.lpPageRanges = ranges.data();
    pd.nMinPage = first;
    pd.nMaxPage = last;
    pd.nCopies = 1;
    pd.lpCallback = callback;
    pd.nStartPage = START_PAGE_GENERAL;
    if (!(flags & KWS_PRINT_SELECTION)) pd.Flags |= PD_NOSELECTION;
    if (!(flags & KWS_PRINT_PAGES)) pd.Flags |= PD_NOPAGENUMS;
    if (!(flags & KWS_PRINT_CURRENT_PAGE)) pd.Flags |= PD_NOCURRENTPAGE;
    if (range == KWS_PRINT_SELECTION) {
        pd.Flags |= PD_SELECTION;
    } else if (range == KWS_PRINT_CURRENT_PAGE) {
        pd.Flags |= PD_CURRENTPAGE;
    } else if (range == KWS_PRINT_PAGES) {
        pd.Flags |= PD_PAGENUMS;
        if (!listed.empty()) {
            std::copy(listed.begin(), listed.end(), ranges.begin());
            pd.nPageRanges = static_cast<DWORD>(listed.size());
        }
    }

    const bool confirmed = PrintDlgExW(&pd) == S_OK && pd.dwResultAction == PD_RESULT_PRINT;
    if (confirmed) {
        std::lock_guard lock(m_lock);
        m_pages.clear();
        if (pd.Flags & PD_CURRENTPAGE) SetRange(KWS_PRINT_CURRENT_PAGE);
        else if (pd.Flags & PD_SELECTION) SetRange(KWS_PRINT_SELECTION);
        else if (pd.Flags & PD_PAGENUMS) SetRange(KWS_PRINT_PAGES);
        else SetRange(KWS_PRINT_ALL);
        if (m_range == KWS_PRINT_PAGES) {
            for (DWORD i = 0; i < pd.nPageRanges && i < ranges.size(); ++i) {
                for (uint64_t page = ranges[i].nFromPage; page <= ranges[i].nToPage; ++page)
                    m_pages.push_back(static_cast<uint32_t>(page));
            }
        }
    }
    if (manager.IsValid()) {
        KGS_PRINTER_SETTINGS chosen{pd.hDevMode, pd.hDevNames};
        manager->SetPrinterSettings(&chosen);
    }
    if (pd.hDC != nullptr) {
        std::lock_guard lock(m_lock);
        if (confirmed) m_dc = pd.hDC;
        else DeleteDC(pd.hDC);
    }
    callback->Release();
    KWSEndDialogActivity();
    KWSRedrawOwnerNow(pd.hwndOwner);
    return confirmed ? 1 : 0;
}

void KWSPrintWindowImpl::OnDialogInit(HWND lowerPage)
{
    HWND all = kpl::GetDlgItem(lowerPage, kPrintAllId);
    if (!(GetFlags() & KWS_PRINT_ALL) && all != nullptr) {
        EnableWindow(all, false);
        SetWindowLongPtr(all, GWLP_USERDATA, GetWindowLongPtr(all, GWLP_WNDPROC));
        SetWindowLongPtr(all, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&KeepDisabledProc));
    }
    KWSOwnMenuMark = false;
    if (!Subclass(kpl::GetParent(kpl::GetParent(lowerPage)))) return;
    PlaceWindow(0x22);
    KWSRaiseWindowEvent(KWS_STATE_DIALOG_INITIALISED, static_cast<KWSWindow*>(this), GetCaster());
}

uint32_t KWSPrintWindowImpl::PreTranslate(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == WM_CLOSE || message == WM_COMMAND || message == WM_NOTIFY) return KWS_PRE_DEFAULT;
    return KWSWindowCoreImpl::PreTranslate(hwnd, message, wParam, lParam, result);
}

bool KWSCreatePrintWindow(uint32_t firstPage, uint32_t lastPage, uint32_t flags, KWSPrintWindow** out)
{
    *out = nullptr;
    KWSRunOnGuiThread([&] { *out = new KWSPrintWindowImpl(firstPage, lastPage, flags); });
    return *out != nullptr;
}
