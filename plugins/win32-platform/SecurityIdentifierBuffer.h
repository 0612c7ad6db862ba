// Room for one binary security identifier of the largest size Windows has.
#pragma once

#include <array>

#include <windows.h>

using SecurityIdentifierBuffer = std::array<BYTE, 68>;

static_assert(sizeof(SecurityIdentifierBuffer) == SECURITY_MAX_SID_SIZE);
