// The page transition dialog and its preview: which sample notebooks load and in what order, how
// steps and transitions compare, what is preselected, applying in one undo step, the template,
// Cancel after a preview, the preview's frame rate and its painting.
#include <fstream>
#include <string>
#include <vector>

#include "DialogsTest.h"
#include "KOMPageQueries.h"
#include "TransitionSamples.h"
#include "dialogs/KSAPageTransitionDlg.h"
#include "dialogs/KSAPageTransitionPreview.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kgs/KGSImage.h"

struct KSAPageTransitionDlgTestPeer {
    static KWSListWindow* List(KSAPageTransitionDlg& d) { return d.m_list.Get(); }
    static bool Playing(KSAPageTransitionDlg& d) { return d.m_timer.IsValid(); }
    static uint32_t& LastFrame(KSAPageTransitionDlg& d) { return d.m_lastFrame; }
    static void Update(KSAPageTransitionDlg& d) { d.UpdatePreview(); }
};

namespace {

using TransitionPeer = KSAPageTransitionDlgTestPeer;

const KOM_TRANSITION kTransitionSpin = TransitionStep(KOM_ANIMATION_ROTATION, 0, 2, TransitionFloat(360));
const KOM_TRANSITION kTransitionSlide = TransitionStep(KOM_ANIMATION_POSITION, 0, 0.5f, TransitionFloat(100), TransitionFloat(50));

class TransitionDialogTest : public DialogsTest {
protected:
    void SetUp() override
    {
        DialogsTest::SetUp();
        document = NewDocument(3);
        document->SetCurrentPageAt(1);
        document->ClearUndo();
        samples = std::make_unique<TransitionSamples>();
    }
    void TearDown() override
    {
        samples.reset();
        document.Release();
        DialogsTest::TearDown();
    }
    std::u16string Title() const { return KOMResourceString(u"STR_PAGE_TRANSITION"); }
    // The three usual samples: slide, none, spin (the step-less one in the middle of its file).
    void WriteUsualSamples()
    {
        samples->Write("page_set.ink", {{u"Slide", {kTransitionSlide}}, {u"", {}}, {u"Spin", {kTransitionSpin}}});
    }
    uint32_t Run(KSAPageTransitionDlg& dialog, std::vector<EditorDialogStep> steps)
    {
        steps.insert(steps.begin(), EditorDialogDriver::Shown(Title()));
        EditorDialogDriver driver(std::move(steps));
        return dialog.DoModal(host.Get());
    }
    // The list's texts in order, and the selected index (-1 none); the OK button's state.
    struct Shown {
        std::vector<std::u16string> names;
        int selected = -1;
        bool okEnabled = false;
        std::vector<std::u16string> scopes;
    };
    static EditorDialogStep Read(Shown& shown)
    {
        return EditorDialogDriver::Do([&shown](KWSModalDialogWindow* d) {
            auto list = EditorDialogDriver::Element<KWSListWindow>(d, u"LIST_TRANSITIONS", IID_KWSListWindow);
            for (uint16_t i = 0; list.IsValid() && i < list->GetItemCount(); ++i) {
                KDKPtr<KOSString> text;
                list->GetItemText(list->GetItemID(i), &text);
                shown.names.push_back(text.IsValid() ? text->GetBuffer() : u"<null>");
                if (list->GetItemID(i) == list->GetSelectedItem()) shown.selected = i;
            }
            KDKPtr<KWSWindow> ok;
            shown.okEnabled = d->GetElement(u"BUTTON_OK", true, &ok) && ok->IsEnabled();
            auto scope = EditorDialogDriver::Element<KWSListWindow>(d, u"DROP_DOWN_APPLY_TO", IID_KWSListWindow);
            for (uint16_t i = 0; scope.IsValid() && i < scope->GetItemCount(); ++i) {
                KDKPtr<KOSString> text;
                scope->GetItemText(scope->GetItemID(i), &text);
                std::u16string name = text.IsValid() ? text->GetBuffer() : u"";
                if (scope->GetItemID(i) == scope->GetSelectedItem()) name += u" *";
                shown.scopes.push_back(name);
            }
        });
    }
    // Selects list item `index` as the user does.
    static EditorDialogStep Pick(KSAPageTransitionDlg& dialog, uint16_t index)
    {
        return EditorDialogDriver::Do([&dialog, index](KWSModalDialogWindow* d) {
            auto list = EditorDialogDriver::Element<KWSListWindow>(d, u"LIST_TRANSITIONS", IID_KWSListWindow);
            ASSERT_TRUE(list.IsValid());
            list->SetSelectedItem(list->GetItemID(index));
            dialog.OnSelectionChanged(list.Get());
        });
    }
    static EditorDialogStep Scope(const char16_t* item)
    {
        return EditorDialogDriver::Do([item](KWSModalDialogWindow* d) {
            auto scope = EditorDialogDriver::Element<KWSListWindow>(d, u"DROP_DOWN_APPLY_TO", IID_KWSListWindow);
            ASSERT_TRUE(scope.IsValid());
            scope->SetSelectedItem(KDKWindowTable->GetCommandID(item));
        });
    }
    KDKPtr<KOMObject> PagesSelection(std::initializer_list<uint32_t> indices)
    {
        KDKPtr<KOMSelectionObject> selection;
        EXPECT_TRUE(factory->CreateSelection(4, 0, 0, 0, 0, document.Get(), &selection));
        for (uint32_t i : indices) selection->SelectObject(PageAt(document.Get(), i).Get());
        return KDKPtr<KOMObject>(selection.Get());
    }
    std::vector<KOM_TRANSITION> Steps(KOMObject* page)
    {
        std::vector<KOM_TRANSITION> steps;
        KDKPtr<KOMAnimation> animation = KOMQuery<KOMAnimation>(page, IID_KOMAnimation);
        for (uint32_t i = 0; animation.IsValid() && i < animation->GetAnimationStepCount(1); ++i) {
            KOM_TRANSITION step{};
            animation->GetAnimationStep(1, i, &step);
            steps.push_back(step);
        }
        return steps;
    }
    size_t StepCount(uint32_t page) { return Steps(PageAt(document.Get(), page).Get()).size(); }

