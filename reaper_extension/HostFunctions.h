#pragma once

// The host functions the extension calls, looked up once at load and kept
// for the life of the library. Set only by a load that found all three.

#include "HostApi.h"

extern HostApi::GetMainHwndFunction GetMainHwnd;
extern HostApi::GetProjectPathFunction GetProjectPath;
extern HostApi::InsertMediaSectionFunction InsertMediaSection;
