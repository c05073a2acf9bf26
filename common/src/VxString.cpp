/*
 * Holds wide text and lazily keeps a UTF-8 copy of it behind an atomic pointer. The first narrow
 * conversion builds that copy and later ones reuse it, so an assignment has to drop it along with
 * the old text. A pointer from the conversion therefore lasts only until the string is next
 * assigned, moved from or destroyed.
 */
#include "VxString.h"

#include "text/Utf8.h"

#include <memory>

namespace Tavrin::Voxmere::Foundation {
namespace {

// Null becomes empty text, since std::wstring must not be built from a null pointer.
std::wstring copyText(const wchar_t* text) {
    return text ? std::wstring(text) : std::wstring();
}

} // namespace

VxString::VxString(const wchar_t* text) : m_text(copyText(text)) {}
VxString::VxString(wchar_t* text) : m_text(copyText(text)) {}
VxString::VxString(const wchar_t* text, std::size_t length)
    : m_text(text ? std::wstring(text, length) : std::wstring()) {}
VxString::VxString(std::wstring_view text) : m_text(text) {}
VxString::VxString(std::wstring&& text) noexcept : m_text(std::move(text)) {}
VxString::VxString(const VxString& other) : m_text(other.m_text) {}
VxString::VxString(VxString&& other) noexcept : m_text(std::move(other.m_text)) {
    other.dropNarrow();
}
VxString::~VxString() {
    dropNarrow();
}

VxString& VxString::operator=(const VxString& other) {
    if (this != &other) {
        m_text = other.m_text;
        dropNarrow();
    }
    return *this;
}

VxString& VxString::operator=(VxString&& other) noexcept {
    if (this != &other) {
        m_text = std::move(other.m_text);
        // A moved-from std::wstring has unspecified content, so clearing it leaves the source
        // reliably empty.
        other.m_text.clear();
        other.dropNarrow();
        dropNarrow();
    }
    return *this;
}

VxString& VxString::operator=(const wchar_t* text) {
    m_text = copyText(text);
    dropNarrow();
    return *this;
}

VxString::operator const char*() const {
    if (std::string* cached = m_narrow.load(std::memory_order_acquire))
        return cached->c_str();
    auto made = std::make_unique<std::string>(utf8::fromWide(m_text));
    std::string* expected = nullptr;
    // Only one thread can replace the null; a loser gets the winner's pointer in expected, and its
    // own copy is freed by unique_ptr.
    if (m_narrow.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel))
        return made.release()->c_str();
    return expected->c_str(); // another thread published the same text first
}

VxString VxString::operator+(const wchar_t* text) const {
    VxString result(*this);
    if (text)
        result.m_text += text;
    return result;
}

void VxString::dropNarrow() noexcept {
    if (m_narrow.load(std::memory_order_relaxed) != nullptr) // rare: skip the full barrier
        delete m_narrow.exchange(nullptr, std::memory_order_acq_rel);
}

} // namespace Tavrin::Voxmere::Foundation