    KDKPtr<KOMDocumentObject> document;
    std::unique_ptr<TransitionSamples> samples;
};

} // namespace

TEST(TransitionSteps, AreTheSameWithinATenThousandthAndByTheValuesTheirKindUses)
{
    auto with = [](KOM_TRANSITION step, auto change) {
        change(step);
        return step;
    };
    const KOM_TRANSITION fade = TransitionStep(KOM_ANIMATION_TRANSPARENCY, 1.0f, 0.5f, 0x12345680);
    const KOM_TRANSITION colour = TransitionStep(KOM_ANIMATION_FILL_COLOR, 0, 1, 0xFF102030, 7);
    const KOM_TRANSITION width = TransitionStep(KOM_ANIMATION_LINE_WIDTH, 0, 1, TransitionFloat(2), 1);
    const struct {
        const char* name;
        KOM_TRANSITION a, b;
        bool same;
    } cases[] = {
        {"starts 0.00009 apart", kTransitionSpin, with(kTransitionSpin, [](auto& s) { s.start += 0.00009f; }), true},
        {"starts 0.0001 apart", kTransitionSpin, with(kTransitionSpin, [](auto& s) { s.start += 0.0001f; }), false},
        {"durations 0.0002 apart", kTransitionSpin, with(kTransitionSpin, [](auto& s) { s.duration += 0.0002f; }), false},
        {"another set", kTransitionSpin, with(kTransitionSpin, [](auto& s) { s.set = 2; }), false},
        {"other flags", kTransitionSpin, with(kTransitionSpin, [](auto& s) { s.flags = 0; }), false},
        {"angle within", kTransitionSpin, with(kTransitionSpin, [](auto& s) { s.value1.f += 0.00005f; }), true},
        {"angle off", kTransitionSpin, with(kTransitionSpin, [](auto& s) { s.value1.f += 0.001f; }), false},
        {"rotation ignores the second word", kTransitionSpin, with(kTransitionSpin, [](auto& s) { s.value2.u = 99; }), true},
        {"position y off", kTransitionSlide, with(kTransitionSlide, [](auto& s) { s.value2.f += 0.01f; }), false},
        {"colour exactly", colour, with(colour, [](auto& s) { s.value1.u += 1; }), false},
        {"colour ignores the second word", colour, with(colour, [](auto& s) { s.value2.u = 8; }), true},
        {"line width within", width, with(width, [](auto& s) { s.value1.f += 0.00001f; }), true},
        {"transparency by its first byte", fade, with(fade, [](auto& s) { s.value1.u = 0xFFFFFF80; }), true},
        {"transparency byte off", fade, with(fade, [](auto& s) { s.value1.u = 0x12345681; }), false},
        {"an unknown kind: common fields", with(kTransitionSpin, [](auto& s) { s.kind = 0x400; }),
         with(kTransitionSpin, [](auto& s) { s.kind = 0x400, s.value1.u = 5; }), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KSAPageTransitionDlg::IsSameTransitionStep(c.a, c.b), c.same) << c.name;
        EXPECT_EQ(KSAPageTransitionDlg::IsSameTransitionStep(c.b, c.a), c.same) << c.name;
    }
}

