#include "KDKApplicationCallbackImpl.h"

#include <string_view>

#include "KSAMarkupIds.h"
#include "KSAMarkupWindow.h"
#include "kom/KOMEditorTypes.h"
#include "kom/KOMTypes.h"
#include "kos/KOSDebug.h"

namespace {

void LogMissing(const char16_t* text)
{
    if (KDKDebug.IsValid())
        KDKDebug->Log(__FILE__, __LINE__, "KDKApplicationCallbackImpl::OnAppStart", 2, KOS_LOG_DEBUGGER | KOS_LOG_RING,
                      0, nullptr, u"%ls", text);
}

} // namespace

KDKApplicationCallbackImpl::~KDKApplicationCallbackImpl() { ReleaseAll(); }

void KDKApplicationCallbackImpl::ReleaseAll()
{
    if (m_markup != nullptr) {
        KSAMarkupWindow* markup = m_markup;
        m_markup = nullptr;
        markup->Shutdown();
        markup->Release();
    }
    m_settings.Release();
    m_tools.Release();
    m_views.Release();
    m_objects.Release();
}

bool KDKApplicationCallbackImpl::OnAppStart(KOS_COMMAND_LINE* arguments)
{
    m_objects = KSAMarkupService<KOMObjectFactory>(IID_KOMObjectFactory);
    m_views = KSAMarkupService<KOMObjectViewFactory>(IID_KOMObjectViewFactory);
    m_tools = KSAMarkupService<KOMEditorTools>(IID_KOMEditorTools);
    m_settings = KSAMarkupService<KOMSettingsManager>(IID_KOMSettingsManager);
    if (!m_objects.IsValid() || !m_views.IsValid() || !m_tools.IsValid() || !m_settings.IsValid()) {
        LogMissing(u"Unable to get the editor's services");
        ReleaseAll();
        return false;
    }
    const char16_t* path =
        arguments != nullptr && arguments->argumentCount > 0 ? arguments->arguments[0] : nullptr;
    m_markup = new KSAMarkupWindow(m_objects.Get(), m_views.Get(), m_settings.Get(), path);
    return true;
}

bool KDKApplicationCallbackImpl::OnAppStop()
{
    ReleaseAll();
    return true;
}

bool KDKApplicationCallbackImpl::OnAppCommand(KOS_COMMAND_LINE* arguments)
{
    if (arguments == nullptr || m_markup == nullptr) return true;
    for (uint32_t i = 0; i < arguments->bracketCount; ++i) {
        const char16_t* command = arguments->bracketArguments[i];
        if (command == nullptr || std::u16string_view(command) != u"CLOSE") continue;
        // The window's end saves the markup and stops the program.
        if (m_markup->Window() != nullptr) m_markup->Window()->Close();
        return true;
    }
    for (uint32_t i = 0; i < arguments->argumentCount; ++i)
        if (arguments->arguments[i] != nullptr) m_markup->SaveMarkup(arguments->arguments[i]);
    return true;
}
