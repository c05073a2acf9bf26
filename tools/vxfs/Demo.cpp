/*
 * Gathers the demo's steps and runs them in one freshly named folder below the temporary folder.
 * Static StepRegistration objects fill a shared, sorted list before runDemo walks it. A single
 * Context is passed from step to step, so an area set by one is seen by those after it. The folder
 * is removed at the end, also when a step throws.
 */
#include "Demo.h"

#include "Files.h"
#include "Text.h"

#include <VxUUID.h>

#include <algorithm>
#include <fstream>

namespace vxfs::demo {
namespace {

// The list is a local static, made on first use, because registrations in other sources may run
// before this source's own globals are initialized.
std::vector<Step>& steps() {
    static std::vector<Step> all;
    return all;
}

int runDemo(const Args& args, std::ostream& out) {
    rejectOptions(args);
    if (!args.empty())
        throw UsageError("demo takes no arguments");

    // The demo's own work folder: system temporary folder, a fresh identifier.
    const VxString base = VxFileSystem::combine(
        VxFileSystem::tempPath(),
        (std::wstring(L"vxfs-demo-") + Tavrin::Voxmere::Foundation::VxUUID().getWString()).c_str());
    if (!VxFileSystem::createDirectory(base, true)) {
        out << "cannot create a work folder at " << printable(base) << "\n";
        return 1;
    }
    // The area starts as the work folder, so later steps have a place to work even if no private
    // area gets created.
    Context context{base, out, base};
    out << "work folder: " << printable(base) << "\n";
    int status = 0;
    try {
        for (const Step& step : steps()) {
            out << "\n== " << step.title << "\n";
            step.run(context);
        }
    } catch (...) {
        VxFileSystem::removeAll(base);
        throw;
    }
    const bool removed = VxFileSystem::removeAll(base);
    out << "\nremoved the work folder: " << (removed ? "yes" : "no") << "\n";
    // Success takes both a removal that reports true and a folder that is really gone.
    if (!removed || VxFileSystem::exists(base))
        status = 1;
    return status;
}

const Registration registration{{"demo", "demo",
                                 "Shows the library at work on a small tree in a fresh "
                                 "temporary folder, then removes it.",
                                 "", &runDemo}};

} // namespace

void Context::show(const std::string& call, const std::string& result) const {
    out << "  " << call << "\n      -> " << result << "\n";
}
void Context::show(const std::string& call, const VxString& result) const {
    show(call, printable(result));
}
void Context::show(const std::string& call, bool result) const {
    // The explicit std::string matters: a bare literal would convert to bool before std::string,
    // and this overload would call itself without end.
    show(call, std::string(result ? "true" : "false"));
}

StepRegistration::StepRegistration(const Step& step) {
    auto& all = steps();
    all.push_back(step);
    // Sorting after each addition keeps the list ready to run; steps with equal numbers stay in
    // the order they registered.
    std::stable_sort(all.begin(), all.end(),
                     [](const Step& a, const Step& b) { return a.order < b.order; });
}

bool writeFile(const VxString& path, const std::string& text) {
    return files::writeFile(text::nativeOf(path.view()), text);
}

} // namespace vxfs::demo
