// The library's streaming walk (what the tool's recursive listing prints) and the size walk
// that reports what it could not measure: the same entries as the public listing, and the
// walk going on past folders that cannot be opened and links that cannot be followed.
#include "support/ScopedEnvironment.h"
#include "support/TestSupport.h"
#include "support/TreeSupport.h"

#include "internal/Facade.h"
#include "internal/TreeWalk.h"

#include <gtest/gtest.h>

#include <boost/filesystem/exception.hpp>

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace detail = Tavrin::Voxmere::Foundation::detail;
namespace treewalk = detail::treewalk;
namespace bfs = boost::filesystem;
using Tavrin::Voxmere::Foundation::VxBuffer;
using Tavrin::Voxmere::Foundation::VxFileSystem;
using Tavrin::Voxmere::Foundation::VxString;
using vxtest::makeRandomTree;
using vxtest::TempDir;
using Texts = std::vector<std::wstring>;

/// The walks on as many threads as the machine allows.
const Tavrin::Voxmere::Foundation::VxTreeOptions kParallel = vxtest::withThreads(0);

/// Records what a walk streams; stops after `stopAfter` entries when that is not 0.
class Recorder : public treewalk::WalkVisitor {
public:
    // The path is copied into an owned string and recorded before the limit is tested, so the
    // entry that reaches the limit is kept: with stopAfter 3, the third call finds size 3, 3 < 3
    // is false, and the walk is told to stop with three entries stored.
    bool entry(const treewalk::WalkEntry& entry) override {
        entries.emplace_back(entry.path);
        types.push_back(entry.type);
        return stopAfter == 0 || entries.size() < stopAfter;
    }
    // Stores each failure as the path, one space and the code's number. The code comes last, so
    // tests can get the path back by cutting at the last space even if the path has spaces of its
    // own. Returning true asks the walk to go on, which is how one run can collect several
    // failures.
    bool failure(std::wstring_view path, const std::error_code& code) override {
        failures.push_back(std::wstring(path) + L" " + std::to_wstring(code.value()));
        codes.push_back(code);
        return true;
    }
    Texts entries;
    // Filled together with failures: the same index in both means the same failure. It keeps the
    // code itself for checks against std::errc.
    std::vector<std::error_code> codes;
    // Filled together with entries, index for index.
    std::vector<bfs::file_type> types;
    Texts failures;
    std::size_t stopAfter = 0;
};

// Writes failures in the same "path code" form as Recorder, so both walks can be checked against
// the same expected lines. This callback has no result to return, so a visitor that wants to end
// the measuring has to throw, as Throwing does further down.
class SizeFailures : public treewalk::MeasureVisitor {
public:
    void failure(std::wstring_view path, const std::error_code& code) override {
        failures.push_back(std::wstring(path) + L" " + std::to_wstring(code.value()));
    }
    Texts failures;
};

// Maps a walk's filter to the public call that should give the same entries; bfs::status_error
// stands for no filter. fullPaths counts only in that last case, because the file and folder
// listings ignore it here, so a case with one of those filters must ask for full paths to be
// comparable.
Texts listed(const VxString& folder, bfs::file_type filter, bool recursive, bool fullPaths) {
    if (filter == bfs::regular_file)
        return vxtest::texts(VxFileSystem::listFiles(folder, recursive));
    if (filter == bfs::directory_file)
        return vxtest::texts(VxFileSystem::listDirectories(folder, recursive));
    return vxtest::texts(fullPaths ? VxFileSystem::list(folder, recursive)
                                   : VxFileSystem::listFilenames(folder, recursive));
}

// The tail is appended as it stands and must bring its own separator.
std::wstring joined(const VxString& path, const wchar_t* tail) {
    return std::wstring(path.view()) + tail;
}

