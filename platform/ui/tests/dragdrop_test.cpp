// The drag loop of the headless display: drops between windows of this process, the effects the
// targets choose, cancelling, target registration and the media drags carry.
#include <cstring>
#include <deque>
#include <functional>

#include "kpl/dragdrop.h"
#include "kpl/gdi.h"
#include "kpl/metafile.h"
#include "ui_test_util.h"
#include "step_queue.h"

using namespace kpl;
using namespace uitest;

namespace {

constexpr UINT_PTR kStepTimer = 78;
std::deque<std::function<void()>> g_steps;

// Runs one step per timer tick: timers come after input, so each step sees the input before it.
LRESULT StepProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_TIMER && w == kStepTimer) {
        RunNextStep(g_steps);
        return 0;
    }
    return DefWindowProc(h, m, w, l);
}

HGLOBAL TextBlock(const std::u16string& text)
{
    HGLOBAL h = GlobalAlloc(GHND, (text.size() + 1) * 2);
    std::memcpy(GlobalLock(h), text.c_str(), (text.size() + 1) * 2);
    GlobalUnlock(h);
    return h;
}

std::u16string TextOf(HGLOBAL h)
{
    const auto* p = static_cast<const char16_t*>(GlobalLock(h));
    std::u16string text(p, GlobalSize(h) / 2);
    GlobalUnlock(h);
    return text.substr(0, text.find(u'\0'));
}

// Text data, counted by the reads it served.
class TextData final : public DragData {
public:
    explicit TextData(std::u16string text) : m_text(std::move(text)) {}
    std::vector<UINT> Formats() override { return {CF_UNICODETEXT}; }
    HRESULT QueryGetData(UINT format) override { return format == CF_UNICODETEXT ? S_OK : S_FALSE; }
    HRESULT GetData(UINT format, STGMEDIUM* out) override
    {
        if (format != CF_UNICODETEXT) return DV_E_FORMATETC;
        ++reads;
        *out = STGMEDIUM{TYMED_HGLOBAL, TextBlock(m_text)};
        return S_OK;
    }
    int reads = 0;

private:
    std::u16string m_text;
};

// The usual source: escape cancels, releasing the button that started the drag drops.
class Source final : public DropSource {
public:
    explicit Source(DWORD button) : m_button(button) {}
    HRESULT QueryContinueDrag(bool escape, DWORD keys) override
    {
        if (escape) return DRAGDROP_S_CANCEL;
        return (keys & m_button) ? S_OK : DRAGDROP_S_DROP;
    }
    HRESULT GiveFeedback(DWORD effect) override
    {
        feedback.push_back(effect);
        return DRAGDROP_S_USEDEFAULTCURSORS;
    }
    std::vector<DWORD> feedback;

private:
    DWORD m_button;
};

struct Call {
    char what; // E nter, O ver, L eave, D rop
    DWORD keys;
    POINT pt;
    bool operator==(const Call& o) const { return what == o.what && keys == o.keys && pt.x == o.pt.x && pt.y == o.pt.y; }
};
std::ostream& operator<<(std::ostream& os, const Call& c)
{
    return os << c.what << " keys " << c.keys << " (" << c.pt.x << ", " << c.pt.y << ")";
}

class Target final : public DropTarget {
public:
    explicit Target(DWORD answer) : m_answer(answer) {}
    HRESULT DragEnter(const std::shared_ptr<DragData>& data, DWORD keys, POINT pt, DWORD* effect) override
    {
        calls.push_back({'E', keys, pt});
        allowedSeen = *effect;
        entered = data;
        *effect = m_answer;
        return S_OK;
    }
    HRESULT DragOver(DWORD keys, POINT pt, DWORD* effect) override
    {
        calls.push_back({'O', keys, pt});
        *effect = m_answer;
        return S_OK;
    }
    HRESULT DragLeave() override
    {
        calls.push_back({'L', 0, {0, 0}});
        return S_OK;
    }
    HRESULT Drop(const std::shared_ptr<DragData>& data, DWORD keys, POINT pt, DWORD* effect) override
    {
        calls.push_back({'D', keys, pt});
        STGMEDIUM medium{};
        if (data->GetData(CF_UNICODETEXT, &medium) == S_OK) {
            dropped = TextOf(static_cast<HGLOBAL>(medium.handle));
            ReleaseStgMedium(&medium);
        }
        *effect = m_answer;
        return S_OK;
    }
    std::vector<Call> calls;
    DWORD allowedSeen = 0;
    std::shared_ptr<DragData> entered;
    std::u16string dropped;

private:
    DWORD m_answer;
};

