// Helpers for tests of the Windows build (declared on every host, defined on Windows only).
#pragma once

#include <VxString.h>

#include <cstdint>
#include <string>

namespace vxtest::windows {

using Tavrin::Voxmere::Foundation::VxString;

/// GetFileAttributesW of the path text, or INVALID_FILE_ATTRIBUTES (all bits set).
std::uint32_t attributes(const VxString& path);
/// Whether Windows reports FILE_ATTRIBUTE_READONLY for the path.
bool hasReadOnlyAttribute(const VxString& path);

/// Runs the program `exe` (a full path) with `commandLine` and returns its exit code; what it
/// writes to its standard output is returned in `output`; -1 when it could not be started.
/// CreateProcessW refuses a program whose path has MAX_PATH characters or more (on Windows and
/// under Wine); such a program is started with ntdll's RtlCreateUserProcess instead.
long runProcess(const std::wstring& exe, const std::wstring& commandLine, std::string& output);

} // namespace vxtest::windows