TEST_F(TransitionDialogTest, OnlyPageNotebooksLoadAndTheStepLessSampleComesFirst)
{
    WriteUsualSamples();
    samples->Write("other.ink", {{u"Not a page file", {kTransitionSpin}}});
    samples->Write("Page_upper.ink", {{u"Case matters", {kTransitionSpin}}});
    samples->Write("page_broken.ink", {});
    samples->Write("page_unnamed.ink", {{u"", {kTransitionSlide, kTransitionSpin}}});
    KSAPageTransitionDlg dialog(document.Get(), nullptr, nullptr, true);
    Shown shown;
    EXPECT_EQ(Run(dialog, {Read(shown), EditorDialogDriver::Command(2)}), 2u);
    ASSERT_EQ(shown.names.size(), 4u) << "three from page_set, one from page_unnamed";
    EXPECT_EQ(shown.names[0], u"") << "the step-less page first";
    const std::vector<std::u16string> rest(shown.names.begin() + 1, shown.names.end());
    EXPECT_TRUE(std::is_permutation(rest.begin(), rest.end(), std::vector<std::u16string>{u"Slide", u"Spin", u""}.begin()));
    EXPECT_EQ(shown.selected, 0) << "the current page has no transition: the step-less entry matches";
    EXPECT_TRUE(shown.okEnabled);
    ASSERT_EQ(shown.scopes.size(), 2u);
    EXPECT_EQ(shown.scopes[0], u"This page *");
    EXPECT_EQ(shown.scopes[1], u"All pages");
}

TEST_F(TransitionDialogTest, WithoutUsableSamplesNothingIsShown)
{
    KSAPageTransitionDlg dialog(document.Get(), nullptr, nullptr, true);
    samples.reset();
    EXPECT_EQ(dialog.DoModal(host.Get()), 2u) << "no folder";
    samples = std::make_unique<TransitionSamples>();
    samples->Write("other.ink", {{u"Spin", {kTransitionSpin}}});
    samples->Write("page_broken.ink", {});
    EXPECT_EQ(dialog.DoModal(host.Get()), 2u) << "no page file that loads";
    WriteUsualSamples();
    WithoutLayouts([&] { EXPECT_EQ(dialog.DoModal(host.Get()), 2u) << "no layout"; });
    EXPECT_FALSE(document->CanUndo());
}

