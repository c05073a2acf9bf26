// The walker's serial walk on Windows, on the shared enumeration (FolderEnumeration_win.h):
// each entry's attributes, size and last-write time come with its name; only a link costs an
// open of its target. Each folder of the descent keeps its search handle; paths go to Windows
// through the native-path boundary, in their "\\?\" form when they are long.
#include "internal/SerialWalk.h"

#include "FolderEnumeration_win.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Tavrin::Voxmere::Foundation::detail::walker {
namespace {

std::int64_t secondsOf(const FILETIME& time) {
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    constexpr std::uint64_t kEpoch = 116444736000000000ull; // 1970-01-01 in 100 ns ticks
    return static_cast<std::int64_t>((ticks - kEpoch) / 10000000ull);
}

struct Folder {
    winfs::Enumeration enumeration;
    bool hasEntry = false;     ///< enumeration.data() is an entry not yet given
    std::error_code readError; ///< a read that failed, not yet reported
    std::size_t textSize = 0;  ///< its path text with the separator that its entries follow
};

class WindowsWalk final : public SerialWalk {
public:
    WindowsWalk(std::wstring folder, bool details) : m_top(std::move(folder)), m_details(details) {}

    bool start(std::error_code& error) override {
        auto top = std::make_unique<Folder>();
        const std::wstring prefix = entryPrefix(m_top);
        winfs::error_code ec;
        top->hasEntry = top->enumeration.open(prefix, ec);
        if (ec) {
            error = ec;
            return false;
        }
        m_text = prefix;
        top->textSize = prefix.size();
        m_folders.push_back(std::move(top));
        return true;
    }

    bool next(VxTreeEntry& entry) override {
        if (m_child) {
            m_text.resize(m_child->textSize - 1);
            m_text += L'\\';
            m_folders.push_back(std::move(m_child));
        }
        while (!m_folders.empty()) {
            Folder& folder = *m_folders.back();
            if (!folder.hasEntry) {
                if (folder.readError) {
                    reportFolder(entry, std::exchange(folder.readError, std::error_code()));
                    return true;
                }
                m_folders.pop_back();
                continue;
            }
            const WIN32_FIND_DATAW data = folder.enumeration.data();
            folder.hasEntry = folder.enumeration.next(folder.readError);
            describe(entry, folder, data);
            if (!m_details) {
                entry.size = 0;
                entry.lastWriteTime = -1;
            }
            return true;
        }
        return false;
    }

    void skipSubtree() override { m_child.reset(); }

private:
    void describe(VxTreeEntry& entry, const Folder& folder, const WIN32_FIND_DATAW& data) {
        m_text.resize(folder.textSize);
        m_text += data.cFileName;
        entry.path = m_text.c_str();
        entry.name = data.cFileName;
        entry.depth = m_depthBase + static_cast<unsigned>(m_folders.size() - 1);
        entry.size = 0;
        entry.lastWriteTime = secondsOf(data.ftLastWriteTime);
        entry.error.clear();
        if (winfs::isLink(data)) {
            followLink(entry);
            return;
        }
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            entry.kind = VxTreeEntryKind::File;
            entry.size =
                (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
            return;
        }
        // A subfolder: opened now, so that one that cannot be opened is one entry of kind
        // Error, and entered by the next call of next() unless skipSubtree() comes first.
        auto child = std::make_unique<Folder>();
        const std::wstring prefix = m_text + L'\\';
        winfs::error_code ec;
        child->hasEntry = child->enumeration.open(prefix, ec);
        if (ec) {
            entry.kind = VxTreeEntryKind::Error;
            entry.error = ec;
            return;
        }
        entry.kind = VxTreeEntryKind::Folder;
        child->textSize = prefix.size();
        m_child = std::move(child);
    }

    void followLink(VxTreeEntry& entry) {
        entry.lastWriteTime = -1;
        const winfs::Handle target(winfs::openFollowed(m_text));
        if (!target.valid()) {
            const std::error_code error = winfs::lastError();
            if (winfs::isNotFound(error)) {
                entry.kind = VxTreeEntryKind::DanglingLink;
                return;
            }
            entry.kind = VxTreeEntryKind::Error;
            entry.error = error;
            return;
        }
        BY_HANDLE_FILE_INFORMATION info;
        if (!::GetFileInformationByHandle(target.get(), &info)) {
            entry.kind = VxTreeEntryKind::Error;
            entry.error = winfs::lastError();
            return;
        }
        entry.lastWriteTime = secondsOf(info.ftLastWriteTime);
        if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            entry.kind = VxTreeEntryKind::LinkToFolder;
            return;
        }
        entry.kind = VxTreeEntryKind::LinkToFile;
        entry.size =
            (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    }

    /// An entry of kind Error for the deepest folder itself, whose read failed.
    void reportFolder(VxTreeEntry& entry, const std::error_code& error) {
        const std::size_t depth = m_folders.size() - 1;
        if (depth == 0) {
            entry.path = VxString(m_top);
            const std::size_t cut = m_top.find_last_of(L"\\:");
            entry.name = VxString(cut == std::wstring::npos ? m_top : m_top.substr(cut + 1));
        } else {
            m_text.resize(m_folders.back()->textSize - 1);
            entry.path = m_text.c_str();
            entry.name = m_text.c_str() + m_folders[depth - 1]->textSize;
        }
        // The folder's own depth as an entry; the top folder of the whole walk counts as 0.
        const unsigned own = m_depthBase + static_cast<unsigned>(depth);
        entry.depth = own == 0 ? 0 : own - 1;
        entry.kind = VxTreeEntryKind::Error;
        entry.size = 0;
        entry.lastWriteTime = -1;
        entry.error = error;
    }

    const std::wstring m_top;
    const bool m_details;
    unsigned m_depthBase = 0; ///< the depth of the top folder's entries in the whole walk
    std::vector<std::unique_ptr<Folder>> m_folders;
    std::unique_ptr<Folder> m_child; ///< the folder that next() gave last, open
    std::wstring m_text;             ///< the deepest folder's text and the last entry's name
};

} // namespace

std::unique_ptr<SerialWalk> SerialWalk::create(std::wstring folder, bool details) {
    return std::make_unique<WindowsWalk>(std::move(folder), details);
}

// Windows gives each entry's size and time with its name, so the walk on the calling thread
// is the walk there.
std::unique_ptr<AheadReader> AheadReader::create(bool) {
    return nullptr;
}

} // namespace Tavrin::Voxmere::Foundation::detail::walker
