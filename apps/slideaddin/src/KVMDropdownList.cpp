#include "KVMDropdownList.h"

#include <algorithm>

#include "kdk/KDKCore.h"
#include "kos/KOSObjectFactory.h"

template <int N>
uint32_t KVMDropdownList<N>::Release()
{
    const uint32_t count = --m_count;
    if (count == 0) delete this;
    return count;
}

template <int N>
bool KVMDropdownList<N>::QueryInterface(const GUID* id, void** out)
{
    *out = nullptr;
    if (id == nullptr) return false;
    if (*id == IID_KWSListWindow || *id == IID_KWSWindow || *id == IID_KOSInterface) {
        *out = static_cast<KWSListWindow*>(this);
        AddRef();
        return true;
    }
    return false;
}

template <int N>
bool KVMDropdownList<N>::GetItemText(uint16_t id, KOSString** out)
{
    *out = nullptr;
    const auto it = m_texts.find(id);
    return it != m_texts.end() && KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(it->second.c_str(), out);
}

template <int N>
std::u16string KVMDropdownList<N>::TextOf(uint16_t id) const
{
    const auto it = m_texts.find(id);
    return it != m_texts.end() ? it->second : std::u16string();
}

template <int N>
bool KVMDropdownList<N>::RemoveItem(uint16_t id)
{
    const auto it = std::find(m_ids.begin(), m_ids.end(), id);
    if (it == m_ids.end()) return false;
    m_ids.erase(it);
    m_texts.erase(id);
    Refresh();
    return true;
}

template <int N>
bool KVMDropdownList<N>::AddItem(uint16_t id, const char16_t* text, KGSImage* image)
{
    return InsertItem(GetItemCount(), id, text, image);
}

template <int N>
bool KVMDropdownList<N>::InsertItem(uint16_t position, uint16_t id, const char16_t* text, KGSImage*)
{
    if (position < m_ids.size()) m_ids.insert(m_ids.begin() + position, id);
    else m_ids.push_back(id);
    m_texts[id] = text != nullptr ? text : u"";
    Refresh();
    return true;
}

template <int N>
bool KVMDropdownList<N>::RemoveAllItems()
{
    if (m_combo != nullptr) m_combo->Clear();
    m_ids.clear();
    m_texts.clear();
    return true;
}

template <int N>
uint16_t KVMDropdownList<N>::GetItemID(uint16_t position)
{
    if (m_ids.empty()) return KWS_NO_ITEM;
    return position < m_ids.size() ? m_ids[position] : m_ids.back();
}

template <int N>
uint16_t KVMDropdownList<N>::GetItemIndex(uint16_t id)
{
    const auto it = std::find(m_ids.begin(), m_ids.end(), id);
    return static_cast<uint16_t>(it - m_ids.begin());
}

template <int N>
int32_t KVMDropdownList<N>::SelectedPosition()
{
    return m_combo != nullptr ? m_combo->GetListIndex() - 1 : -1;
}

template <int N>
bool KVMDropdownList<N>::IsItemSelected(uint16_t id)
{
    const int32_t selected = SelectedPosition();
    return selected >= 0 && selected == static_cast<int32_t>(GetItemIndex(id)) && GetItemIndex(id) < m_ids.size();
}

template <int N>
bool KVMDropdownList<N>::SetSelectedItem(uint16_t id)
{
    const uint16_t position = GetItemIndex(id);
    return m_combo != nullptr && position < m_ids.size() && m_combo->SetListIndex(position + 1);
}

template <int N>
void KVMDropdownList<N>::Refresh()
{
    if (m_combo == nullptr) return;
    m_combo->Clear();
    for (size_t i = 0; i < m_ids.size(); ++i) m_combo->AddItem(m_texts[m_ids[i]], static_cast<int32_t>(i + 1));
}

template class KVMDropdownList<0>;
