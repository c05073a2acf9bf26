// How the listings (ls, find) write an entry: for people, as NUL-ended native bytes, or as
// one JSON object a line.
#pragma once

#include "Command.h"

#include <VxTreeWalker.h>

namespace vxfs {

enum class Form { Human, Null, Json };

/// The form that -0 (--null) and --json ask for; UsageError when both are given.
Form listingForm(bool null, bool json);

/// The "type" of a JSON line: file, directory, other or broken-link (links under their
/// target's type).
const char* jsonType(Tavrin::Voxmere::Foundation::VxTreeEntryKind kind);

/// Appends one entry to `line`: its path for people and a line end, its native bytes and a
/// NUL, or {"KEY":...,"type":...} and a line end.
void appendListed(std::string& line, Form form, std::wstring_view path, const char* key,
                  const char* type);

} // namespace vxfs