// Runs each combination of filter, depth and naming through both the walk and the public listing
// and compares the vectors element by element, so a difference in order fails as well as a missing
// entry.
TEST(TreeWalk, StreamsWhatTheListingReturnsInItsOrder) {
    TempDir dir;
    const VxString top = dir.folder(L"top");
    for (const wchar_t* file : {L"top\\a.txt", L"top\\b\\c.txt", L"top\\b\\d\\e.txt",
                                L"top\\b\\d\\f\\g.txt", L"top\\h\\i.txt", L"top\\j.txt"})
        dir.file(file, "x");
    dir.folder(L"top\\empty");
#if !defined(_WIN32)
    // The target is relative to the folder that holds the link, so "b" means top/b. The second
    // link has no target; the check for empty failures below therefore also demands that a
    // dangling link is not reported as one.
    vxtest::makeLink("b", dir.native("top/to-b"));
    vxtest::makeLink("missing", dir.native("top/dangling"));
#endif
    struct Case {
        bfs::file_type filter;
        bool recursive;
        bool fullPaths;
    };
    const Case cases[] = {
        {bfs::status_error, false, true},   {bfs::status_error, true, true},
        {bfs::status_error, true, false},   {bfs::regular_file, true, true},
        {bfs::directory_file, true, true},  {bfs::regular_file, false, true},
        {bfs::directory_file, false, true}, {bfs::status_error, false, false},
    };
    for (const Case& c : cases) {
        // The filter appears as its enumerator's number in the trace.
        SCOPED_TRACE(std::to_string(c.filter) + (c.recursive ? " recursive" : " flat") +
                     (c.fullPaths ? " full" : " names"));
        Recorder recorder;
        EXPECT_TRUE(
            treewalk::walkFolder(top.view(), {c.filter, c.recursive, c.fullPaths}, recorder));
        EXPECT_EQ(recorder.entries, listed(top, c.filter, c.recursive, c.fullPaths));
        EXPECT_TRUE(recorder.failures.empty());
    }

    // A visitor that says stop ends the walk there.
    Recorder first3;
    first3.stopAfter = 3;
    // The result is still true after an early stop: it says that the folder could be opened, not
    // that the walk reached the end.
    EXPECT_TRUE(treewalk::walkFolder(top.view(), {bfs::status_error, true, true}, first3));
    EXPECT_EQ(first3.entries.size(), 3u);

    // A folder that cannot be opened: false, and its reason.
    Recorder missing;
    EXPECT_FALSE(
        treewalk::walkFolder(joined(top, L"\\nothing"), {bfs::status_error, true, true}, missing));
    EXPECT_TRUE(missing.entries.empty());
    // Asserted rather than expected because the next lines index the vector. The top folder's
    // failure must arrive through the visitor exactly once, in addition to the false result.
    ASSERT_EQ(missing.codes.size(), 1u);
    EXPECT_EQ(missing.codes[0], std::errc::no_such_file_or_directory);
    // The tail ends in a space, which supplies the gap Recorder puts between path and code.
    EXPECT_EQ(missing.failures,
              (Texts{joined(top, L"\\nothing ") + std::to_wstring(missing.codes[0].value())}));
}

#if !defined(_WIN32)

