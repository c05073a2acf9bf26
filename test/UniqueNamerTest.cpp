// Names that are unique within one namer.
#include <VxUniqueNamer.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Tavrin::Voxmere::Foundation::VxUniqueNamer;

// A list's order matters, since a namer's earlier requests decide its later answers.
struct Request {
    std::wstring name;
    std::wstring answer;
};

// The namer comes in by reference, so a second list carries on from the state the first one left.
// A mismatch does not stop the loop, so one wrong number can cause further failures later in the
// same list.
void expectAnswers(VxUniqueNamer& namer, const std::vector<Request>& requests) {
    for (const Request& request : requests)
        EXPECT_EQ(namer.add(request.name), request.answer) << "add of \"" << request.name << "\"";
}

// Asking for "report (3)" directly takes that name, so the fourth plain "report" passes over 3 and
// gets 4. In the second list "report" resumes after 4 and gets 5, while "report (3)", given once
// so far, starts its own count at 1.
TEST(UniqueNamer, WorkedExample) {
    VxUniqueNamer namer;
    expectAnswers(namer, {
                             {L"report", L"report"},
                             {L"report", L"report (1)"},
                             {L"report", L"report (2)"},
                             {L"report (3)", L"report (3)"},
                             {L"report", L"report (4)"},
                             {L"report (1)", L"report (1) (1)"},
                             {L"Report", L"Report"},
                             {L"", L""},
                             {L"", L" (1)"},
                         });

    // Every answer above is recorded with a counter, and every requested name carries on
    // from where its last search ended: the next request for each gives its next number.
    expectAnswers(namer, {
                             {L"report", L"report (5)"},
                             {L"report (1)", L"report (1) (2)"},
                             {L"report (1) (1)", L"report (1) (1) (1)"},
                             {L"report (2)", L"report (2) (1)"},
                             {L"report (3)", L"report (3) (1)"},
                             {L"report (4)", L"report (4) (1)"},
                             {L"report (5)", L"report (5) (1)"},
                             {L"Report", L"Report (1)"},
                             {L"", L" (2)"},
                             {L" (1)", L" (1) (1)"},
                         });
}

