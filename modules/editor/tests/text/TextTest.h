// The text editing tests: the page view's fixture (a view on the headless display over a document
// of the object model) with the module's text editor, text objects and a recorder of the text
// editor's change events.
#pragma once

#include <vector>

#include "KOMTextEditorImpl.h"
#include "KSATextControlWindow.h"
#include "KSATextObjectEditorWindow.h"
#include "ViewTest.h"
#include "kom/KOMEditorEvents.h"
#include "kom/KOMTextObject.h"

// Reaches the state of the text windows that the tests check.
struct KSATextEditorTestPeer {
    static void OpenGuard(KSATextObjectEditorWindow* e) { e->m_pressGuardTime = 0; }
    static uint32_t GuardTime(KSATextObjectEditorWindow* e) { return e->m_pressGuardTime; }
    static void Press(KSATextObjectEditorWindow* e, float x, float y)
    {
        e->OnMouseDown(e->m_window, KWS_KEY_LEFT_BUTTON, x, y, 0);
    }
};

struct KSATextControlTestPeer {
    static KWSListWindow* Sizes(KSATextControlWindow* t) { return t->m_sizeList.Get(); }
    static KWSListWindow* Faces(KSATextControlWindow* t) { return t->m_faceList.Get(); }
    static KWSButtonWindow* Button(KSATextControlWindow* t, uint32_t i) { return t->m_buttons[i].Get(); }
    static uint16_t Command(KSATextControlWindow* t, uint32_t i) { return t->m_commands[i]; }
    static uint32_t Refreshes(KSATextControlWindow* t) { return t->m_refreshes; }
    static uint32_t ShownColor(KSATextControlWindow* t) { return t->m_shownColor; }
    static void Click(KSATextControlWindow* t, uint32_t i) { t->OnCommand(t->m_window, t->m_commands[i]); }
};

// Button indices of the tool bar, in its field order.
enum TextBarButton : uint32_t { kBold, kItalic, kUnderline, kSuper, kSub, kLeft, kCentre, kRight, kBullet, kColour };

// Records the change masks the text editor casts.
class TextPropertyRecorder final : public KOSEventListenerCallback {
public:
    explicit TextPropertyRecorder(KOMTextEditorImpl* editor) : m_editor(editor)
    {
        KDKEventFactory->CreateEventListener(this, false, &listener);
        editor->AddListener(listener.Get());
    }
    ~TextPropertyRecorder() override { m_editor->RemoveListener(listener.Get()); }
    void OnEvent(KOSEvent* event) override
    {
        const auto* r = static_cast<const KOM_PROPERTY_EVENT*>(event->GetData());
        if (KOSEventGroupOf(r->code) == KOM_OBJECT_MODEL_GROUP_EDITOR_PROPERTIES) masks.push_back(r->mask);
    }
    std::vector<uint32_t> Take()
    {
        std::vector<uint32_t> taken;
        taken.swap(masks);
        return taken;
    }
    KDKPtr<KOSEventListener> listener;
    std::vector<uint32_t> masks;

private:
    KOMTextEditorImpl* m_editor;
};

class TextTest : public ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        KOMEditorModule().textEditor.Attach(KOMTextEditorImpl::Create());
        ASSERT_NE(Editor(), nullptr);
    }
    void TearDown() override
    {
        if (view.IsValid()) view->EndTextEditing(false);
        if (Editor() != nullptr) Editor()->DestroyTextToolBar();
        ViewTestPump();
        ViewTest::TearDown();
    }
    static KOMTextEditorImpl* Editor() { return KOMEditorModule().textEditor.Get(); }

    // A text object whose text area is w x h page units at (x, y) (no border: margin 4).
    KDKPtr<KOMTextObject> NewText(float x, float y, float w, float h, const char16_t* rtf, bool onLayer,
                                  float lineWidth = 1, uint32_t lineColor = 0x00000000)
    {
        if (!view.IsValid()) MakeView();
        const float m = (lineColor >> 24) != 0 ? lineWidth / 2 + 4 : 4;
        KDKPtr<KOMObject> object;
        EXPECT_TRUE(factory->CreateText(x, y, x + w + 2 * m, y + h + 2 * m, lineWidth, lineColor, 0, 0x00FFFFFF, 0xFF,
                                        rtf, &object));
        KDKPtr<KOMTextObject> text;
        object->QueryInterface(&IID_KOMTextObject, reinterpret_cast<void**>(&text));
        if (onLayer) {
            EXPECT_TRUE(Layer()->AddObject(object.Get()));
        }
        return text;
    }
    // `rtf` as the edit window writes it back, so that an untouched editor finds no change.
    static std::u16string NormalRtf(const char16_t* rtf)
    {
        KDKPtr<KWSWindow> window;
        KDKPtr<KWSFormattedEditWindow> edit;
        if (!KDKWindowFactory->CreateFormattedEditWindowDefault(u"NORMAL", 0, 0, 300, 100, 0, 0, nullptr, u"", &window) ||
            !window->QueryInterface(&IID_KWSFormattedEditWindow, reinterpret_cast<void**>(&edit)))
            return rtf;
        edit->SetRtf(rtf);
        KDKPtr<KOSString> out;
        edit->GetRtf(&out);
        window->Close();
        return KOMText(out.Get());
    }
    static std::u16string Text(KOMTextObject* object)
    {
        KDKPtr<KOSString> text;
        object->GetText(&text);
        return KOMText(text.Get());
    }
    static bool OnLayer(KOMLayerObject* layer, KOMObject* object)
    {
        return KSASinglePageWindow::GetObjectIndexInLayer(object, layer) >= 0;
    }
};

inline constexpr const char16_t* kHelloRtf = u"{\\rtf1\\ansi{\\fonttbl{\\f0 DejaVu Sans;}}\\f0\\fs20 Hello}";
