#include "KOMPageDialogs.h"

#include <mutex>

#include "KOMHandOut.h"

namespace {

std::mutex g_pageDialogScriptLock;
KSAPageSettingsDlg::Script g_pageSettingsScript;
KSAPageBackgroundDlg::Script g_backgroundScript;

template <class Dialog>
uint32_t RunScript(const typename Dialog::Script& stored, Dialog& dialog)
{
    typename Dialog::Script script;
    {
        std::lock_guard hold(g_pageDialogScriptLock);
        script = stored;
    }
    return script ? script(dialog) : 2;
}

} // namespace

void KSAPageSettingsDlg::SetScript(Script script)
{
    std::lock_guard hold(g_pageDialogScriptLock);
    g_pageSettingsScript = std::move(script);
}

KSAPageSettingsDlg::KSAPageSettingsDlg(const char16_t* name, KOMDocumentObject* document, KOMObject* selection,
                                       bool useCurrentPage, KCSDevice* device, float width, float height)
    : name(name != nullptr ? name : u""), document(document), selection(selection), useCurrentPage(useCurrentPage),
      device(device), width(width), height(height)
{
}

uint32_t KSAPageSettingsDlg::DoModal(KWSWindow*) { return RunScript(g_pageSettingsScript, *this); }
bool KSAPageSettingsDlg::GetPages(KOSCollection** out) { return KOMHandOut(pages, out); }

void KSAPageBackgroundDlg::SetScript(Script script)
{
    std::lock_guard hold(g_pageDialogScriptLock);
    g_backgroundScript = std::move(script);
}

uint32_t KSAPageBackgroundDlg::DoModal(KWSWindow*) { return RunScript(g_backgroundScript, *this); }
bool KSAPageBackgroundDlg::GetWorkingPage(KOMPageObject** out) { return KOMHandOut(workingPage, out); }
bool KSAPageBackgroundDlg::GetPages(KOSCollection** out) { return KOMHandOut(pages, out); }
