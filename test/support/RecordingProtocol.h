// An external file protocol for tests: answers exists() through a function and records
// every path it was asked about.
#pragma once

#include <IVxFileProtocol.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vxtest {

class RecordingProtocol : public Tavrin::Voxmere::Foundation::IVxFileProtocol {
public:
    explicit RecordingProtocol(std::function<bool(const std::wstring&)> answer)
        : m_answer(std::move(answer)) {}
    ~RecordingProtocol() override = default;

    bool exists(const wchar_t* path) const override {
        asked.emplace_back(path);
        return m_answer(asked.back());
    }
    std::int64_t fileSize(const wchar_t*) const override { return -1; }
    bool isDirectory(const wchar_t*) const override { return false; }
    std::int64_t lastWriteTime(const wchar_t*) const override { return -1; }
    bool remove(const wchar_t*) override { return false; }
    bool createDirectory(const wchar_t*) override { return false; }

    /// Every path exists() received, in order.
    mutable std::vector<std::wstring> asked;

private:
    std::function<bool(const std::wstring&)> m_answer;
};

} // namespace vxtest
