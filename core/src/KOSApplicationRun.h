// The application run: the main loop of every program, driven through the hidden application
// window (class "TarnelWindowClass") on the thread that calls KOSCore::RunApplication.
//
// One run per process. The window's messages move one application state forward:
//   WM_USER+1 created -> starting: the core run starts (on the core thread)
//   WM_USER+2 starting -> running: after the core's "start finished"; the program runs
//   WM_USER+3 running -> stopping: after a shut-down request; the core run stops
//   WM_USER+4 stopping -> closing: after the core's "stop finished"; the window closes
// WM_USER+5 brings a second instance's command line (a global atom), WM_USER+6 runs a function
// on the main thread for KOSSystem::SendApplicationMessage.
#pragma once

#include <cstdint>
#include <string>

#include "KOSCommandLine.h"
#include "kos/KOSCore.h"

class KOSCoreImpl;

// Application window messages.
inline constexpr uint32_t KOS_WM_APP_START = 0x401;
inline constexpr uint32_t KOS_WM_APP_RUN = 0x402;
inline constexpr uint32_t KOS_WM_APP_STOP = 0x403;
inline constexpr uint32_t KOS_WM_APP_CLOSE = 0x404;
inline constexpr uint32_t KOS_WM_APP_COMMAND_LINE = 0x405;
inline constexpr uint32_t KOS_WM_APP_CALL = 0x406;

// KOSCore::RunApplication: true when the run took place. False leaves the calling thread's last
// error (kpl::GetLastError) saying why: ERROR_ALREADY_EXISTS when another instance runs and the
// command line was handed to it; ERROR_FILE_NOT_FOUND when another instance holds the lock but
// its window could not be reached (the command line is lost); ERROR_NOT_SUPPORTED when a run
// already goes on in this process; otherwise the error of the failed window creation.
bool KOSRunApplication(KOSCoreImpl& core, const char16_t* applicationId, uint32_t flags, KOS_APPLICATION_PROC callback,
                       void* context, const GUID* wantedIds, uint32_t count, const char16_t* commandLine);
