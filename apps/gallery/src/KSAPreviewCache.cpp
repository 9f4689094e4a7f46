#include "KSAPreviewCache.h"

#include <filesystem>
#include <system_error>

#include "kgs/KGSImage.h"
#include "kpl/text.h"

KDKPtr<KGSImage> KSAPreviewCache::Get(const std::u16string& path, const std::function<bool(KGSImage** out)>& load)
{
    std::error_code error;
    const std::filesystem::path file(kpl::ToUtf8(path));
    const uint64_t size = std::filesystem::file_size(file, error);
    if (error) return {};
    const int64_t modified = std::filesystem::last_write_time(file, error).time_since_epoch().count();
    if (error) return {};
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const auto found = m_entries.find(path);
        if (found != m_entries.end()) {
            if (found->second.modified == modified && found->second.size == size) {
                m_uses.splice(m_uses.begin(), m_uses, found->second.use);
                return found->second.image;
            }
            m_uses.erase(found->second.use);
            m_entries.erase(found);
        }
    }
    // Decoded outside the lock: another caller may decode the same file meanwhile, which only
    // costs the time.
    KDKPtr<KGSImage> image;
    if (!load || !load(&image) || !image.IsValid()) return {};
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_entries.count(path) == 0) {
        m_uses.push_front(path);
        m_entries[path] = Entry{modified, size, image, m_uses.begin()};
        while (m_entries.size() > m_capacity) {
            m_entries.erase(m_uses.back());
            m_uses.pop_back();
        }
    }
    return image;
}

void KSAPreviewCache::Clear()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_entries.clear();
    m_uses.clear();
}

size_t KSAPreviewCache::Size() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_entries.size();
}
