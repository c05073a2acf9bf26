// Export macro of the TavrinVxFileSystemUtility shared library.
#pragma once

#include "VxCommonExport.h" // VX_EXPORTED_CLASSES_BEGIN and _END

#if defined(_WIN32)
#if defined(TAVRIN_VXFILESYSTEM_BUILD)
#define VX_FILESYSTEM_API __declspec(dllexport)
#else
#define VX_FILESYSTEM_API __declspec(dllimport)
#endif
#else
#define VX_FILESYSTEM_API __attribute__((visibility("default")))
#endif