// The child does all the walking and returns its findings as lines of text; the parent splits and
// checks them. The layout is the walk's result, one "path type" line per entry, "--", the walk's
// failures, the public listing's outcome, the measured total and the size walk's failures.
TEST(TreeWalk, GoesOnPastWhatItCannotOpenOrFollow) {
    TempDir dir;
    const VxString top = dir.folder(L"top");
    dir.file(L"top\\a\\1.txt", "1");
    dir.file(L"top\\locked\\2.txt", "22");
    dir.file(L"top\\z\\deep\\3.txt", "333");
    // Each link names the other, so following either one never arrives and gives ELOOP. The third
    // link merely has no target, which must show up as an entry type and not as a failure.
    vxtest::makeLink("loop2", dir.native("top/z/loop1"));
    vxtest::makeLink("loop1", dir.native("top/z/loop2"));
    vxtest::makeLink("nowhere", dir.native("top/z/dangling"));
    ::chmod(dir.native("top/locked").c_str(), 0);

    // The mode of 0 set above would not stop a privileged user from opening the folder, so the
    // walks have to run without privileges for it to count as locked.
    const vxtest::ChildResult child = vxtest::runUnprivileged([&] {
        Recorder recorder;
        const bool walked =
            treewalk::walkFolder(top.view(), {bfs::status_error, true, true}, recorder);
        std::wstring out = walked ? L"true\n" : L"false\n";
        for (std::size_t i = 0; i < recorder.entries.size(); ++i)
            out += recorder.entries[i] + L" " + std::to_wstring(recorder.types[i]) + L"\n";
        out += L"--\n";
        for (const std::wstring& failure : recorder.failures)
            out += failure + L"\n";
        // The public listing stays all or nothing.
        try {
            // An exception skips the next line, so exactly one of "listed" and "thrown" is written
            // and the line positions checked later stay fixed.
            VxFileSystem::list(top, true);
            out += L"listed\n";
        } catch (const bfs::filesystem_error& error) {
            out += L"thrown " + std::to_wstring(error.code().value()) + L"\n";
        }
        // And the size walk tells what it could not measure, counting the rest.
        SizeFailures sizeFailures;
        unsigned long long total = 0;
        detail::getFolderSizeReporting(top, total, sizeFailures);
        out += std::to_wstring(total) + L"\n";
        for (const std::wstring& failure : sizeFailures.failures)
            out += failure + L"\n";
        return std::string(static_cast<const char*>(VxString(out.c_str())));
    });
    ASSERT_TRUE(child.completed) << child.output;

    // Order within a folder is the file system's: compare the lines as sets, then check
    // that what is below each folder follows it.
    const std::string eacces = std::to_string(EACCES);
    const std::string eloop = std::to_string(ELOOP);
    const std::string base = static_cast<const char*>(VxString(top.view().data()));
    std::vector<std::string> lines;
    std::size_t at = 0;
    // Relies on the output ending in a newline, which holds because each piece the child appends
    // ends in one. Without it, find would give npos, end + 1 would wrap to 0 and the loop would
    // start over.
    while (at < child.output.size()) {
        const std::size_t end = child.output.find('\n', at);
        lines.push_back(child.output.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "true");
    const auto separator = std::find(lines.begin(), lines.end(), "--");
    ASSERT_NE(separator, lines.end());
    // Starts at 1 to leave out the "true" line.
    std::vector<std::string> entries(lines.begin() + 1, separator);
    std::vector<std::string> rest(separator + 1, lines.end());
    const std::string dir_ = std::to_string(bfs::directory_file);
    const std::string reg = std::to_string(bfs::regular_file);
    // The locked folder is itself listed, as a folder, but 2.txt below it is absent. The looping
    // links are listed too, with status_error as their type, so an entry that gives a failure is
    // still streamed.
    std::vector<std::string> expected = {
        base + "\\a " + dir_,
        base + "\\a\\1.txt " + reg,
        base + "\\locked " + dir_,
        base + "\\z " + dir_,
        base + "\\z\\deep " + dir_,
        base + "\\z\\deep\\3.txt " + reg,
        base + "\\z\\loop1 " + std::to_string(bfs::status_error),
        base + "\\z\\loop2 " + std::to_string(bfs::status_error),
        base + "\\z\\dangling " + std::to_string(bfs::file_not_found),
    };
    // A sorted copy, because the depth-first check below needs the order in which the entries
    // came.
    std::vector<std::string> sortedEntries = entries;
    std::sort(sortedEntries.begin(), sortedEntries.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sortedEntries, expected);
    // Depth first: each entry's folder came before it.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Cuts the type at the last space, then the name at the last backslash: for
        // top\z\deep\3.txt the parent is top\z\deep, which must have been listed earlier and as a
        // folder.
        const std::string path = entries[i].substr(0, entries[i].rfind(' '));
        const std::string parent = path.substr(0, path.rfind('\\'));
        // The walk does not list the top folder itself, so entries directly in it have no parent
        // to look for.
        if (parent == base)
            continue;
        const auto parentAt = std::find(entries.begin(), entries.end(), parent + " " + dir_);
        ASSERT_NE(parentAt, entries.end()) << path;
        EXPECT_LT(static_cast<std::size_t>(parentAt - entries.begin()), i) << path;
    }
    // One failure for the locked folder and one for each link of the loop; then the
    // listing's exception; then the sizes (1 + 333 bytes) and their failures.
    ASSERT_GE(rest.size(), 3u);
    // The assertion above guarantees that these three lines exist. They are sorted because the
    // order of the failures follows the file system.
    std::vector<std::string> walkFailures(rest.begin(), rest.begin() + 3);
    std::sort(walkFailures.begin(), walkFailures.end());
    EXPECT_EQ(walkFailures,
              (std::vector<std::string>{base + "\\locked " + eacces, base + "\\z\\loop1 " + eloop,
                                        base + "\\z\\loop2 " + eloop}));
    // Eight lines: three walk failures, the listing's outcome, the total and three size failures.
    ASSERT_EQ(rest.size(), 8u) << child.output;
    // Checks the prefix alone, as the code depends on which failing entry the file system yields
    // first: EACCES for the folder or ELOOP for a link.
    EXPECT_EQ(rest[3].substr(0, 7), "thrown ");
    // Four bytes: one from 1.txt and three from 3.txt. The two bytes of 2.txt lie behind the
    // locked folder and are not in the sum.
    EXPECT_EQ(rest[4], "4");
    std::vector<std::string> sizeFailures(rest.begin() + 5, rest.end());
    std::sort(sizeFailures.begin(), sizeFailures.end());
    EXPECT_EQ(sizeFailures,
              (std::vector<std::string>{base + "\\locked " + eacces, base + "\\z\\loop1 " + eloop,
                                        base + "\\z\\loop2 " + eloop}));
}

