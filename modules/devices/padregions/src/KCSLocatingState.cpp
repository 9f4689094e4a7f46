#include "KCSLocatingState.h"

#include <cstdio>
#include <utility>

#include "kdk/KDKPtr.h"

namespace {

constexpr const char16_t* kCheckRegion = u"CHECK";

KOSRECT BoundsOf(KOSShape* shape)
{
    KOSRECT r{};
    if (shape != nullptr) shape->GetBounds(&r);
    return r;
}

} // namespace

float KCSCheckMargin(KCSControlPanel* panel)
{
    float margin = 0;
    double smallest = -1;
    const uint32_t count = panel->GetRegionCount();
    for (uint32_t i = 0; i < count; ++i) {
        KDKPtr<KOSString> name;
        KDKPtr<KOSShape> shape;
        if (!panel->GetRegionName(i, &name) || !name.IsValid() || std::u16string(name->GetBuffer()) == kCheckRegion)
            continue;
        // The first region of the name stands for it, as GetRegionShape answers.
        if (!panel->GetRegionShape(name->GetBuffer(), &shape) || !shape.IsValid()) continue;
        const KOSRECT r = BoundsOf(shape.Get());
        const double w = static_cast<double>(r.right) - r.left;
        const double h = static_cast<double>(r.bottom) - r.top;
        if (smallest < 0 || w * h < smallest) {
            smallest = w * h;
            margin = static_cast<float>(w < h ? w : h);
        }
    }
    return margin;
}

KCSLocatingState::KCSLocatingState(std::vector<KDKPtr<KCSControlPanel>> panels, std::function<uint32_t()> now)
    : m_panels(std::move(panels)), m_now(std::move(now))
{
}

KCSControlPanel* KCSLocatingState::Shown() { return m_page < m_panels.size() ? m_panels[m_page].Get() : nullptr; }

void KCSLocatingState::Restart()
{
    m_taps = {};
    m_state = kTopLeft;
    m_instruction = u"STR_TOP_LEFT_LOCATING_INSTRUCTIONS";
    m_seconds = -1;
}

KCSLocatingState::Outcome KCSLocatingState::HandleTap(KCSDevice* device, float x, float y)
{
    std::lock_guard lock(m_lock);
    switch (m_state) {
    case kTopLeft:
    case kRemoving:
        m_taps.topLeft = {x, y};
        m_instruction = u"STR_TOP_RIGHT_LOCATING_INSTRUCTIONS";
        m_seconds = -1;
        m_state = kTopRight;
        return Outcome::None;
    case kTopRight:
        m_taps.topRight = {x, y};
        m_instruction = u"STR_BOTTOM_RIGHT_LOCATING_INSTRUCTIONS";
        m_state = kBottomRight;
        return Outcome::None;
    case kBottomRight:
        m_taps.bottomRight = {x, y};
        m_instruction = u"STR_BOTTOM_LEFT_LOCATING_INSTRUCTIONS";
        m_state = kCheck;
        return Outcome::None;
    case kCheck:
        break;
    default:
        return Outcome::None;
    }
    KCSControlPanel* panel = Shown();
    KDKPtr<KOSShape> form;
    KDKPtr<KOSShape> check;
    // A panel without a CHECK region cannot judge the fourth tap: the procedure starts again.
    if (panel == nullptr || device == nullptr || !panel->GetFormShape(&form) || !form.IsValid() ||
        !panel->GetRegionShape(kCheckRegion, &check) || !check.IsValid()) {
        Restart();
        return Outcome::Restarted;
    }
    const float margin = KCSCheckMargin(panel);
    std::fprintf(stderr, "Angles = %f, %f \n", KCSAngleDegrees(m_taps.topLeft, m_taps.topRight),
                 KCSAngleDegrees(m_taps.topRight, m_taps.bottomRight));
    const std::optional<KOSRECT> placement =
        KCSJudgeCheckTap(m_taps, {x, y}, BoundsOf(form.Get()), BoundsOf(check.Get()), margin);
    if (!placement ||
        panel->PlaceOnDevice(device, placement->left, placement->top, placement->right, placement->bottom) ==
            KCS_NO_INSTANCE) {
        Restart();
        return Outcome::Restarted;
    }
    m_state = kRemoving;
    m_counting = false;
    return Outcome::Placed;
}

void KCSLocatingState::SelectPanel(int delta)
{
    std::lock_guard lock(m_lock);
    const int64_t page = static_cast<int64_t>(m_page) + delta;
    const int64_t count = static_cast<int64_t>(m_panels.size());
    m_counting = false;
    m_taps = {};
    if (page < 0 || page == count) {
        m_page = static_cast<uint32_t>(count);
        m_state = kExit;
        m_instruction = u"STR_EXIT_INSTRUCTIONS";
        m_seconds = kCountdownSeconds;
        m_countdownStart = m_now();
        m_counting = true;
    } else {
        m_page = page > count ? 0 : static_cast<uint32_t>(page);
        Restart();
    }
}

uint32_t KCSLocatingState::SecondsLeft()
{
    if (!m_counting) return kCountdownSeconds;
    const uint32_t elapsed = (m_now() - m_countdownStart) / 1000;
    return elapsed >= kCountdownSeconds ? 0 : kCountdownSeconds - elapsed;
}

KCSLocatingState::Outcome KCSLocatingState::Tick()
{
    std::vector<uint32_t> remove;
    KDKPtr<KCSControlPanel> panel;
    {
        std::lock_guard lock(m_lock);
        if (m_state != kRemoving && m_state != kExit) return Outcome::None;
        if (!m_counting) return Outcome::None;
        const uint32_t left = SecondsLeft();
        m_instruction = m_state == kRemoving ? u"STR_REMOVING_INSTRUCTIONS" : u"STR_EXIT_INSTRUCTIONS";
        m_seconds = static_cast<int32_t>(left);
        if (left >= 1) return Outcome::None;
        m_counting = false;
        if (m_state == kRemoving) panel = Shown();
    }
    if (panel.IsValid()) {
        // Every instance of the shown panel, on every device, goes.
        for (uint32_t id = panel->GetInstanceIdAt(0); id != KCS_NO_INSTANCE; id = panel->GetInstanceIdAt(0))
            if (!panel->RemoveInstance(id)) break;
    }
    return Outcome::Finished;
}

void KCSLocatingState::BeforePaint()
{
    std::lock_guard lock(m_lock);
    KCSControlPanel* panel = Shown();
    if (panel == nullptr || panel->GetTotalInstanceCount() == 0) return;
    // A placed panel is only removed here: moving to another page leaves it alone.
    m_state = kRemoving;
    if (!m_counting) {
        m_instruction = u"STR_REMOVING_INSTRUCTIONS";
        m_seconds = kCountdownSeconds;
        m_countdownStart = m_now();
        m_counting = true;
    }
}

KCSLocatingState::View KCSLocatingState::GetView()
{
    std::lock_guard lock(m_lock);
    View view;
    view.state = m_state;
    view.page = m_page;
    view.panelCount = static_cast<uint32_t>(m_panels.size());
    view.instruction = m_instruction;
    view.seconds = m_seconds;
    view.panel = Shown();
    return view;
}