TEST_F(TransitionDialogTest, TheReferencePagesTransitionIsPreselected)
{
    WriteUsualSamples();
    TransitionSamples::Give(PageAt(document.Get(), 0).Get(), {u"", {kTransitionSpin}});
    TransitionSamples::Give(PageAt(document.Get(), 1).Get(), {u"", {kTransitionSpin}});
    TransitionSamples::Give(PageAt(document.Get(), 2).Get(), {u"", {kTransitionSlide}});
    const struct {
        const char* name;
        std::initializer_list<uint32_t> selected;
        bool useCurrent;
        std::u16string preselected;
        std::vector<std::u16string> scopes;
    } cases[] = {
        {"current page", {}, true, u"Spin", {u"This page *", u"All pages"}},
        {"equal selected pages", {0, 1}, false, u"Spin", {u"Selected pages *", u"All pages"}},
        {"one selected page", {2}, false, u"Slide", {u"Selected pages *", u"All pages"}},
        {"different selected pages", {0, 2}, false, u"", {u"Selected pages *", u"All pages"}},
        {"an empty selection", {}, false, u"", {u"Selected pages *", u"All pages"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KDKPtr<KOMObject> selection = PagesSelection(c.selected);
        KSAPageTransitionDlg dialog(document.Get(), selection.Get(), nullptr, c.useCurrent);
        Shown shown;
        EXPECT_EQ(Run(dialog, {Read(shown), EditorDialogDriver::Command(2)}), 2u);
        ASSERT_EQ(shown.names.size(), 3u);
        EXPECT_EQ(shown.selected >= 0 ? shown.names[shown.selected] : u"", c.preselected);
        EXPECT_EQ(shown.okEnabled, !c.preselected.empty());
        EXPECT_EQ(shown.scopes, c.scopes);
    }
}

TEST_F(TransitionDialogTest, ApplyingReplacesTheTargetsTransitionInOneUndoStep)
{
    WriteUsualSamples();
    TransitionSamples::Give(PageAt(document.Get(), 0).Get(), {u"", {kTransitionSlide}});
    document->ClearUndo();
    KDKPtr<KOMPageObject> pageTemplate = NewPage();
    // The whole document with the template: every page and the template get the spin.
    {
        KSAPageTransitionDlg dialog(document.Get(), nullptr, pageTemplate.Get(), true);
        EXPECT_EQ(Run(dialog, {Pick(dialog, 2), Scope(u"ITEM_APPLY_TO_DOCUMENT"),
                               EditorDialogDriver::Check(u"CHECK_BOX_SET_NEW_PAGE_SIZE", true),
                               EditorDialogDriver::Command(1)}),
                  1u);
    }
    for (uint32_t i = 0; i < 3; ++i) {
        const auto steps = Steps(PageAt(document.Get(), i).Get());
        ASSERT_EQ(steps.size(), 1u) << i << ": replaced, never merged";
        EXPECT_TRUE(KSAPageTransitionDlg::IsSameTransitionStep(steps[0], kTransitionSpin)) << i;
    }
    EXPECT_EQ(Steps(pageTemplate.Get()).size(), 1u);
    KDKPtr<KOSObject> stored;
    EXPECT_TRUE(document->GetMetaData(u"PAGE_TEMPLATE_OBJECT", &stored));
    document->Undo();
    EXPECT_EQ(StepCount(0), 1u);
    EXPECT_TRUE(KSAPageTransitionDlg::IsSameTransitionStep(Steps(PageAt(document.Get(), 0).Get())[0], kTransitionSlide))
        << "one undo step brings every page back";
    EXPECT_EQ(StepCount(1), 0u);
    EXPECT_EQ(StepCount(2), 0u);
    EXPECT_FALSE(document->CanUndo());

    // The step-less sample on the selected pages clears them only.
    TransitionSamples::Give(PageAt(document.Get(), 1).Get(), {u"", {kTransitionSpin}});
    TransitionSamples::Give(PageAt(document.Get(), 2).Get(), {u"", {kTransitionSpin}});
    KDKPtr<KOMObject> selection = PagesSelection({1});
    KSAPageTransitionDlg dialog(document.Get(), selection.Get(), nullptr, false);
    EXPECT_EQ(Run(dialog, {Pick(dialog, 0), EditorDialogDriver::Command(1)}), 1u);
    EXPECT_EQ(StepCount(1), 0u);
    EXPECT_EQ(StepCount(2), 1u);
    EXPECT_EQ(StepCount(0), 1u);
}

TEST_F(TransitionDialogTest, CancelAfterAPreviewLeavesTheDocumentAsItWas)
{
    WriteUsualSamples();
    TransitionSamples::Give(PageAt(document.Get(), 1).Get(), {u"", {kTransitionSlide}});
    document->ClearUndo();
    KSAPageTransitionDlg dialog(document.Get(), nullptr, nullptr, true);
    bool played = false;
    const uint64_t start = kpl::GetTickCount64();
    EXPECT_EQ(Run(dialog, {Pick(dialog, 2), EditorDialogDriver::Do([&](KWSModalDialogWindow*) {
                               played = TransitionPeer::Playing(dialog);
                           }),
                           EditorDialogDriver::Until([&] { return kpl::GetTickCount64() - start > 150; }),
                           EditorDialogDriver::Command(2)}),
              2u);
    EXPECT_TRUE(played) << "the spin plays in the preview";
    EXPECT_FALSE(TransitionPeer::Playing(dialog)) << "the end of the dialog stops the preview";
    EXPECT_FALSE(document->CanUndo());
    ASSERT_EQ(StepCount(1), 1u);
    EXPECT_TRUE(KSAPageTransitionDlg::IsSameTransitionStep(Steps(PageAt(document.Get(), 1).Get())[0], kTransitionSlide));
    KOS_POINTF a{}, b{};
    float rotation = 0;
    PageAt(document.Get(), 1)->GetRect(&a, &b, &rotation);
    EXPECT_EQ(rotation, 0.0f);
}

TEST_F(TransitionDialogTest, ThePreviewDrawsAtMostOnceIn50MillisecondsAndNotWithoutATransition)
{
    WriteUsualSamples();
    KSAPageTransitionDlg dialog(document.Get(), nullptr, nullptr, true);
    bool noneStarted = true, spinStarted = false;
    uint32_t kept = 0, advanced = 0, before = 0, started = 0;
    EXPECT_EQ(Run(dialog,
                  {Pick(dialog, 0),
                   EditorDialogDriver::Do([&](KWSModalDialogWindow*) { noneStarted = TransitionPeer::Playing(dialog); }),
                   Pick(dialog, 2), EditorDialogDriver::Do([&](KWSModalDialogWindow*) {
                       spinStarted = TransitionPeer::Playing(dialog);
                       started = TransitionPeer::LastFrame(dialog);
                   }),
                   // The timer's ticks come back through the event manager and draw frames.
                   EditorDialogDriver::Until([&] { return TransitionPeer::LastFrame(dialog) != started; }),
                   EditorDialogDriver::Do([&](KWSModalDialogWindow*) {
                       // A tick right after a frame is dropped; one 60 ms later draws and
                       // takes its time as the last frame.
                       const uint32_t now = KDKSystem->GetTickCount();
                       TransitionPeer::LastFrame(dialog) = now;
                       TransitionPeer::Update(dialog);
                       kept = TransitionPeer::LastFrame(dialog);
                       before = now - 60;
                       TransitionPeer::LastFrame(dialog) = before;
                       TransitionPeer::Update(dialog);
                       advanced = TransitionPeer::LastFrame(dialog);
                       kept -= now;
                   }),
                   EditorDialogDriver::Command(2)}),
              2u);
    EXPECT_FALSE(noneStarted) << "the step-less sample shows at rest without a timer";
    EXPECT_TRUE(spinStarted);
    EXPECT_EQ(kept, 0u) << "the second tick within 50 ms drew nothing";
    EXPECT_NE(advanced, before);
}

TEST_F(DialogsTest, ThePreviewWithoutASampleShowsAQuestionMarkInAFramedPageArea)
{
    KDKPtr<KGSGraphicsFactory> factory = KOMRootService<KGSGraphicsFactory>(IID_KGSGraphicsFactory);
    ASSERT_TRUE(factory.IsValid());
    constexpr uint32_t w = 220, h = 180;
    KDKPtr<KGSBitmapImage> image;
    ASSERT_TRUE(factory->CreateBitmapImage(w, h, nullptr, &image));
    KDKPtr<KGSGraphics> graphics;
    ASSERT_TRUE(factory->CreateImageGraphics(image.Get(), &graphics));
    KSADrawTransitionPreview(graphics.Get(), w, h, nullptr);
    graphics.Release();
    std::vector<uint32_t> pixels(w * h);
    ASSERT_TRUE(image->GetPixels(pixels.data()));
    auto at = [&](uint32_t x, uint32_t y) { return pixels[y * w + x] | 0xFF000000; };
    EXPECT_EQ(at(2, 2), 0xFFF6F8FCu) << "the background";
    // The page area: 200 wide (4:3 fit into 200 x 160 gives 200 x 150), centred vertically.
    // Down the middle column: background, then the frame's top edge just above the page area,
    // whose top is at 15 (200 x 150 fitted into 200 x 160 from 10, 10).
    uint32_t y = 0;
    while (y < h / 2 && at(w / 2, y) == 0xFFF6F8FCu) ++y;
    EXPECT_EQ(at(w / 2, y), 0xFF8197C5u) << "the frame at " << y;
    EXPECT_GE(y, 13u);
    EXPECT_LE(y, 15u);
    // Something dark near the centre: the "?".
    bool dark = false;
    for (uint32_t y = h / 2 - 10; y < h / 2 + 10; ++y)
        for (uint32_t x = w / 2 - 8; x < w / 2 + 8; ++x) dark = dark || (at(x, y) & 0xFF) < 0x80;
    EXPECT_TRUE(dark);
}

TEST_F(TransitionDialogTest, TheStagedSamplesLoadWithTheStepLessOneFirst)
{
    samples->CopyStaged();
    KSAPageTransitionDlg dialog(document.Get(), nullptr, nullptr, true);
    Shown shown;
    EXPECT_EQ(Run(dialog, {Read(shown), EditorDialogDriver::Command(2)}), 2u);
    ASSERT_GE(shown.names.size(), 3u);
    EXPECT_EQ(shown.names[0], u"No transition");
    for (size_t i = 1; i < shown.names.size(); ++i) EXPECT_FALSE(shown.names[i].empty()) << i;
}