// Checks that a failure's path begins with the folder text as the caller wrote it, not with an
// absolute or normalised form.
TEST(TreeWalk, SizeFailuresAreNamedInTheCallersWords) {
    TempDir dir;
    dir.file(L"top\\sub\\locked\\x", "x");
    dir.file(L"top\\f", "12");
    ::chmod(dir.native("top/sub/locked").c_str(), 0);
    const vxtest::ChildResult child = vxtest::runUnprivileged([&] {
        // The given names are relative, so the working folder must be the temporary one while they
        // are measured.
        const vxtest::ScopedWorkingFolder in(dir.native());
        std::string out;
        // All four spellings lead to the same folder; the third goes into sub and back out, which
        // works because only sub/locked is closed.
        for (const wchar_t* given : {L"top", L"top\\", L"top/sub/..", L"./top"}) {
            SizeFailures failures;
            unsigned long long total = 0;
            detail::getFolderSizeReporting(VxString(given), total, failures);
            out += std::to_string(total);
            for (const std::wstring& failure : failures.failures)
                out += std::string(";") + static_cast<const char*>(VxString(failure.c_str()));
            out += "\n";
        }
        return out;
    });
    ASSERT_TRUE(child.completed) << child.output;
    const std::string e = std::to_string(EACCES);
    // The total is 2 each time, the length of "12", since x cannot be reached. A trailing
    // backslash in the given text is not doubled, while "top/sub/.." and "./top" are kept as they
    // are and joined to the rest with a backslash.
    EXPECT_EQ(child.output, "2;top\\sub\\locked " + e + "\n2;top\\sub\\locked " + e +
                                "\n2;top/sub/..\\sub\\locked " + e + "\n2;./top\\sub\\locked " + e +
                                "\n");
}

// makeRandomTree returns the number of bytes it wrote, which gives an expected value that does not
// come from either walk. The measuring must match it both with and without workers.
TEST(ParallelWalks, SizesEqualTheSerialWalkOnRandomTrees) {
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        TempDir dir;
        const VxString top = dir.folder(L"top");
        const unsigned long long expected = makeRandomTree(dir.native("top"), seed, 400);
        unsigned long long total = 0;
        VxFileSystem::getFolderSize(top, total, kParallel);
        EXPECT_EQ(total, expected);
        // With few descriptors the walk runs on the calling thread alone.
        const vxtest::ChildResult serial = vxtest::runUnprivileged([&] {
            // Set inside the child because a descriptor limit lasts for the rest of the process;
            // in the parent it would also hold back the later seeds and tests.
            vxtest::limitOpenDescriptors(64);
            unsigned long long alone = 0;
            VxFileSystem::getFolderSize(top, alone, kParallel);
            return std::to_string(alone);
        });
        ASSERT_TRUE(serial.completed) << serial.output;
        EXPECT_EQ(serial.output, std::to_string(expected));
    }
}

