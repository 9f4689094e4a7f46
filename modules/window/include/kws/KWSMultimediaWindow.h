// KWSMultimediaWindow: a framed window that hosts one player of the multimedia system. The player
// draws into the window, gets its mouse and keyboard input, follows its client size when asked
// to, and the window repaints whenever the player reports new content.
//
// Creation style flags (KWSWindowFactory::CreateMultimediaWindow): 0x4000 or 0x8000 paint through
// a back buffer; 0x1000000, 0x2000000 and 0x4000000 switch the player's options 4, 1 and 2 on;
// 0x8000000 makes the player follow the client size (also through ModifyStyle); 0x10000000
// plays a given clip at once.
#pragma once

#include <cstdint>

#include "kws/KWSWindow.h"

KOS_DEFINE_ID(IID_KWSMultimediaWindow, "{E72189FF-A906-453D-9F93-DC5336002A3B}");

inline constexpr uint32_t KWS_MULTIMEDIA_OPTION4 = 0x1000000;
inline constexpr uint32_t KWS_MULTIMEDIA_OPTION1 = 0x2000000;
inline constexpr uint32_t KWS_MULTIMEDIA_OPTION2 = 0x4000000;
inline constexpr uint32_t KWS_MULTIMEDIA_FOLLOW_SIZE = 0x8000000;
inline constexpr uint32_t KWS_MULTIMEDIA_PLAY = 0x10000000;

class KMSMultimediaPlayer;

class KWSMultimediaWindow : public KWSWindow {
public:
    // The player with a reference for the caller; false and null before the window is made or
    // when the multimedia system gave no player.
    virtual bool GetPlayer(KMSMultimediaPlayer** out) = 0;
};
