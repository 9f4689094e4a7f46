// KOMTextEditorImpl: the process's current text formatting (face, size, colour, styles with their
// uniform mask, alignment, bullet), each with a valid bit, shared by the in-place text editor
// window and the floating text tool bar. It is not registered in the root: the module keeps the
// one instance in its state. It also owns the text tool bar, made the first time an editor window
// is shown.
//
// Change events (the object model's type, group 5 code 0, KOM_PROPERTY_EVENT with the changed
// bits) are cast synchronously while the lock is held; listeners may call back in (the lock is
// re-entrant on the same thread).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "KOMEditorCounted.h"
#include "kdk/KDKPtr.h"
#include "kom/KOMEditor.h"
#include "kom/KOMObjectPen.h"

class KOMDocumentManager;
class KSATextControlWindow;
class KWSWindow;

// Text property bits (supported and valid flags, change masks): the text pen's (font size 0x200,
// text colour 0x400) under the editor's names, and the bullet.
inline constexpr uint32_t KOM_PROP_FONT_FACE = KOM_PROP_FONT_NAME;
inline constexpr uint32_t KOM_PROP_TEXT_STYLES = KOM_PROP_FONT_STYLE;
inline constexpr uint32_t KOM_PROP_ALIGNMENT = KOM_PROP_TEXT_ALIGNMENT;
inline constexpr uint32_t KOM_PROP_BULLET = 0x2000;
// What SetTextFormat reports: every text property but the bullet.
inline constexpr uint32_t KOM_PROP_TEXT_FORMAT = KOM_PROP_ALL_TEXT;

class KOMTextEditorImpl final : public KOMEditorCounted<KOMEditor> {
public:
    // Null when the event factory cannot make its caster.
    static KOMTextEditorImpl* Create();

    bool QueryInterface(const GUID* id, void** out) override
    {
        return Answer(static_cast<KOMEditor*>(this), id, out, IID_KOMEditor, IID_KOSInterface);
    }

    bool AddListener(KOSEventListener* listener) override;
    bool RemoveListener(KOSEventListener* listener) override;
    bool HasListener(KOSEventListener* listener) override;

    uint32_t GetSupportedProperties() override;
    void SetSupportedProperties(uint32_t) override {}
    uint32_t GetValidProperties() override;
    void SetValidProperties(uint32_t) override {}

    // Line and fill properties belong to the editor tools.
    float GetLineWidth() override { return 0.0f; }
    uint32_t GetLineColor() override { return 0; }
    uint32_t GetLineStyle() override { return 0; }
    uint32_t GetLineEnds() override { return 0; }
    void SetLineWidth(float) override {}
    void SetLineColor(uint32_t) override {}
    void SetLineStyle(uint32_t) override {}
    void SetLineEnds(uint32_t) override {}
    uint32_t GetFillColor() override { return 0; }
    void SetFillColor(uint32_t) override {}
    uint8_t GetTransparency() override { return 0; }
    void SetTransparency(uint8_t) override {}

    // False and null while the face is empty.
    bool GetFontFace(KOSString** out) override;
    float GetFontSize() override;
    uint32_t GetTextColor() override;
    uint32_t GetTextStyles() override;
    uint32_t GetTextStyleMask() override;
    // 0 left, 1 right, 2 centre.
    uint32_t GetAlignment() override;
    uint32_t GetBullet() override;
    void SetFontFace(const char16_t* face) override;
    void SetFontSize(float size) override;
    void SetTextColor(uint32_t argb) override;
    void SetTextStyles(uint32_t styles, uint32_t mask) override;
    void SetAlignment(uint32_t alignment) override;
    void SetBullet(uint32_t bullet) override;

    // Replaces all values at once; casts KOM_PROP_TEXT_FORMAT unless nothing differs (sizes
    // compared exactly, a null face equal to an empty one).
    void SetTextFormat(uint32_t supported, uint32_t valid, const char16_t* face, float size, uint32_t colour,
                       uint32_t styles, uint32_t styleMask, uint32_t alignment, uint32_t bullet);

    // The tool bar: made on the first show, then only shown (at `window`) and hidden, and released
    // by DestroyTextToolBar. Window thread only; no lock.
    void ShowTextToolBar(KOMDocumentManager* manager, KWSWindow* window);
    void HideTextToolBar();
    void DestroyTextToolBar();
    // Borrowed; null before the first show.
    KSATextControlWindow* GetTextToolBar() const { return m_toolBar; }

private:
    KOMTextEditorImpl() = default;
    ~KOMTextEditorImpl() override;

    // Unless `bit` is valid and `differs` answers false: `store`, mark the bit valid, cast it.
    template <class Differs, class Store>
    void SetProperty(uint32_t bit, Differs differs, Store store);
    void Cast(uint32_t mask);

    KDKPtr<KOSEventCasterControl> m_caster;
    std::recursive_mutex m_lock;
    uint32_t m_supported = KOM_PROP_TEXT_FORMAT;
    uint32_t m_valid = KOM_PROP_TEXT_FORMAT;
    std::u16string m_face;
    float m_size = 18.0f;
    uint32_t m_color = 0xFF000000;
    uint32_t m_styles = 0;
    uint32_t m_styleMask = 0;
    uint32_t m_alignment = 0;
    uint32_t m_bullet = 0;
    KSATextControlWindow* m_toolBar = nullptr; // one reference, released by DestroyTextToolBar
};

// The module's text editor (borrowed), or null while the module holds none.
KOMTextEditorImpl* KOMTextEditor();