class DragDrop : public ::testing::Test {
protected:
    void SetUp() override
    {
        Mouse(0, 1500, 1000);
        source = cls.Create(u"source", WS_POPUP | WS_VISIBLE, nullptr, 0, {100, 100, 300, 300});
        target = cls.Create(u"target", WS_POPUP | WS_VISIBLE, nullptr, 0, {400, 100, 600, 300});
        ASSERT_NE(source, nullptr);
        ASSERT_NE(target, nullptr);
        Drain();
        g_steps.clear();
    }
    void TearDown() override
    {
        RevokeDragDrop(target);
        DestroyWindow(source);
        DestroyWindow(target);
        // Buttons left down by a cancelled drag would start the next test pressed.
        if (GetAsyncKeyState(VK_LBUTTON) & 0x8000) Mouse(MOUSEEVENTF_LEFTUP, 1500, 1000);
        if (GetAsyncKeyState(VK_RBUTTON) & 0x8000) Mouse(MOUSEEVENTF_RIGHTUP, 1500, 1000);
        Drain();
    }

    // Presses `down` over the source, then drags through `steps` (one per timer tick).
    HRESULT Drag(DWORD down, std::vector<std::function<void()>> steps, DWORD allowed, DWORD* effect,
                 Source* src, std::shared_ptr<DragData> data)
    {
        Mouse(0, 150, 150);
        Mouse(down, 150, 150);
        Drain();
        g_steps.assign(steps.begin(), steps.end());
        SetTimer(source, kStepTimer, 10, nullptr);
        const HRESULT hr = DoDragDrop(std::move(data), src, allowed, effect);
        KillTimer(source, kStepTimer);
        EXPECT_TRUE(g_steps.empty()) << "the drag ended before every step ran";
        return hr;
    }

    TestClass cls{StepProc, "dnd"};
    HWND source = nullptr;
    HWND target = nullptr;
};

TEST_F(DragDrop, DropOnARegisteredWindowDeliversTheDataAndTheTargetsEffect)
{
    auto t = std::make_shared<Target>(DROPEFFECT_MOVE);
    ASSERT_EQ(RegisterDragDrop(target, t), S_OK);
    auto data = std::make_shared<TextData>(u"carried");
    Source src(MK_LBUTTON);
    DWORD effect = 99;
    const HRESULT hr = Drag(MOUSEEVENTF_LEFTDOWN,
                            {[] { Mouse(0, 450, 150); }, [] { Mouse(0, 460, 170); },
                             [] { Mouse(MOUSEEVENTF_LEFTUP, 460, 170); }},
                            DROPEFFECT_COPY | DROPEFFECT_MOVE, &effect, &src, data);
    EXPECT_EQ(hr, DRAGDROP_S_DROP);
    EXPECT_EQ(effect, DROPEFFECT_MOVE);
    EXPECT_EQ(t->allowedSeen, DROPEFFECT_COPY | DROPEFFECT_MOVE);
    EXPECT_EQ(t->entered, data);
    EXPECT_EQ(t->dropped, u"carried");
    const std::vector<Call> expected = {{'E', MK_LBUTTON, {450, 150}}, {'O', MK_LBUTTON, {460, 170}},
                                        {'D', 0, {460, 170}}};
    EXPECT_EQ(t->calls, expected);
    // Nothing under the pointer at first, then the target's effect.
    ASSERT_GE(src.feedback.size(), 2u);
    EXPECT_EQ(src.feedback.front(), DROPEFFECT_NONE);
    EXPECT_EQ(src.feedback.back(), DROPEFFECT_MOVE);
}

// A drag begun late, when the moves and the release that end it already wait in the queue (a
// busy program reads the press seconds after the hand let go), drops where the button came up.
TEST_F(DragDrop, ADragBegunAfterItsReleaseWasQueuedDropsWhereTheButtonCameUp)
{
    auto t = std::make_shared<Target>(DROPEFFECT_COPY);
    ASSERT_EQ(RegisterDragDrop(target, t), S_OK);
    Mouse(0, 150, 150);
    Mouse(MOUSEEVENTF_LEFTDOWN, 150, 150);
    Drain();
    Mouse(0, 450, 150);
    Mouse(MOUSEEVENTF_LEFTUP, 460, 170);
    Source src(MK_LBUTTON);
    DWORD effect = 99;
    EXPECT_EQ(DoDragDrop(std::make_shared<TextData>(u"late"), &src, DROPEFFECT_COPY, &effect), DRAGDROP_S_DROP);
    EXPECT_EQ(effect, DROPEFFECT_COPY);
    EXPECT_EQ(t->dropped, u"late");
    ASSERT_FALSE(t->calls.empty());
    EXPECT_EQ(t->calls.back(), (Call{'D', 0, {460, 170}}));
}

