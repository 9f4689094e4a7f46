#include "KOMPageDialogs.h"

#include <mutex>

namespace {

std::mutex g_pageDialogScriptLock;
KSAGridSettingsDlg::Script g_gridScript;
KSAPageTransitionDlg::Script g_transitionScript;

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

void KSAGridSettingsDlg::SetScript(Script script)
{
    std::lock_guard hold(g_pageDialogScriptLock);
    g_gridScript = std::move(script);
}

uint32_t KSAGridSettingsDlg::DoModal(KWSWindow*) { return RunScript(g_gridScript, *this); }

void KSAPageTransitionDlg::SetScript(Script script)
{
    std::lock_guard hold(g_pageDialogScriptLock);
    g_transitionScript = std::move(script);
}

uint32_t KSAPageTransitionDlg::DoModal(KWSWindow*) { return RunScript(g_transitionScript, *this); }
