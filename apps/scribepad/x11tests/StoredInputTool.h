// The input tool the text tools open with on a desktop: stored in that desktop user's settings
// before the program starts.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "StagedProgram.h"
#include "kpl/registry.h"

// 1: write anywhere, 2: the writing pad.
inline void StoreInputTool(const StagedDesktop& desktop, uint32_t tool)
{
    ASSERT_EQ(kpl::RegSetHivePath(kpl::HKEY_CURRENT_USER, desktop.Home() + "/config/kavra/registry.db"),
              kpl::ERROR_SUCCESS);
    kpl::HKEY key = nullptr;
    ASSERT_EQ(kpl::RegCreateKeyEx(kpl::HKEY_CURRENT_USER, u"Software\\kavra\\Tarnel\\Applications\\Input Tool", 0,
                                  kpl::KEY_ALL_ACCESS, &key),
              kpl::ERROR_SUCCESS);
    EXPECT_EQ(kpl::RegSetValueEx(key, u"Current Tool", kpl::REG_BINARY, &tool, sizeof tool), kpl::ERROR_SUCCESS);
    kpl::RegCloseKey(key);
    kpl::RegSetHivePath(kpl::HKEY_CURRENT_USER, "");
}
