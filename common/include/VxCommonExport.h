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

// The exported classes hold standard-library members (std::wstring, std::array) that callers
// never touch directly; MSVC warns about them (C4251) for every exported class. Both sides of
// the DLL are built with the same compiler and standard library, which is what makes those
// members safe, so the warning is silenced around the exported classes only.
#if defined(_MSC_VER)
#define VX_EXPORTED_CLASSES_BEGIN __pragma(warning(push)) __pragma(warning(disable : 4251))
#define VX_EXPORTED_CLASSES_END __pragma(warning(pop))
#else
#define VX_EXPORTED_CLASSES_BEGIN
#define VX_EXPORTED_CLASSES_END
#endif