/// Throws at the first failure it is told about.
class Throwing : public treewalk::MeasureVisitor {
public:
    // Carries the path and the code's number over into a Boost exception, so the catching test can
    // tell that it got this very failure and not some other exception.
    void failure(std::wstring_view path, const std::error_code& code) override {
        throw bfs::filesystem_error(
            "stop", bfs::path(std::wstring(path)),
            boost::system::error_code(code.value(), boost::system::system_category()));
    }
};

// The visitor throws while the tree is being measured. The exception must come out of the call
// with its path and code intact, and the call must leave no descriptor open behind it.
TEST(ParallelWalks, AnExceptionDeepInOneWorkerReachesTheCaller) {
    TempDir dir;
    const VxString top = dir.folder(L"top");
    makeRandomTree(dir.native("top"), 7, 300);
    // One link that cannot be followed, deep in one branch.
    std::string deep = dir.native("top");
    for (int level = 0; level < 12; ++level) {
        deep += "/z";
        ::mkdir(deep.c_str(), 0755);
    }
    // The link names itself, so it cannot be resolved and gives ELOOP.
    vxtest::makeLink("loop", deep + "/loop");
    // Taken once before all rounds, so that even a leak of one descriptor per round shows at the
    // end.
    const std::size_t before = vxtest::openDescriptorCount();
    for (int round = 0; round < 5; ++round) {
        Throwing visitor;
        unsigned long long total = 0;
        try {
            detail::getFolderSizeReporting(top, total, visitor);
            // Reached only if the call returns normally, which would otherwise let the round pass
            // without a check.
            ADD_FAILURE() << "nothing thrown";
        } catch (const bfs::filesystem_error& error) {
            EXPECT_EQ(error.code().value(), ELOOP);
            const std::string named = error.path1().string();
            // The seven characters compared are the whole of \z\loop, so the error must name the
            // link and its folder, not merely the folder.
            EXPECT_EQ(named.substr(named.size() - 7), "\\z\\loop");
        }
    }
    // Every worker was joined and every descriptor closed.
    EXPECT_EQ(vxtest::openDescriptorCount(), before);
}

TEST(ParallelWalks, ACycleReachedByManyWorkersIsMeasuredOnce) {
    // Many folders, each linking to one shared folder that links back to the top: every
    // worker meets the cycle, and the shared folder counts once.
    TempDir dir;
    const VxString top = dir.folder(L"top");
    dir.file(L"shared\\s", std::string(1000, 's'));
    // Closes the cycle: top leads to shared through the links made below, and shared leads back to
    // top.
    vxtest::makeLink(dir.native("top"), dir.native("shared/back"));
    unsigned long long expected = 1000;
    // File i holds i bytes, so the files in top add 0 + 1 + ... + 199 = 19900 and the expected
    // total is 20900. Counting shared once per link would add 1000 bytes for each of the 200 ways
    // in.
    for (int i = 0; i < 200; ++i) {
        const std::wstring name = L"top\\b" + std::to_wstring(i);
        dir.file((name + L"\\f").c_str(), std::string(static_cast<std::size_t>(i), 'f'));
        expected += static_cast<unsigned long long>(i);
        vxtest::makeLink(dir.native("shared"),
                         dir.native("top/b" + std::to_string(i) + "/to-shared"));
    }
    // Repeated because the order in which threads reach the shared folder can change from run to
    // run.
    for (int round = 0; round < 10; ++round) {
        unsigned long long total = 0;
        VxFileSystem::getFolderSize(top, total, kParallel);
        ASSERT_EQ(total, expected);
    }
}

/// The streaming walk's entries.
Texts streamed(const VxString& folder, bfs::file_type filter, bool fullPaths) {
    Recorder recorder;
    // The result is not looked at: a folder that cannot be opened gives an empty list. Since
    // Recorder goes on past failures, the list otherwise holds whatever the walk could reach.
    treewalk::walkFolder(folder.view(), {filter, true, fullPaths}, recorder);
    return recorder.entries;
}

/// The texts of a listing in its own order.
Texts inOrder(const VxBuffer<VxString>& list) {
    Texts out;
    for (const VxString& entry : list)
        out.emplace_back(entry.view());
    return out;
}

