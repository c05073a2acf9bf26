/*
 * Turns the -0 and --json switches into one output form and builds the text of a listed entry in
 * that form. The form is chosen once, before output starts, and then passed along with each entry.
 */
#include "Listing.h"

#include "Console.h"

namespace vxfs {

using Tavrin::Voxmere::Foundation::VxTreeEntryKind;

Form listingForm(bool null, bool json) {
    if (null && json)
        throw UsageError("-0 and --json cannot be combined");
    if (null)
        console::setBinary(console::kOut); // names are bytes: no line-end translation
    return null ? Form::Null : json ? Form::Json : Form::Human;
}

const char* jsonType(VxTreeEntryKind kind) {
    switch (kind) {
    case VxTreeEntryKind::File:
    case VxTreeEntryKind::LinkToFile:
        return "file";
    case VxTreeEntryKind::Folder:
    case VxTreeEntryKind::LinkToFolder:
        return "directory";
    case VxTreeEntryKind::DanglingLink:
    // An entry with the Error kind shares the type of a dangling link.
    case VxTreeEntryKind::Error:
        return "broken-link";
    default:
        return "other";
    }
}

// Adds to `line` without clearing it, so a caller that reuses the string empties it first. `key`
// and `type` go into the JSON unescaped and must be plain words.
void appendListed(std::string& line, Form form, std::wstring_view path, const char* key,
                  const char* type) {
    switch (form) {
    case Form::Human:
        appendShown(line, path);
        line += '\n';
        break;
    case Form::Null:
        appendNativeBytes(line, path);
        line += '\0';
        break;
    case Form::Json:
        line += '{';
        appendJsonPath(line, key, path);
        line += ",\"type\":\"";
        line += type;
        line += "\"}\n";
        break;
    }
}

} // namespace vxfs