TEST_F(DragDrop, TheTargetsChoiceIsLimitedToTheAllowedEffects)
{
    auto t = std::make_shared<Target>(DROPEFFECT_MOVE | DROPEFFECT_LINK);
    ASSERT_EQ(RegisterDragDrop(target, t), S_OK);
    Source src(MK_LBUTTON);
    DWORD effect = 0;
    EXPECT_EQ(Drag(MOUSEEVENTF_LEFTDOWN,
                   {[] { Mouse(0, 450, 150); }, [] { Mouse(MOUSEEVENTF_LEFTUP, 450, 150); }},
                   DROPEFFECT_COPY | DROPEFFECT_LINK, &effect, &src, std::make_shared<TextData>(u"x")),
              DRAGDROP_S_DROP);
    EXPECT_EQ(effect, DROPEFFECT_LINK);
}

TEST_F(DragDrop, AWindowWithoutATargetOrATargetThatRefusesGetsNoDrop)
{
    // Released over the source window itself, which has no target.
    Source src(MK_LBUTTON);
    DWORD effect = 99;
    auto data = std::make_shared<TextData>(u"x");
    EXPECT_EQ(Drag(MOUSEEVENTF_LEFTDOWN,
                   {[] { Mouse(0, 200, 200); }, [] { Mouse(MOUSEEVENTF_LEFTUP, 200, 200); }}, DROPEFFECT_COPY, &effect,
                   &src, data),
              DRAGDROP_S_CANCEL);
    EXPECT_EQ(effect, DROPEFFECT_NONE);

    // A target that answers no effect hears the pointer leave instead of a drop.
    auto t = std::make_shared<Target>(DROPEFFECT_NONE);
    ASSERT_EQ(RegisterDragDrop(target, t), S_OK);
    EXPECT_EQ(Drag(MOUSEEVENTF_LEFTDOWN,
                   {[] { Mouse(0, 450, 150); }, [] { Mouse(MOUSEEVENTF_LEFTUP, 450, 150); }}, DROPEFFECT_COPY, &effect,
                   &src, data),
              DRAGDROP_S_CANCEL);
    EXPECT_EQ(effect, DROPEFFECT_NONE);
    ASSERT_EQ(t->calls.size(), 2u);
    EXPECT_EQ(t->calls[1].what, 'L');
    EXPECT_EQ(data->reads, 0);
}

TEST_F(DragDrop, EscapeCancelsAndTheTargetHearsTheLeave)
{
    auto t = std::make_shared<Target>(DROPEFFECT_COPY);
    ASSERT_EQ(RegisterDragDrop(target, t), S_OK);
    Source src(MK_LBUTTON);
    DWORD effect = 99;
    EXPECT_EQ(Drag(MOUSEEVENTF_LEFTDOWN, {[] { Mouse(0, 450, 150); }, [] { Tap(VK_ESCAPE); }},
                   DROPEFFECT_COPY, &effect, &src, std::make_shared<TextData>(u"x")),
              DRAGDROP_S_CANCEL);
    EXPECT_EQ(effect, DROPEFFECT_NONE);
    ASSERT_EQ(t->calls.size(), 2u);
    EXPECT_EQ(t->calls[0].what, 'E');
    EXPECT_EQ(t->calls[1].what, 'L');
}

TEST_F(DragDrop, ARightButtonDragDropsWhenTheRightButtonIsReleased)
{
    auto t = std::make_shared<Target>(DROPEFFECT_COPY);
    ASSERT_EQ(RegisterDragDrop(target, t), S_OK);
    Source src(MK_RBUTTON);
    DWORD effect = 0;
    EXPECT_EQ(Drag(MOUSEEVENTF_RIGHTDOWN,
                   {[] { Mouse(0, 450, 150); }, [] { Mouse(MOUSEEVENTF_RIGHTUP, 450, 150); }}, DROPEFFECT_COPY,
                   &effect, &src, std::make_shared<TextData>(u"right")),
              DRAGDROP_S_DROP);
    EXPECT_EQ(effect, DROPEFFECT_COPY);
    EXPECT_EQ(t->calls.front(), (Call{'E', MK_RBUTTON, {450, 150}}));
    EXPECT_EQ(t->dropped, u"right");
}