/// Every recursive listing of `top`, in order, one entry per line (UTF-8), each kind after
/// a line of its own.
std::string recursiveListings(const VxString& top) {
    std::string out;
    // The heading line keeps the four kinds apart, so comparing two of these strings checks
    // contents, order and kind in one step.
    const auto add = [&out](const char* kind, const VxBuffer<VxString>& list) {
        out += std::string("== ") + kind + "\n";
        for (const VxString& entry : list)
            out += std::string(static_cast<const char*>(entry)) + "\n";
    };
    add("list", VxFileSystem::list(top, true, kParallel));
    add("files", VxFileSystem::listFiles(top, true, kParallel));
    add("folders", VxFileSystem::listDirectories(top, true, kParallel));
    add("names", VxFileSystem::listFilenames(top, true, kParallel));
    return out;
}

// The listings made on workers are compared with the streaming walk and with repeated runs inside
// one child, then with a second child's listings made under a low descriptor limit.
TEST(ParallelWalks, ListingsEqualTheSerialWalkInItsOrderOnRandomTrees) {
    for (unsigned seed : {41u, 42u, 43u}) {
        SCOPED_TRACE(seed);
        TempDir dir;
        const VxString top = dir.folder(L"top");
        std::vector<std::string> folders;
        makeRandomTree(dir.native("top"), seed, 1500, &folders);
        // This index and the 900 below need a tree of more than 900 folders; makeRandomTree fills
        // the list.
        vxtest::makeLink("missing", folders[700] + "/dangling");
        // A long chain, so that subtrees are handed on below subtrees handed on.
        std::string deep = folders[900];
        for (int level = 0; level < 40; ++level) {
            deep += "/n" + std::to_string(level);
            ::mkdir(deep.c_str(), 0755);
            vxtest::writeNativeFile(deep + "/file", "x");
        }
        // On workers, watched: the listings, then whatever differs from them.
        const vxtest::ChildResult parallel = vxtest::runInChild(
            [&] {
                const std::size_t before = vxtest::openDescriptorCount();
                // Kept as the reference for the repeated rounds and, through the child's output,
                // for the serial run.
                const std::string listings = recursiveListings(top);
                std::string problems;
                if (vxtest::openDescriptorCount() != before)
                    problems += "descriptors left open\n";
                // The streaming walk is serial: the same entries in the same order.
                if (inOrder(VxFileSystem::list(top, true, kParallel)) !=
                    streamed(top, bfs::status_error, true))
                    problems += "list differs from the stream\n";
                if (inOrder(VxFileSystem::listFiles(top, true, kParallel)) !=
                    streamed(top, bfs::regular_file, true))
                    problems += "listFiles differs from the stream\n";
                if (inOrder(VxFileSystem::listDirectories(top, true, kParallel)) !=
                    streamed(top, bfs::directory_file, true))
                    problems += "listDirectories differs from the stream\n";
                if (inOrder(VxFileSystem::listFilenames(top, true, kParallel)) !=
                    streamed(top, bfs::status_error, false))
                    problems += "listFilenames differs from the stream\n";
                // Repeated, the order stays the file system's, whichever worker lists what.
                for (int round = 0; round < 3; ++round) {
                    if (recursiveListings(top) != listings)
                        problems += "round " + std::to_string(round) + " differs\n";
                }
                // The problems come after the separator, so an empty tail means that nothing
                // differed while the listings remain available to the parent.
                return listings + "--\n" + problems;
            },
            false, vxtest::kChildWatchdogSeconds);
        ASSERT_TRUE(parallel.completed) << parallel.output;
        // Searches from the end, as the listings before the separator may contain the same
        // characters but the problem texts do not.
        const std::size_t split = parallel.output.rfind("--\n");
        ASSERT_NE(split, std::string::npos);
        EXPECT_EQ(parallel.output.substr(split + 3), "");
        // With few descriptors the listing runs on the calling thread alone.
        const vxtest::ChildResult serial = vxtest::runUnprivileged([&] {
            vxtest::limitOpenDescriptors(64);
            return recursiveListings(top);
        });
        ASSERT_TRUE(serial.completed) << serial.output;
        // Compared inside EXPECT_TRUE so that a mismatch prints the short message and not both
        // long listings.
        EXPECT_TRUE(serial.output == parallel.output.substr(0, split))
            << "the serial listing differs";
    }
}

