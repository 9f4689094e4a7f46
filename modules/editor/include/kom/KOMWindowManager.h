// KOMWindowManager: keeps the main windows of the desktop's programs from covering each other.
// Programs register their document windows and side windows; the window managers of every
// process share one table of them through the message object "KOMWindowManager".
#pragma once

#include "kom/KOMEditorTypes.h"
#include "kos/KOSInterface.h"

class KWSWindow;

class KOMWindowManager : public KOSInterface {
public:
    // Registers the window (not counted: it is removed before it is destroyed); true.
    virtual bool AddDocumentWindow(KWSWindow* window) = 0;
    // Whether the window was registered.
    virtual bool RemoveDocumentWindow(KWSWindow* window) = 0;
    virtual bool AddSideWindow(KWSWindow* window) = 0;
    virtual bool RemoveSideWindow(KWSWindow* window) = 0;
};
