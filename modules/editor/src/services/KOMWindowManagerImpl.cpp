#include "KOMWindowManagerImpl.h"

#include <algorithm>

void KOMWindowManagerImpl::Publish(uint32_t)
{
    std::lock_guard lock(m_lock);
    m_published = true;
}

void KOMWindowManagerImpl::Unpublish()
{
    std::lock_guard lock(m_lock);
    m_published = false;
}

bool KOMWindowManagerImpl::IsPublished()
{
    std::lock_guard lock(m_lock);
    return m_published;
}

void KOMWindowManagerImpl::Add(std::vector<KWSWindow*>& list, KWSWindow* window)
{
    std::lock_guard lock(m_lock);
    if (window != nullptr && std::find(list.begin(), list.end(), window) == list.end()) list.push_back(window);
}

void KOMWindowManagerImpl::Remove(std::vector<KWSWindow*>& list, KWSWindow* window)
{
    std::lock_guard lock(m_lock);
    std::erase(list, window);
}
