// KCECommandManager: the system program's registry of named commands, run by name or from a
// command file (a COMMANDS element whose COMMAND children name a command in NAME); the
// callback receives the whole COMMAND element.
#pragma once

#include "kos/KOSCollections.h"
#include "kos/KOSXML.h"

KOS_DEFINE_ID(IID_KCECommandManager, "{235996AE-2679-4285-952C-D6BC93647059}");

// Not counted: a registrant unregisters before it goes away.
class KCECommandCallback {
public:
    virtual ~KCECommandCallback() = default;
    virtual void OnCommand(const char16_t* name, KOSXMLElement* command) = 0;
};

class KCECommandManager : public KOSInterface {
public:
    // False when the name is taken (the old callback stays).
    virtual bool RegisterCommand(const char16_t* name, KCECommandCallback* callback) = 0;
    virtual bool UnregisterCommand(const char16_t* name) = 0;
    virtual bool GetCommands(KOSList** out) = 0;
    virtual bool ExecuteCommandFile(const char16_t* path) = 0;
    // False when no callback is registered for the name.
    virtual bool ExecuteCommand(const char16_t* name, KOSXMLElement* command) = 0;
};
