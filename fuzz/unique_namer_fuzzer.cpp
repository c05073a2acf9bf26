// VxUniqueNamer never hands out a name twice, gives a new name back unchanged, and a copy
// evolves exactly like the namer it was taken from. Input: names separated by "\n".
#include "FuzzText.h"

#include <VxUniqueNamer.h>

#include <cstddef>
#include <set>
#include <string>
#include <vector>

using Tavrin::Voxmere::Foundation::VxUniqueNamer;
using vxfuzz::check;

namespace {

// Feeds the names to one namer and checks each answer against the set of answers it has already
// given. Halfway through, two more namers take over its state, one through a temporary copy and
// one by plain assignment. The second half is then replayed on both and compared with the recorded
// answers.
constexpr std::size_t kMaxNames = 2000;

/// `name` itself or `name (k)` with a decimal k >= 1 and no leading zero.
bool derivedFrom(const std::wstring& result, const std::wstring& name) {
    if (result == name)
        return true;
    // The shortest numbered suffix, " (1)", has four characters, so past this test the tail is
    // never empty and tail.back() is valid.
    if (result.size() < name.size() + 4 || result.compare(0, name.size(), name) != 0)
        return false;
    const std::wstring tail = result.substr(name.size());
    if (tail.compare(0, 2, L" (") != 0 || tail.back() != L')')
        return false;
    const std::wstring digits = tail.substr(2, tail.size() - 3);
    if (digits.empty() || digits[0] == L'0')
        return false;
    for (const wchar_t c : digits)
        if (c < L'0' || c > L'9')
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::wstring> names = vxfuzz::texts(data, size, kMaxNames);
    while (!names.empty() && names.back().empty())
        names.pop_back();
    VxUniqueNamer namer;
    std::set<std::wstring> given;
    const std::size_t half = names.size() / 2;
    VxUniqueNamer copy;
    VxUniqueNamer assigned;
    std::vector<std::wstring> answers;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // With 5 names half is 2, so both copies hold the state after names 0 and 1.
        if (i == half) {
            copy = VxUniqueNamer(namer);
            assigned = namer;
        }
        const std::wstring& name = names[i];
        // Must be read before the insert below. The set holds answers, not inputs, so an "a (1)"
        // already handed out for "a" is not fresh.
        const bool fresh = given.count(name) == 0;
        const std::wstring result = namer.add(name);
        check(given.insert(result).second, "a namer never gives a name twice", name, result);
        check(!fresh || result == name, "a name not given before comes back unchanged", name,
              result);
        check(derivedFrom(result, name), "the answer is the name or a numbered form", name, result);
        if (i >= half)
            answers.push_back(result);
    }
    // Runs after the original has finished, so state still shared with it would show as a
    // different answer.
    for (std::size_t i = half; i < names.size(); ++i) {
        const std::wstring& expected = answers[i - half];
        check(copy.add(names[i]) == expected, "a copy evolves like the original", names[i],
              expected);
        check(assigned.add(names[i]) == expected, "an assigned namer evolves like the original",
              names[i], expected);
    }
    return 0;
}
