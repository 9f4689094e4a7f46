// What a document manager needs of the multimedia system beyond the clip itself: the conversion
// of a clip made from a video or sound file, and the player of the module's own sounds. A clip
// may answer the conversion face through its QueryInterface; one that does not is converted
// through its own IsReady and Prepare (the multimedia module readies a playable copy). The module's sounds come from its sound table and play on the
// multimedia module's audio player, unless a sound player was installed in their place (tests).
#pragma once

#include <cstdint>

#include "kos/KOSEvent.h"
#include "kos/KOSInterface.h"

KOS_DEFINE_ID(IID_KOMClipConversion, "{5E0B7C61-3F2A-4D8E-9A47-1C6B2D9F8E30}");

// The conversion of one clip by the outside converter program.
class KOMClipConversion : public KOSInterface {
public:
    virtual bool IsConverted() = 0;
    // Runs the converter and returns when it has ended; meanwhile multimedia events of group 3
    // code 0 (KOM_CLIP_PROGRESS_RECORD) reach `progress`.
    virtual bool Convert(KOSEventListener* progress) = 0;
};

// The player of the module's sounds (its AUDIOTABLE), by name.
class KOMModuleSoundPlayer : public KOSInterface {
public:
    // Plays the sound `name` of the module's sound table; false when there is none.
    virtual bool Play(const char16_t* name, uint32_t flags) = 0;
};

// Installs the module's sound player (a reference is kept; null removes it).
void KOMSetModuleSoundPlayer(KOMModuleSoundPlayer* player);
// Plays `name` on the installed sound player, else from the module's sound table on the audio
// player; a missing sound, table or player is skipped.
void KOMPlayModuleSound(const char16_t* name);

// The record of a conversion progress event: the clip, then its percent.
struct KOM_CLIP_PROGRESS_RECORD : KOS_EVENT_DATA {
    KOSInterface* clip;
    KOSEventAccessorProc clipAccessor;
    uint32_t percent;
};
