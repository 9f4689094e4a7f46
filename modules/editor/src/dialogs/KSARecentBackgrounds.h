// The pictures last used as page backgrounds, newest first, each with the background mode it was
// used with and its item in the background dialog's drop-down (between the current-background
// item and the clear item). The list lives in the current user's registry under
// Applications\Notebook\Recent Background List, one pair of binary values per entry, n counting
// from 0 for the newest:
//
//   value     bytes                    content
//   "File n"  2 x (characters + 1)     the path, UTF-16LE, with its terminating zero
//   "Mode n"  4                        the mode, u32 little-endian
//
// Reading skips a damaged pair: a Mode shorter than 4 bytes, a File of odd size, without its
// terminating zero, empty, or longer than kMaxStoredPath characters. Only n = 0..3 is read.
// Paths compare exactly (letter case counts).
//
// Threads: the dialog's thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kdk/KDKPtr.h"
#include "kws/KWSListWindow.h"

class KSARecentBackgrounds {
public:
    static constexpr size_t kMaxEntries = 4; // RECENT_BACKGROUND_MAX
    static constexpr size_t kMaxStoredPath = 32767;

    // Reads the stored value `name` into `bytes`; false when it is absent.
    using ValueReader = std::function<bool(const std::u16string& name, std::vector<uint8_t>& bytes)>;

    KSARecentBackgrounds() = default;
    KSARecentBackgrounds(const KSARecentBackgrounds&) = delete;
    KSARecentBackgrounds& operator=(const KSARecentBackgrounds&) = delete;
    // Gives every item id back.
    ~KSARecentBackgrounds();

    // The drop-down the items go into (borrowed, may be null: then no items are made) and the id
    // of its current-background item, after which the newest item is inserted.
    void Attach(KWSListWindow* list, uint16_t currentItem);
    // Lets the drop-down go (the items stay listed here with their ids).
    void Detach() { m_list.Release(); }

    // Puts the path first with `mode` and answers the id of its new item (KWS_NO_COMMAND_ID
    // without the window system); the oldest entries past kMaxEntries go.
    uint16_t Add(const std::u16string& path, uint32_t mode);
    // Removes the path's entry and item; its remembered mode stays.
    void Remove(const std::u16string& path);
    void RemoveAll();

    // Replaces nothing: adds the stored entries, oldest first, through `read`.
    void LoadFrom(const ValueReader& read);
    // The registry forms of the two above; a missing key reads as an empty list, a key that can
    // neither be opened nor created is left as it was.
    void Load();
    void Save() const;

    // One stored pair; false for a damaged one.
    static bool DecodePair(const std::vector<uint8_t>& file, const std::vector<uint8_t>& mode, std::u16string& path,
                           uint32_t& modeOut);
    static std::vector<uint8_t> EncodeFile(const std::u16string& path);
    static std::vector<uint8_t> EncodeMode(uint32_t mode);
    // "File n", "Mode n".
    static std::u16string ValueName(const char16_t* word, size_t n);

    const std::vector<std::u16string>& Paths() const { return m_paths; }
    // 0x11 for a path never added.
    uint32_t ModeOf(const std::u16string& path) const;
    // KWS_NO_COMMAND_ID when the path is not listed.
    uint16_t ItemOf(const std::u16string& path) const;
    // The listed path whose item is `id`; false when none.
    bool PathOfItem(uint16_t id, std::u16string& out) const;

private:
    KDKPtr<KWSListWindow> m_list;
    uint16_t m_currentItem = 0xFFFF;
    std::vector<std::u16string> m_paths;
    std::map<std::u16string, uint32_t> m_modes;
    std::map<std::u16string, uint16_t> m_items;
};
