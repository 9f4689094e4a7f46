// Helpers for the stream tests: a temporary folder removed at the end of the test, whole-file
// reads and writes, and text conversions.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "kpl/text.h"

class IOTempDir {
public:
    IOTempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kavra-io-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) m_path = pattern;
        EXPECT_FALSE(m_path.empty()) << "mkdtemp failed";
    }
    ~IOTempDir()
    {
        std::error_code ignored;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
    }
    IOTempDir(const IOTempDir&) = delete;
    IOTempDir& operator=(const IOTempDir&) = delete;

    // The UTF-8 path of `name` inside the folder.
    std::string Path(const std::string& name) const { return m_path + "/" + name; }
    // The same path as a stream name.
    std::u16string Name(const std::string& name) const { return kpl::FromUtf8(Path(name)); }

private:
    std::string m_path;
};

inline void WriteWholeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

inline std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
