// The pixels of the video player's on-picture controls and of the module's sound picture: 32-bit
// ARGB tables drawn by code at first use (the same pixels in every process).
#pragma once

#include <cstdint>
#include <vector>

// The fourteen images, in the order the player holds them.
enum class KMSControlImage {
    Poster,          // 64 x 64, the play symbol over the first frame
    Play,            // 32 x 32
    PlayPressed,     // 32 x 32
    Pause,           // 32 x 32
    PausePressed,    // 32 x 32
    BarLeft,         // 4 x 29
    BarMiddle,       // 1 x 29
    BarRight,        // 4 x 29
    TrackLeft,       // 2 x 5
    TrackPlayed,     // 1 x 5
    TrackRemaining,  // 1 x 5
    TrackRight,      // 2 x 5
    Thumb,           // 12 x 12
    SoundPicture,    // 100 x 100
    Count
};

struct KMSControlPixels {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> pixels; // top row first
};

KMSControlPixels KMSGetControlImage(KMSControlImage which);

// The module's 100 x 100 picture of a sound (clips, converter previews and the player).
std::vector<uint32_t> KMSSoundPicture();
