// KDKHelpServiceImpl: the help system service of this installation. A topic is a file below the
// install's help folder; it is shown by handing its absolute path to the desktop's opener
// (xdg-open, looked up on PATH), started with an argument vector, never through a shell.
#pragma once

#include <atomic>
#include <string>

#include "kdk/KDKHelpDeclarations.h"

class KDKHelpServiceImpl final : public KDKHelpService {
public:
    // `helpFolder` is the folder topics are read from (UTF-8, absolute); an empty folder shows
    // nothing.
    explicit KDKHelpServiceImpl(std::string helpFolder);

    uint32_t AddRef() override;
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    // False, with nothing started, when the topic is empty, absolute or climbs out of the help
    // folder (a ".." part), when no such regular file exists, when no opener is installed or
    // when it cannot be started. True once the opener runs; whether it finds a viewer is its own
    // affair.
    bool ShowTopic(const char16_t* topic) override;

    // The absolute path of `topic` below the help folder; empty when the topic is refused (see
    // ShowTopic) or no such regular file exists.
    std::string TopicPath(const char16_t* topic) const;

private:
    ~KDKHelpServiceImpl() = default;

    std::atomic<uint32_t> m_count{1};
    std::string m_helpFolder;
};
