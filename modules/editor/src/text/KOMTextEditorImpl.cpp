#include "KOMTextEditorImpl.h"

#include <cmath>
#include <new>

#include "KOMEditorEventCasting.h"
#include "KOMEditorGlobals.h"
#include "KOMHelperSupport.h"
#include "KSATextControlWindow.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKMediaFunctions.h"

namespace {

constexpr float kSizeTolerance = 0.0001f;

} // namespace

KOMTextEditorImpl* KOMTextEditorImpl::Create()
{
    auto* editor = new (std::nothrow) KOMTextEditorImpl();
    if (editor == nullptr) return nullptr;
    if (!KDKEventFactory.IsValid() || !KDKEventFactory->CreateEventCaster(&editor->m_caster) ||
        !editor->m_caster.IsValid()) {
        editor->Release();
        return nullptr;
    }
    editor->m_face = KOMText(KDKGetDefaultFontName().GetBuffer());
    return editor;
}

KOMTextEditorImpl::~KOMTextEditorImpl() { DestroyTextToolBar(); }

KOMTextEditorImpl* KOMTextEditor() { return KOMEditorModule().textEditor.Get(); }

bool KOMTextEditorImpl::AddListener(KOSEventListener* listener) { return m_caster->AddListener(listener); }
bool KOMTextEditorImpl::RemoveListener(KOSEventListener* listener) { return m_caster->RemoveListener(listener); }
bool KOMTextEditorImpl::HasListener(KOSEventListener* listener) { return m_caster->HasListener(listener); }

uint32_t KOMTextEditorImpl::GetSupportedProperties()
{
    std::lock_guard lock(m_lock);
    return m_supported;
}

uint32_t KOMTextEditorImpl::GetValidProperties()
{
    std::lock_guard lock(m_lock);
    return m_valid;
}

bool KOMTextEditorImpl::GetFontFace(KOSString** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    std::lock_guard lock(m_lock);
    if (m_face.empty()) return false;
    return KOMMakeString(m_face, out) && *out != nullptr;
}

float KOMTextEditorImpl::GetFontSize()
{
    std::lock_guard lock(m_lock);
    return m_size;
}

uint32_t KOMTextEditorImpl::GetTextColor()
{
    std::lock_guard lock(m_lock);
    return m_color;
}

uint32_t KOMTextEditorImpl::GetTextStyles()
{
    std::lock_guard lock(m_lock);
    return m_styles;
}

uint32_t KOMTextEditorImpl::GetTextStyleMask()
{
    std::lock_guard lock(m_lock);
    return m_styleMask;
}

uint32_t KOMTextEditorImpl::GetAlignment()
{
    std::lock_guard lock(m_lock);
    return m_alignment;
}

uint32_t KOMTextEditorImpl::GetBullet()
{
    std::lock_guard lock(m_lock);
    return m_bullet;
}

template <class Differs, class Store>
void KOMTextEditorImpl::SetProperty(uint32_t bit, Differs differs, Store store)
{
    std::lock_guard lock(m_lock);
    if ((m_valid & bit) != 0 && !differs()) return;
    store();
    m_valid |= bit;
    Cast(bit);
}

void KOMTextEditorImpl::SetFontFace(const char16_t* face)
{
    const std::u16string value = KOMText(face);
    SetProperty(KOM_PROP_FONT_FACE, [&] { return value != m_face; }, [&] { m_face = value; });
}

void KOMTextEditorImpl::SetFontSize(float size)
{
    SetProperty(KOM_PROP_FONT_SIZE, [&] { return !(std::fabs(size - m_size) < kSizeTolerance); },
                [&] { m_size = size; });
}

void KOMTextEditorImpl::SetTextColor(uint32_t argb)
{
    SetProperty(KOM_PROP_TEXT_COLOR, [&] { return argb != m_color; }, [&] { m_color = argb; });
}

void KOMTextEditorImpl::SetTextStyles(uint32_t styles, uint32_t mask)
{
    SetProperty(KOM_PROP_TEXT_STYLES, [&] { return styles != m_styles || mask != m_styleMask; },
                [&] {
                    m_styles = styles;
                    m_styleMask = mask;
                });
}

void KOMTextEditorImpl::SetAlignment(uint32_t alignment)
{
    SetProperty(KOM_PROP_ALIGNMENT, [&] { return alignment != m_alignment; }, [&] { m_alignment = alignment; });
}

void KOMTextEditorImpl::SetBullet(uint32_t bullet)
{
    SetProperty(KOM_PROP_BULLET, [&] { return bullet != m_bullet; }, [&] { m_bullet = bullet; });
}

void KOMTextEditorImpl::SetTextFormat(uint32_t supported, uint32_t valid, const char16_t* face, float size,
                                      uint32_t colour, uint32_t styles, uint32_t styleMask, uint32_t alignment,
                                      uint32_t bullet)
{
    std::lock_guard lock(m_lock);
    const std::u16string value = KOMText(face);
    if (supported == m_supported && valid == m_valid && size == m_size && colour == m_color && styles == m_styles &&
        styleMask == m_styleMask && alignment == m_alignment && bullet == m_bullet && value == m_face)
        return;
    m_supported = supported;
    m_valid = valid;
    m_face = value;
    m_size = size;
    m_color = colour;
    m_styles = styles;
    m_styleMask = styleMask;
    m_alignment = alignment;
    m_bullet = bullet;
    Cast(KOM_PROP_TEXT_FORMAT);
}

void KOMTextEditorImpl::Cast(uint32_t mask)
{
    CastTextPropertiesEvent(m_caster.Get(), static_cast<KOMEditor*>(this), mask);
}

void KOMTextEditorImpl::ShowTextToolBar(KOMDocumentManager* manager, KWSWindow* window)
{
    if (m_toolBar == nullptr) m_toolBar = KSATextControlWindow::Create(manager, window);
    if (m_toolBar == nullptr) return;
    m_toolBar->SetDocumentManager(manager);
    m_toolBar->ShowAt(window);
}

void KOMTextEditorImpl::HideTextToolBar()
{
    if (m_toolBar != nullptr) m_toolBar->Hide();
}

void KOMTextEditorImpl::DestroyTextToolBar()
{
    KSATextControlWindow* toolBar = m_toolBar;
    m_toolBar = nullptr;
    if (toolBar != nullptr) toolBar->Release();
}
