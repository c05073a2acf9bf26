// Export macro of the TavrinVxCommon shared library.
#pragma once

#if defined(_WIN32)
#if defined(TAVRIN_VXCOMMON_BUILD)
#define VX_COMMON_API __declspec(dllexport)
#else
#define VX_COMMON_API __declspec(dllimport)
#endif
#else
#define VX_COMMON_API __attribute__((visibility("default")))
#endif
