#include "KDKApplicationCallbackImpl.h"

#include <string_view>

#include "KSALaunchpadWindow.h"
#include "kdk/KDKCore.h"
#include "kos/KOSSystem.h"

KDKApplicationCallbackImpl::~KDKApplicationCallbackImpl() { OnAppStop(); }

bool KDKApplicationCallbackImpl::OnAppStart(KOS_COMMAND_LINE*)
{
    KSALaunchpadWindow* previous = m_window;
    m_window = new KSALaunchpadWindow();
    if (previous != nullptr) previous->Release();
    return true;
}

bool KDKApplicationCallbackImpl::OnAppStop()
{
    if (m_window != nullptr) {
        KSALaunchpadWindow* window = m_window;
        m_window = nullptr;
        window->Release();
    }
    return true;
}

bool KDKApplicationCallbackImpl::OnAppCommand(KOS_COMMAND_LINE* arguments)
{
    if (arguments == nullptr) return true;
    for (uint32_t i = 0; i < arguments->bracketCount; ++i) {
        const char16_t* command = arguments->bracketArguments[i];
        if (command != nullptr && std::u16string_view(command) == u"CLOSE" && m_window != nullptr &&
            KDKSystem.IsValid())
            KDKSystem->RequestShutdown(0);
    }
    return true;
}
