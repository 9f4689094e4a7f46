// The print dialog over the platform's PrintDlgExW, adopted into the object's core while it runs
// (through the dialog's callback, which sees the lower page's messages). The printer settings
// come from the graphics manager before a run and go back to it after.
#pragma once

#include <mutex>
#include <vector>

#include "KWSWindowBase.h"
#include "kpl/commdlg.h"
#include "kws/KWSPrintWindow.h"

class KWSPrintWindowImpl final : public KWSWindowBase<KWSPrintWindow> {
public:
    // On the GUI thread.
    KWSPrintWindowImpl(uint32_t firstPage, uint32_t lastPage, uint32_t flags);

    bool QueryInterface(const GUID* id, void** out) override;
    uint32_t DoModal(KWSWindow* owner) override;
    void SetPageRange(uint32_t first, uint32_t last) override;
    void SetMinPage(uint32_t page) override;
    void SetMaxPage(uint32_t page) override;
    uint32_t GetMinPage() override;
    uint32_t GetMaxPage() override;
    void SetFlags(uint32_t flags) override;
    uint32_t GetFlags() override;
    void SetRange(uint32_t range) override;
    uint32_t GetRange() override;
    void AddPage(uint32_t page) override;
    void RemovePage(uint32_t page) override;
    uint32_t GetPageCount() override;
    uint32_t GetPageAt(uint32_t index) override;
    bool GetPrinterGraphics(KGSGraphics** out) override;

    uint32_t RunModal(KWSWindow* owner) override;
    uint32_t PreTranslate(kpl::HWND hwnd, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam,
                          kpl::LRESULT* result) override;
    // The lower page of the dialog got WM_INITDIALOG: keep All disabled when it is not offered and
    // adopt the dialog.
    void OnDialogInit(kpl::HWND lowerPage);

    // The page list as ranges of consecutive pages, in list order.
    static std::vector<kpl::PRINTPAGERANGE> RangesOf(const std::vector<uint32_t>& pages);

private:
    ~KWSPrintWindowImpl() override;
    // The first range the flags allow of selection, current page, all; else pages.
    static uint32_t FirstAllowed(uint32_t flags);

    std::recursive_mutex m_lock;
    uint32_t m_first;
    uint32_t m_last;
    uint32_t m_flags;
    uint32_t m_range;
    std::vector<uint32_t> m_pages;
    kpl::HDC m_dc = nullptr;
};

// KWSWindowFactory::CreatePrintWindow: a new print window made on the GUI thread.
bool KWSCreatePrintWindow(uint32_t firstPage, uint32_t lastPage, uint32_t flags, KWSPrintWindow** out);
