// The help system service: a service of the platform, registered in the root under
// IID_KDKHelpService by whatever provides help on this installation. Modules attach it through
// the help bit of their system flags and show help topics through KDKShowHelp.
//
// The service answers QueryInterface for IID_KDKHelpService with this interface.
#pragma once

#include "kos/KOSInterface.h"

KOS_DEFINE_ID(IID_KDKHelpService, "{479E4A72-0F7F-4FD3-BA3F-ABCA328AF0DB}");

class KDKHelpService : public KOSInterface {
public:
    // Shows the help page `topic`, a path relative to the help folder with '/' between its parts
    // ("CSH/Select Pages Dialog.htm"). How it is shown is the service's own affair; true when it
    // could be shown.
    virtual bool ShowTopic(const char16_t* topic) = 0;
};