// Whichever worker meets a failure first, the caller must get the one that comes first in serial
// order. The child returns three parts separated by bars: the parallel outcomes, the stream's
// first failure and the outcomes under a low descriptor limit.
TEST(ParallelWalks, AFailureDeepInOneSubtreeThrowsWhatTheSerialWalkThrows) {
    for (unsigned seed : {51u, 52u}) {
        SCOPED_TRACE(seed);
        TempDir dir;
        const VxString top = dir.folder(L"top");
        // Links to folders would fail wherever they lead into a locked one.
        makeRandomTree(dir.native("top"), seed, 1500, nullptr, false);
        // Failures in many subtrees, so that subtrees handed to workers and the walks that
        // handed them on both meet some, and none among the first entries, which one thread
        // lists before it hands anything on: folders that cannot be opened, and a link that
        // cannot be followed at the end of a chain.
        const Texts order = streamed(top, bfs::directory_file, true);
        // Locks every 17th folder from the first third on: with 900 folders that would be numbers
        // 300, 317, 334 and so on.
        for (std::size_t locked = order.size() / 3; locked < order.size(); locked += 17)
            ::chmod(vxtest::nativeOf(VxString(order[locked].c_str())).c_str(), 0);
        std::string deep = vxtest::nativeOf(VxString(order[order.size() / 2 + 1].c_str()));
        for (int level = 0; level < 20; ++level) {
            deep += "/z";
            ::mkdir(deep.c_str(), 0755);
        }
        vxtest::makeLink("loop", deep + "/loop");
        // Joins three outcomes into one string, each either "listed" with a count or "code path",
        // closed by a semicolon. Repeating the call gives a result that depends on thread timing a
        // chance to show itself.
        const auto thrown = [&top](bool recursive) {
            std::string out;
            for (int round = 0; round < 3; ++round) {
                try {
                    const VxBuffer<VxString> listed =
                        VxFileSystem::listFiles(top, recursive, kParallel);
                    out += "listed " + std::to_string(listed.count()) + ";";
                } catch (const bfs::filesystem_error& error) {
                    // The exception's path is converted from its native form so that it reads like
                    // the path the streaming walk reports.
                    out +=
                        std::to_string(error.code().value()) + " " +
                        static_cast<const char*>(vxtest::fromNativePath(error.path1().string())) +
                        ";";
                }
            }
            return out;
        };
        const vxtest::ChildResult child = vxtest::runUnprivileged([&] {
            const std::size_t before = vxtest::openDescriptorCount();
            // Must come before the descriptor limit is lowered, since the limit stays in force for
            // the rest of the child.
            std::string out = thrown(true);
            if (vxtest::openDescriptorCount() != before)
                out += "descriptors left open;";
            // The streaming walk's first failure, which the serial listing throws.
            Recorder recorder;
            // Uses the same filter as listFiles. Folders that cannot be opened are still reported,
            // although the filter leaves folders out of the entries.
            treewalk::walkFolder(top.view(), {bfs::regular_file, true, true}, recorder);
            // This text has no bar in it, so the parent's search for one fails and prints it.
            if (recorder.failures.empty())
                return std::string("no failure in the tree");
            // Recorder writes the path before the code; this turns the two around to match what
            // the lambda above builds.
            out += "|" + std::to_string(recorder.codes.front().value()) + " " +
                   static_cast<const char*>(
                       VxString(recorder.failures.front()
                                    .substr(0, recorder.failures.front().rfind(L' '))
                                    .c_str())) +
                   ";";
            vxtest::limitOpenDescriptors(64);
            out += "|" + thrown(true);
            return out;
        });
        ASSERT_TRUE(child.completed) << child.output;
        const std::size_t bar = child.output.find('|');
        ASSERT_NE(bar, std::string::npos) << child.output;
        const std::string parallel = child.output.substr(0, bar);
        const std::string rest = child.output.substr(bar + 1);
        const std::string first = rest.substr(0, rest.find('|'));
        // These two checks make sure that the reference really is a failure, so the comparisons
        // below cannot pass on empty text or on a successful listing.
        EXPECT_NE(first.find(';'), std::string::npos) << child.output;
        EXPECT_EQ(first.find("listed"), std::string::npos) << child.output;
        // Any "descriptors left open" text would be part of this string too and break the
        // equality.
        EXPECT_EQ(parallel, first + first + first);
        EXPECT_EQ(rest, first + "|" + first + first + first);
    }
}

