// KISApplicationCommandHandler: runs an application command declared in an application's
// manifest: it launches the application, or hands the command to its running instances.
#pragma once

#include <string>

#include "KISRefCounted.h"
#include "kdk/KDKInteractiveDeclarations.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSApplication.h"

class KISApplicationCommandHandler final : public KISRefCounted<KISCommandCallback> {
public:
    // `command` is the manifest's command token ("launch part:running part"); the application is
    // kept with a reference.
    KISApplicationCommandHandler(const std::u16string& command, KOSApplication* application);

    // Acts on a pen up or a button (phases 1 and 3) only; never asks for mouse input.
    int32_t RunCommand(const char16_t* command, int32_t phase, KCSPen* pen, uint8_t* button) override;

    // The command text it was added to the manager with.
    std::u16string text;

private:
    ~KISApplicationCommandHandler() override = default;

    std::u16string m_command;
    KDKPtr<KOSApplication> m_application;
};
