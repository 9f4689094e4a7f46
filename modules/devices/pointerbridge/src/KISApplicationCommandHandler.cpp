#include "KISApplicationCommandHandler.h"

KISApplicationCommandHandler::KISApplicationCommandHandler(const std::u16string& command, KOSApplication* application)
    : m_command(command), m_application(application)
{
}

int32_t KISApplicationCommandHandler::RunCommand(const char16_t*, int32_t phase, KCSPen*, uint8_t*)
{
    if (phase != KIS_PHASE_UP && phase != KIS_PHASE_BUTTON) return 0;
    const size_t colon = m_command.find(u':');
    const std::u16string launch = colon == std::u16string::npos ? m_command : m_command.substr(0, colon);
    const std::u16string running = colon == std::u16string::npos ? m_command : m_command.substr(colon + 1);
    KDKPtr<KOSList> instances;
    if (!m_application.IsValid() || !m_application->GetInstances(&instances) || !instances.IsValid()) return 1;
    if (instances->IsEmpty()) {
        if (launch != u"_") {
            const std::u16string commandLine = u"\"<" + launch + u">\"";
            KDKPtr<KOSApplicationInstance> started;
            m_application->Launch(commandLine.c_str(), &started);
        }
        return 1;
    }
    if (running == u"_") return 1;
    KDKPtr<KOSEnumeration> walk;
    KOSInterface* item = nullptr;
    if (instances->GetEnumeration(&walk))
        while (walk->HasMoreElements() && walk->GetNextElement(&item))
            if (item != nullptr) static_cast<KOSApplicationInstance*>(item)->Activate(running.c_str());
    return 1;
}
