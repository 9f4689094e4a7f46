// KCECommandManager: the system program's registry of named commands and the runner of command
// files (.kos). A command file is an XML document:
//   <COMMANDS>                      document element; any other name makes the file fail
//     <COMMAND NAME="..." .../>     run in document order; NAME is the registered command, the
//   </COMMANDS>                     other attributes belong to the command's callback
// Only element children named COMMAND count; text, comments and other elements are skipped.
#pragma once

#include "kos/KOSCollections.h"
#include "kos/KOSXML.h"

KOS_DEFINE_ID(IID_KCECommandManager, "{235996AE-2679-4285-952C-D6BC93647059}");

// The callback of a command. Not reference counted: the manager keeps a plain pointer, so a
// registrant unregisters before it goes away.
class KCECommandCallback {
public:
    virtual ~KCECommandCallback() = default;
    // `command` is the COMMAND element (borrowed; null when the command runs without one).
    virtual bool OnCommand(const char16_t* name, KOSXMLElement* command) = 0;
};

class KCECommandManager : public KOSInterface {
public:
    // False when the name is registered already (the first callback stays). Names compare
    // exactly.
    virtual bool RegisterCommand(const char16_t* name, KCECommandCallback* callback) = 0;
    // Always true.
    virtual bool UnregisterCommand(const char16_t* name) = 0;
    // A new list of the registered names (strings) in ordinal order.
    virtual bool GetCommands(KOSList** out) = 0;
    // Runs a command file: false when it cannot be read, is not well-formed, has another
    // document element, or names a command that is not registered (the other commands still
    // run); a file without commands gives true.
    virtual bool ExecuteCommandFile(const char16_t* path) = 0;
    // Calls the callback registered for `name`; false when there is none. The callback's own
    // result is not used.
    virtual bool ExecuteCommand(const char16_t* name, KOSXMLElement* command) = 0;
};
