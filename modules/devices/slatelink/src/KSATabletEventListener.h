// KSATabletEventListener: runs the command of each express-key event through the system
// program's command manager, on an event host of its own. The sixteen commands are COMMAND
// elements built once:
//   0-3   KOM_CHANGE_TOOL   TOOL = SELECTION, PEN, HIGHLIGHTER, ERASER
//   4-8   KOM_SEND_COMMAND  ID = CUT, COPY, PASTE, PAGE_NEW, SCREEN_CAPTURE
//   9-15  KOS_APPLICATION   SYSNAME = markup <CLOSE>, text tools <TOGGLE>, spotlight <CLOSE>,
//                           reveal <CLOSE>, notebook (no command line), tools <CLOSE>,
//                           recorder <TOGGLE>
#pragma once

#include <array>
#include <cstdint>

#include "KOSRefCounted.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSEvent.h"
#include "kos/KOSXML.h"

KOS_DEFINE_ID(IID_KSATabletEventListener, "{1632BC41-3B90-49CD-AEA4-29420ECFD700}");

// The programs the express keys start and close.
inline constexpr char16_t KSA_MARKUP_APP_ID[] = u"KavraMarkup";
inline constexpr char16_t KSA_SCRIBEPAD_APP_ID[] = u"KavraScribepad";
inline constexpr char16_t KSA_SPOTLIGHT_APP_ID[] = u"KavraSpotlight";
inline constexpr char16_t KSA_REVEAL_APP_ID[] = u"KavraReveal";
inline constexpr char16_t KSA_NOTEBOOK_APP_ID[] = u"KavraNotebook";
inline constexpr char16_t KSA_TOOLS_APP_ID[] = u"KavraTools";
inline constexpr char16_t KSA_RECORDER_APP_ID[] = u"KavraRecorder";

class KSATabletEventListener final : public KOSRefCounted<KOSInterface, KOSAtomicCount>,
                                     public KOSEventListenerCallback {
public:
    // Listens to `source` (the manager's) for events of the process's tablet type `eventType`.
    // Null when the host or listener cannot be made.
    static KSATabletEventListener* Create(KOSEventSource* source, uint32_t eventType);

    bool QueryInterface(const GUID* id, void** out) override;
    void OnEvent(KOSEvent* event) override;

    // Borrowed: the element of a command index, null outside 0..15.
    KOSXMLElement* CommandOf(uint32_t index) const;

private:
    KSATabletEventListener(KOSEventSource* source, uint32_t eventType);
    ~KSATabletEventListener() override;

    KDKPtr<KOSEventSource> m_source;
    uint32_t m_eventType;
    std::array<KDKPtr<KOSXMLElement>, 16> m_commands;
    KDKPtr<KOSEventHost> m_host;
    KDKPtr<KOSEventListener> m_listener;
};