TEST_F(DragDrop, AChildWithoutATargetDropsOnItsParentsAndMovingBetweenTargetsLeavesTheFirst)
{
    const HWND child = cls.Create(u"child", WS_CHILD | WS_VISIBLE, target, 1, {0, 0, 50, 50});
    auto parentTarget = std::make_shared<Target>(DROPEFFECT_COPY);
    auto sourceTarget = std::make_shared<Target>(DROPEFFECT_COPY);
    ASSERT_EQ(RegisterDragDrop(target, parentTarget), S_OK);
    ASSERT_EQ(RegisterDragDrop(source, sourceTarget), S_OK);
    Source src(MK_LBUTTON);
    DWORD effect = 0;
    EXPECT_EQ(Drag(MOUSEEVENTF_LEFTDOWN,
                   {[] { Mouse(0, 410, 110); }, [] { Mouse(MOUSEEVENTF_LEFTUP, 410, 110); }}, DROPEFFECT_COPY,
                   &effect, &src, std::make_shared<TextData>(u"x")),
              DRAGDROP_S_DROP);
    EXPECT_EQ(WindowFromPoint(POINT{410, 110}), child);
    // The drag began over the source's own target, which heard it leave.
    ASSERT_EQ(sourceTarget->calls.size(), 2u);
    EXPECT_EQ(sourceTarget->calls[1].what, 'L');
    ASSERT_EQ(parentTarget->calls.size(), 2u);
    EXPECT_EQ(parentTarget->calls[1].what, 'D');
    RevokeDragDrop(source);
}

TEST(DragDropRegistration, ErrorsOfRegisteringAndRevoking)
{
    TestClass cls;
    const HWND w = cls.Create();
    auto t = std::make_shared<Target>(DROPEFFECT_COPY);
    EXPECT_EQ(RegisterDragDrop(w, nullptr), E_INVALIDARG);
    EXPECT_EQ(RevokeDragDrop(w), DRAGDROP_E_NOTREGISTERED);
    EXPECT_EQ(RegisterDragDrop(w, t), S_OK);
    EXPECT_EQ(RegisterDragDrop(w, t), DRAGDROP_E_ALREADYREGISTERED);
    EXPECT_EQ(RevokeDragDrop(w), S_OK);
    EXPECT_EQ(RevokeDragDrop(w), DRAGDROP_E_NOTREGISTERED);
    // A destroyed window's target is let go.
    EXPECT_EQ(RegisterDragDrop(w, t), S_OK);
    DestroyWindow(w);
    EXPECT_EQ(RegisterDragDrop(w, t), DRAGDROP_E_INVALIDHWND);
    EXPECT_EQ(t.use_count(), 1);
    DWORD effect = 5;
    Source src(MK_LBUTTON);
    EXPECT_EQ(DoDragDrop(nullptr, &src, DROPEFFECT_COPY, &effect), E_INVALIDARG);
    EXPECT_EQ(effect, DROPEFFECT_NONE);
}

TEST(DragDropMedia, DuplicatesAreIndependentCopiesOfEachKind)
{
    HGLOBAL text = TextBlock(u"abc");
    STGMEDIUM copy{TYMED_HGLOBAL, OleDuplicateData(text, CF_UNICODETEXT, GHND)};
    ASSERT_NE(copy.handle, nullptr);
    EXPECT_NE(copy.handle, text);
    GlobalFree(text);
    EXPECT_EQ(TextOf(static_cast<HGLOBAL>(copy.handle)), u"abc");
    ReleaseStgMedium(&copy);
    EXPECT_EQ(copy.handle, nullptr);

    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = 3;
    bi.bmiHeader.biHeight = -2;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &bi, 0, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    static_cast<uint32_t*>(bits)[5] = 0xFF112233;
    auto* bitmapCopy = static_cast<HBITMAP>(OleDuplicateData(bitmap, CF_BITMAP, 0));
    DeleteObject(bitmap);
    BITMAP info{};
    ASSERT_TRUE(GetObjectW(bitmapCopy, sizeof(info), &info));
    EXPECT_EQ(info.bmWidth, 3);
    EXPECT_EQ(std::abs(info.bmHeight), 2);
    EXPECT_EQ(static_cast<const uint32_t*>(info.bmBits)[5], 0xFF112233u);
    STGMEDIUM bitmapMedium{MediumOfFormat(CF_BITMAP), bitmapCopy};
    EXPECT_EQ(bitmapMedium.tymed, TYMED_GDI);
    ReleaseStgMedium(&bitmapMedium);

    EXPECT_EQ(MediumOfFormat(CF_ENHMETAFILE), TYMED_ENHMF);
    EXPECT_EQ(OleDuplicateData(nullptr, CF_UNICODETEXT, GHND), nullptr);
}

} // namespace
