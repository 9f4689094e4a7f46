#include "KSASnapPollProgram.h"

#include <string_view>

#include "kdk/KDKCore.h"
#include "kos/KOSSystem.h"

bool KSAHasCloseCommand(const KOS_COMMAND_LINE* arguments)
{
    for (uint32_t i = 0; arguments != nullptr && i < arguments->bracketCount; ++i) {
        const char16_t* word = arguments->bracketArguments[i];
        if (word != nullptr && std::u16string_view(word) == u"CLOSE") return true;
    }
    return false;
}

KSASnapPollProgram::~KSASnapPollProgram() { OnAppStop(); }

bool KSASnapPollProgram::OnAppStart(KOS_COMMAND_LINE*)
{
    m_factory.Release();
    KOSInterface* service = nullptr;
    if (KDKRoot.IsValid() && KDKRoot->GetService(&IID_KVMVoteViewFactory, &service) && service != nullptr) {
        service->QueryInterface(&IID_KVMVoteViewFactory, reinterpret_cast<void**>(&m_factory));
        service->Release();
    }
    m_window.reset();
    if (!m_factory.IsValid()) return false;
    m_window = std::make_unique<KSAAskWindow>(m_factory.Get());
    return true;
}

bool KSASnapPollProgram::OnAppStop()
{
    m_window.reset();
    m_factory.Release();
    return true;
}

bool KSASnapPollProgram::OnAppCommand(KOS_COMMAND_LINE* arguments)
{
    if (m_window != nullptr && KDKSystem.IsValid() && KSAHasCloseCommand(arguments)) KDKSystem->RequestShutdown(0);
    return true;
}
