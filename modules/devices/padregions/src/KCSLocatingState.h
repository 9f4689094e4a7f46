// KCSLocatingState: what the locating window knows and decides, apart from drawing: the shown
// page (one per panel, then a last page), the corner taps, the placement by the fourth tap, and
// the two ten-second countdowns (removing a placed panel, closing on the last page). Taps come
// from the manager's threads, pages, ticks and paints from the GUI thread: every operation holds
// the state's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "KCSPanelPlacement.h"
#include "kcs/KCSControlPanel.h"
#include "kcs/KCSDevice.h"
#include "kdk/KDKPtr.h"

class KCSLocatingState {
public:
    enum State : uint16_t {
        kTopLeft = 0,
        kTopRight = 1,
        kBottomRight = 2,
        kCheck = 3,
        kRemoving = 4,
        kExit = 5,
    };
    static constexpr uint32_t kCountdownSeconds = 10;

    // `now` gives milliseconds (the system's tick count).
    KCSLocatingState(std::vector<KDKPtr<KCSControlPanel>> panels, std::function<uint32_t()> now);

    // What a tap or tick did.
    enum class Outcome { None, Placed, Restarted, Finished };

    // One pen-up point of a device. Placed: the shown panel now lies on the device, and the
    // locating is over.
    Outcome HandleTap(KCSDevice* device, float x, float y);
    // −1 or +1: the previous or next page; past either end is the last page.
    void SelectPanel(int delta);
    // The 500 ms tick: counts down in states 4 and 5. Finished: the countdown ran out (in state 4
    // after every instance of the shown panel was removed), and the locating is over.
    Outcome Tick();
    // Before a paint: a shown panel with an instance enters the removal countdown (started when
    // none runs).
    void BeforePaint();

    struct View {
        uint16_t state = 0;
        uint32_t page = 0;
        uint32_t panelCount = 0;
        // The string-table name of the instruction and, for the countdowns, the seconds left.
        std::u16string instruction;
        int32_t seconds = -1;
        KDKPtr<KCSControlPanel> panel; // null on the last page
    };
    View GetView();

private:
    void Restart();
    KCSControlPanel* Shown();
    uint32_t SecondsLeft();

    std::mutex m_lock;
    std::vector<KDKPtr<KCSControlPanel>> m_panels;
    std::function<uint32_t()> m_now;
    uint16_t m_state = kTopLeft;
    uint32_t m_page = 0;
    KCSCornerTaps m_taps;
    uint32_t m_countdownStart = 0;
    bool m_counting = false;
    std::u16string m_instruction = u"STR_TOP_LEFT_LOCATING_INSTRUCTIONS";
    int32_t m_seconds = -1;
};

// The smallest region of `panel` other than "CHECK" (by area, the first on equal areas) gives
// the margin: the smaller of its width and height; 0 without such a region.
float KCSCheckMargin(KCSControlPanel* panel);
