// KOMWindowManager: keeps the main windows of the desktop's programs from covering each other.
// Programs register their document windows and side windows; the window managers of every
// process share one table of them through the message object "KOMWindowManager".
#pragma once

#include "kom/KOMEditorTypes.h"
#include "kos/KOSInterface.h"

class KWSWindow;

class KOMWindowManager : public KOSInterface {
public:
    virtual void AddDocumentWindow(KWSWindow* window) = 0;
    virtual void RemoveDocumentWindow(KWSWindow* window) = 0;
    virtual void AddSideWindow(KWSWindow* window) = 0;
    virtual void RemoveSideWindow(KWSWindow* window) = 0;
};