// Uses the public calls without options, where the other random-tree test asks for as many threads
// as the machine allows.
TEST(TreeWalk, StreamsTheListingOfRandomTrees) {
    for (unsigned seed : {11u, 12u}) {
        SCOPED_TRACE(seed);
        TempDir dir;
        const VxString top = dir.folder(L"top");
        std::vector<std::string> folders;
        makeRandomTree(dir.native("top"), seed, 600, &folders);
        vxtest::makeLink("missing", folders[5] + "/dangling");
        EXPECT_EQ(vxtest::texts(VxFileSystem::list(top, true)),
                  streamed(top, bfs::status_error, true));
        EXPECT_EQ(vxtest::texts(VxFileSystem::listFiles(top, true)),
                  streamed(top, bfs::regular_file, true));
        EXPECT_EQ(vxtest::texts(VxFileSystem::listDirectories(top, true)),
                  streamed(top, bfs::directory_file, true));
        EXPECT_EQ(vxtest::texts(VxFileSystem::listFilenames(top, true)),
                  streamed(top, bfs::status_error, false));
    }
}

TEST(TreeWalk, TheListingThrowsAtTheFirstFailureTheStreamReports) {
    // Several failures in different branches: the listing's exception names the one that the
    // streaming walk reports first.
    TempDir dir;
    const VxString top = dir.folder(L"top");
    std::vector<std::string> folders;
    makeRandomTree(dir.native("top"), 21, 500, &folders);
    // Needs more than 450 folders in the list.
    for (std::size_t locked : {std::size_t{40}, std::size_t{300}, std::size_t{450}})
        ::chmod(folders[locked].c_str(), 0);
    const vxtest::ChildResult child = vxtest::runUnprivileged([&] {
        // The streaming walk's failures, in the order it meets them.
        Recorder recorder;
        treewalk::walkFolder(top.view(), {bfs::status_error, true, true}, recorder);
        if (recorder.failures.empty())
            return std::string("no failure in the tree");
        std::string out;
        // Cut at the last space to drop the code: this test compares paths alone.
        const std::wstring first = recorder.failures.front();
        out += static_cast<const char*>(VxString(first.substr(0, first.rfind(L' ')).c_str()));
        for (int round = 0; round < 3; ++round) {
            try {
                VxFileSystem::list(top, true);
                out += ";listed";
            } catch (const bfs::filesystem_error& error) {
                out += ";" + static_cast<std::string>(static_cast<const char*>(
                                 vxtest::fromNativePath(error.path1().string())));
            }
        }
        return out;
    });
    ASSERT_TRUE(child.completed) << child.output;
    // If the child found no failure, its text has no semicolon and the whole of it becomes first;
    // the expected string then repeats it four times and cannot equal the output, so the test
    // fails.
    const std::string first = child.output.substr(0, child.output.find(';'));
    std::string expected = first;
    for (int round = 0; round < 3; ++round)
        expected += ";" + first;
    EXPECT_EQ(child.output, expected);
}

TEST(TreeWalk, SizesAndRemovalCountTheirProgress) {
    TempDir dir;
    const VxString top = dir.folder(L"top");
    const unsigned long long bytes = makeRandomTree(dir.native("top"), 31, 200);
    vxtest::LastProgress measured;
    unsigned long long total = 0;
    // The returned total and the last progress report must both agree with the bytes written, so
    // the final report may not lag behind the result.
    VxFileSystem::getFolderSize(top, total, measured.watching());
    EXPECT_EQ(total, bytes);
    EXPECT_EQ(measured.last.bytes, bytes);
    EXPECT_GT(measured.last.entries, 200u);
    EXPECT_FALSE(measured.named.empty());

    // Removal counts each entry it removes: the listing's entries below the top.
    const std::size_t entries = VxFileSystem::list(top, true).count();
    vxtest::LastProgress removed;
    EXPECT_TRUE(VxFileSystem::removeAll(top, removed.watching()));
    EXPECT_EQ(removed.last.entries, entries);
    EXPECT_NE(removed.named.find(L"top"), std::wstring::npos);
}

#endif // !defined(_WIN32)

} // namespace
