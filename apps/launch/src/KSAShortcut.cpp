#include "KSAShortcut.h"

#include <algorithm>

#include "kdk/KDKCore.h"
#include "kdk/KDKString.h"

KSALaunchCommands KSASplitLaunchValue(std::u16string_view value)
{
    const size_t colon = value.find(u':');
    if (colon == std::u16string_view::npos) return {std::u16string(value), std::u16string(value)};
    if (colon == 0) return {};
    return {std::u16string(value.substr(0, colon)), std::u16string(value.substr(colon + 1))};
}

KSALabelLines KSASplitLabel(std::u16string_view label)
{
    const size_t words = static_cast<size_t>(std::count(label.begin(), label.end(), u' ')) + 1;
    if (words < 2) return {std::u16string(label), {}, false};
    // The space that ends word words / 2.
    size_t at = 0;
    for (size_t seen = 0; seen < words / 2; ++at)
        if (label[at] == u' ') ++seen;
    --at;
    return {std::u16string(label.substr(0, at)), std::u16string(label.substr(at + 1)), true};
}

uint32_t KSAShortcut::Release()
{
    const uint32_t left = --m_count;
    if (left == 0) delete this;
    return left;
}

bool KSAShortcut::QueryInterface(const GUID* id, void** out)
{
    if (id != nullptr && *id == IID_KOSInterface) {
        AddRef();
        *out = static_cast<KOSInterface*>(this);
        return true;
    }
    *out = nullptr;
    return false;
}

void KSAShortcut::SetLayout(float width, float, float x, float y)
{
    m_iconRect = {x, y, x + width, y + kIconSize};
    if (width > kIconSize) {
        m_iconRect.left = x + (width - kIconSize) / 2;
        m_iconRect.right = m_iconRect.left + kIconSize;
    }
    m_labelRect = {x, y + kIconSize, x + width, y + kHeight};
}

void KSAShortcut::SetLabel(const char16_t* name)
{
    KDKPtr<KOSString> text;
    if (name == nullptr || !KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateString(name, &text) ||
        !text.IsValid()) {
        m_label = name != nullptr ? name : u"";
        return;
    }
    KDKRemoveProductName(KDKRoot.Get(), text.Get());
    m_label = text->GetBuffer();
}

KOSRECT KSAShortcut::HitRect() const
{
    return {std::min(m_iconRect.left, m_labelRect.left), std::min(m_iconRect.top, m_labelRect.top),
            std::max(m_iconRect.right, m_labelRect.right), std::max(m_iconRect.bottom, m_labelRect.bottom)};
}