TEST(UniqueNamer, NumberingRules) {
    struct Case {
        const char* what;
        std::vector<Request> requests;
    };
    // In the "x" case 1, 2 and 4 are taken first: the second "x" passes over 1 and 2 to get 3, and
    // the third passes over 4 to get 5.
    const std::vector<Case> cases{
        {"repeated requests count up from 1", {{L"a", L"a"}, {L"a", L"a (1)"}, {L"a", L"a (2)"}}},
        {"letter case counts", {{L"report", L"report"}, {L"Report", L"Report"}}},
        {"a numbered name asked for directly is skipped",
         {{L"report (1)", L"report (1)"}, {L"report", L"report"}, {L"report", L"report (2)"}}},
        {"several taken numbers are skipped in one search",
         {{L"x (1)", L"x (1)"},
          {L"x (2)", L"x (2)"},
          {L"x (4)", L"x (4)"},
          {L"x", L"x"},
          {L"x", L"x (3)"},
          {L"x", L"x (5)"}}},
        {"a handed-out numbered name gets a second number",
         {{L"report", L"report"}, {L"report", L"report (1)"}, {L"report (1)", L"report (1) (1)"}}},
        {"the empty name is a name", {{L"", L""}, {L"", L" (1)"}, {L" (1)", L" (1) (1)"}}},
        {"spaces and every other unit count",
         {{L"a", L"a"}, {L"a ", L"a "}, {L" a", L" a"}, {L"a (1) ", L"a (1) "}, {L"a", L"a (1)"}}},
        {"an embedded NUL is an ordinary unit",
         {{std::wstring(L"a\0b", 3), std::wstring(L"a\0b", 3)},
          {L"a", L"a"},
          {std::wstring(L"a\0b", 3), std::wstring(L"a\0b (1)", 7)}}},
        {"units outside the ASCII range compare exactly",
         {{L"\u00E9t\u00E9", L"\u00E9t\u00E9"},
          {L"e\u0301te\u0301", L"e\u0301te\u0301"},
          {L"\u00C9T\u00C9", L"\u00C9T\u00C9"},
          {L"\u00E9t\u00E9", L"\u00E9t\u00E9 (1)"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Several cases begin with "report" or "a", which would come back numbered if an earlier
        // case's names were still recorded.
        VxUniqueNamer namer;
        expectAnswers(namer, c.requests);
    }
}

TEST(UniqueNamer, ManyRequestsForOneNameGiveEveryNumberInOrder) {
    VxUniqueNamer namer;
    ASSERT_EQ(namer.add(L"n"), L"n");
    // ASSERT ends the test at the first wrong number instead of reporting the later passes too.
    for (std::size_t k = 1; k <= 1200; ++k)
        ASSERT_EQ(namer.add(L"n"), L"n (" + std::to_wstring(k) + L")");
    // Every one of them is taken now.
    EXPECT_EQ(namer.add(L"n (10)"), L"n (10) (1)");
    EXPECT_EQ(namer.add(L"n (1200)"), L"n (1200) (1)");
    // This number is still free, so the request gets it unchanged, and the next "n" has to go from
    // 1200 to 1202.
    EXPECT_EQ(namer.add(L"n (1201)"), L"n (1201)");
    EXPECT_EQ(namer.add(L"n"), L"n (1202)");
}

TEST(UniqueNamer, SeparateNamersShareNothing) {
    VxUniqueNamer first;
    VxUniqueNamer second;
    EXPECT_EQ(first.add(L"report"), L"report");
    EXPECT_EQ(first.add(L"report"), L"report (1)");
    // `second` has not seen this name, although `first` has given it out. Later both answer
    // "report (2)": `first` by counting, `second` because 1 was asked for directly.
    EXPECT_EQ(second.add(L"report (1)"), L"report (1)");
    EXPECT_EQ(second.add(L"report"), L"report");
    EXPECT_EQ(first.add(L"report"), L"report (2)");
    EXPECT_EQ(second.add(L"report"), L"report (2)");
}

TEST(UniqueNamer, ACopyTakesASnapshotThatEvolvesSeparately) {
    VxUniqueNamer original;
    original.add(L"report");
    original.add(L"report");

    // The table holds "report" and "report (1)" here, so 2 is next on both sides. With a shared
    // table the original would answer "report (3)" below.
    VxUniqueNamer copy(original);
    EXPECT_EQ(copy.add(L"report"), L"report (2)");
    EXPECT_EQ(copy.add(L"only in the copy"), L"only in the copy");
    EXPECT_EQ(original.add(L"report"), L"report (2)");
    EXPECT_EQ(original.add(L"only in the copy"), L"only in the copy");

    VxUniqueNamer copyOfCopy(copy);
    EXPECT_EQ(copyOfCopy.add(L"report"), L"report (3)");
    EXPECT_EQ(copy.add(L"report"), L"report (3)");

    const VxUniqueNamer empty;
    VxUniqueNamer fromEmpty(empty);
    EXPECT_EQ(fromEmpty.add(L"report"), L"report");
}

TEST(UniqueNamer, AssignmentReplacesTheTableWithASnapshot) {
    VxUniqueNamer source;
    source.add(L"a");
    VxUniqueNamer target;
    // "b" goes in twice so that a leftover table would show: the next answer would then be "b (2)"
    // instead of "b".
    target.add(L"b");
    target.add(L"b");

    target = source; // the old table of `target` goes
    EXPECT_EQ(target.add(L"b"), L"b");
    EXPECT_EQ(target.add(L"a"), L"a (1)");
    EXPECT_EQ(source.add(L"a"), L"a (1)");
    EXPECT_EQ(source.add(L"b"), L"b");

    // Chained, and onto a namer that was itself copied.
    VxUniqueNamer third(target);
    VxUniqueNamer fourth;
    // Assignment groups from the right: `third` takes the table of `source`, then `fourth` takes
    // it from `third`. It holds "a" and "a (1)", and each of the three namers then gives 2 from
    // its own count.
    fourth = third = source;
    EXPECT_EQ(third.add(L"a"), L"a (2)");
    EXPECT_EQ(fourth.add(L"a"), L"a (2)");
    EXPECT_EQ(source.add(L"a"), L"a (2)");

    target = VxUniqueNamer(); // from a temporary
    EXPECT_EQ(target.add(L"a"), L"a");
}

TEST(UniqueNamer, SelfAssignmentKeepsTheTable) {
    VxUniqueNamer namer;
    namer.add(L"report");
    // If self-assignment emptied the table before reading it, the next answer would be plain
    // "report". The second round repeats the check with a counter already in use.
    VxUniqueNamer& same = namer;
    namer = same;
    EXPECT_EQ(namer.add(L"report"), L"report (1)");
    namer = same;
    EXPECT_EQ(namer.add(L"report"), L"report (2)");
}

TEST(UniqueNamer, DestroyedThroughItsVirtualDestructor) {
    std::vector<std::unique_ptr<VxUniqueNamer>> namers;
    namers.push_back(std::make_unique<VxUniqueNamer>());
    namers.front()->add(L"x");
    // The copy is built before push_back can move the vector's storage, so front() is still valid
    // when it is read.
    namers.push_back(std::make_unique<VxUniqueNamer>(*namers.front()));
    *namers.front() = *namers.back();
    EXPECT_EQ(namers.back()->add(L"x"), L"x (1)");
    namers.clear(); // every table is released exactly once (checked by the sanitizer build)
}

} // namespace
