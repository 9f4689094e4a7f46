// The text editor: its defaults, which setter calls report a change and with which mask, and the
// tool bar it owns.
#include <functional>

#include "TextTest.h"
#include "kdk/KDKMediaFunctions.h"

namespace {

class TextEditorTest : public TextTest {};

TEST_F(TextEditorTest, StartsWithEverythingButTheBulletKnown)
{
    KOMTextEditorImpl* e = Editor();
    EXPECT_EQ(e->GetSupportedProperties(), 0x1F00u);
    EXPECT_EQ(e->GetValidProperties(), 0x1F00u);
    EXPECT_FLOAT_EQ(e->GetFontSize(), 18.0f);
    EXPECT_EQ(e->GetTextColor(), 0xFF000000u);
    EXPECT_EQ(e->GetBullet(), 0u);
    KDKPtr<KOSString> face;
    ASSERT_TRUE(e->GetFontFace(&face));
    EXPECT_EQ(KOMText(face.Get()), KOMText(KDKGetDefaultFontName().GetBuffer()));

    void* out = nullptr;
    EXPECT_TRUE(e->QueryInterface(&IID_KOMEditor, &out));
    static_cast<KOMEditor*>(out)->Release();
    EXPECT_FALSE(e->QueryInterface(&IID_KOMEditorTools, &out));
    EXPECT_EQ(out, nullptr);
    // The line and fill properties are the tools' business.
    e->SetLineWidth(5);
    EXPECT_EQ(e->GetLineWidth(), 0.0f);
}

TEST_F(TextEditorTest, SettersReportOnlyRealChangesOrUnknownValues)
{
    struct Case {
        const char* what;
        std::function<void(KOMTextEditorImpl*)> set;
        std::vector<uint32_t> masks;
    };
    const std::u16string face = KOMText(KDKGetDefaultFontName().GetBuffer());
    const std::vector<Case> cases = {
        {"size within 0.0001", [](auto* e) { e->SetFontSize(18.00005f); }, {}},
        {"size changed", [](auto* e) { e->SetFontSize(18.5f); }, {0x200}},
        {"same face", [&](auto* e) { e->SetFontFace(face.c_str()); }, {}},
        {"other face", [](auto* e) { e->SetFontFace(u"Serif"); }, {0x100}},
        {"same colour", [](auto* e) { e->SetTextColor(0xFF000000); }, {}},
        {"other colour", [](auto* e) { e->SetTextColor(0xFFFF0000); }, {0x400}},
        {"same styles", [](auto* e) { e->SetTextStyles(0, 0); }, {}},
        {"only the mask differs", [](auto* e) { e->SetTextStyles(0, 0x3); }, {0x800}},
        {"same alignment", [](auto* e) { e->SetAlignment(0); }, {}},
        {"centred", [](auto* e) { e->SetAlignment(2); }, {0x1000}},
        // The bullet starts unknown: the same value still reports, once.
        {"bullet not yet valid", [](auto* e) { e->SetBullet(0); e->SetBullet(0); }, {0x2000}},
    };
    for (const Case& c : cases) {
        KOMEditorModule().textEditor.Attach(KOMTextEditorImpl::Create());
        TextPropertyRecorder recorder(Editor());
        c.set(Editor());
        EXPECT_EQ(recorder.Take(), c.masks) << c.what;
    }
}

TEST_F(TextEditorTest, UnchangedSizeIsNotStored)
{
    Editor()->SetFontSize(18.00005f);
    EXPECT_EQ(Editor()->GetFontSize(), 18.0f);
}

TEST_F(TextEditorTest, SetTextFormatReportsAllTextPropertiesOrNothing)
{
    KOMTextEditorImpl* e = Editor();
    TextPropertyRecorder recorder(e);
    const std::u16string face = KOMText(KDKGetDefaultFontName().GetBuffer());

    // Only the bullet differs: still the whole format.
    e->SetTextFormat(0x1F00, 0x1F00, face.c_str(), 18.0f, 0xFF000000, 0, 0, 0, 1);
    EXPECT_EQ(recorder.Take(), std::vector<uint32_t>{0x1F00});
    EXPECT_EQ(e->GetBullet(), 1u);

    // The same again: nothing.
    e->SetTextFormat(0x1F00, 0x1F00, face.c_str(), 18.0f, 0xFF000000, 0, 0, 0, 1);
    EXPECT_TRUE(recorder.Take().empty());

    // Sizes compare exactly here.
    e->SetTextFormat(0x1F00, 0x1F00, face.c_str(), 18.00005f, 0xFF000000, 0, 0, 0, 1);
    EXPECT_EQ(recorder.Take(), std::vector<uint32_t>{0x1F00});

    // No face: an empty stored face, which a null face equals; the face is then not known.
    e->SetTextFormat(0x3F00, 0x0E00, nullptr, 12.0f, 0xFF0000FF, 1, 1, 2, 0);
    EXPECT_EQ(recorder.Take(), std::vector<uint32_t>{0x1F00});
    KDKPtr<KOSString> none;
    EXPECT_FALSE(e->GetFontFace(&none));
    EXPECT_FALSE(none.IsValid());
    e->SetTextFormat(0x3F00, 0x0E00, nullptr, 12.0f, 0xFF0000FF, 1, 1, 2, 0);
    e->SetTextFormat(0x3F00, 0x0E00, u"", 12.0f, 0xFF0000FF, 1, 1, 2, 0);
    EXPECT_TRUE(recorder.Take().empty());
    EXPECT_EQ(e->GetSupportedProperties(), 0x3F00u);

    // A face that is not valid reports even when the text is the same.
    e->SetFontFace(u"");
    EXPECT_EQ(recorder.Take(), std::vector<uint32_t>{0x100});
    EXPECT_NE(e->GetValidProperties() & 0x100, 0u);
}

// A listener that calls back into the editor while its change is being reported (the editor
// window does this for values that are not valid) must not deadlock.
TEST_F(TextEditorTest, ListenersMayCallBackWhileAChangeIsReported)
{
    struct Reentrant final : KOSEventListenerCallback {
        void OnEvent(KOSEvent* event) override
        {
            const auto* r = static_cast<const KOM_PROPERTY_EVENT*>(event->GetData());
            if (r->mask == 0x200) Editor()->SetTextColor(0xFF00FF00);
            seen.push_back(r->mask);
        }
        std::vector<uint32_t> seen;
    } callback;
    KDKPtr<KOSEventListener> listener;
    ASSERT_TRUE(KDKEventFactory->CreateEventListener(&callback, false, &listener));
    Editor()->AddListener(listener.Get());
    Editor()->SetFontSize(30);
    Editor()->RemoveListener(listener.Get());
    EXPECT_EQ(callback.seen, (std::vector<uint32_t>{0x400, 0x200}));
    EXPECT_EQ(Editor()->GetTextColor(), 0xFF00FF00u);
}

TEST_F(TextEditorTest, OwnsOneToolBarShownAtEachEditor)
{
    KOMTextEditorImpl* e = Editor();
    e->HideTextToolBar(); // nothing to hide yet
    e->DestroyTextToolBar();
    EXPECT_EQ(e->GetTextToolBar(), nullptr);

    KDKPtr<KWSWindow> first, second;
    ASSERT_TRUE(KDKWindowFactory->CreateWindow(u"FIRST", 100, 300, 200, 100, 0x2, 0, nullptr, &first));
    ASSERT_TRUE(KDKWindowFactory->CreateWindow(u"SECOND", 400, 500, 200, 100, 0x2, 0, nullptr, &second));
    e->ShowTextToolBar(&manager, first.Get());
    KSATextControlWindow* bar = e->GetTextToolBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->GetWindow()->IsVisible());
    e->HideTextToolBar();
    EXPECT_FALSE(bar->GetWindow()->IsVisible());
    e->ShowTextToolBar(&manager, second.Get());
    EXPECT_EQ(e->GetTextToolBar(), bar);
    EXPECT_TRUE(bar->GetWindow()->IsVisible());

    // Its bottom lies 4 pixels above the window's client area, its left edge on the window's.
    float x = 0, y = 0, w = 0, h = 0;
    bar->GetWindow()->GetPosition(&x, &y);
    bar->GetWindow()->GetSize(&w, &h);
    const KOSPOINT origin = KDKWindowSystem->ClientToScreen(second.Get(), 0, 0);
    EXPECT_FLOAT_EQ(x, origin.x);
    EXPECT_FLOAT_EQ(y + h + 4, origin.y);
    first->Close();
    second->Close();
}

} // namespace
