// `vxfs demo`: a walk through the library on a small tree in a fresh temporary folder.
// Each source file contributes its own steps, run in the order of their numbers.
#pragma once

#include "Command.h"

namespace vxfs::demo {

struct Context {
    VxString work; ///< a fresh folder, removed with everything in it after the last step
    std::ostream& out;
    /// The private work area of the typical request: the folder that the temporary-folder
    /// step creates with createTempDirectory; later steps work in it. Starts as `work`.
    VxString area;

    /// Prints "  CALL  ->  RESULT".
    void show(const std::string& call, const std::string& result) const;
    void show(const std::string& call, const VxString& result) const;
    void show(const std::string& call, bool result) const;
    /// Path of `relative` below the work folder.
    VxString at(const wchar_t* relative) const { return VxFileSystem::combine(work, relative); }
};

struct Step {
    int order;
    const char* title;
    void (*run)(Context& context);
};

struct StepRegistration {
    explicit StepRegistration(const Step& step);
};

/// Writes `text` (UTF-8) into a new file; returns false on failure.
bool writeFile(const VxString& path, const std::string& text);

} // namespace vxfs::demo
