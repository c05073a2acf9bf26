// Byte counts for people.
#include <VxFileSystem.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <locale>
#include <string>
#include <vector>

namespace {

using Tavrin::Voxmere::Foundation::VxFileSystem;
using Tavrin::Voxmere::Foundation::VxString;

// Copies the text out before the temporary string that owns it is destroyed at the end of the
// statement.
std::wstring sizeText(unsigned long long bytes) {
    return std::wstring(VxFileSystem::getHumanReadableSize(bytes).view());
}

TEST(HumanReadableSize, WorkedTable) {
    struct Row {
        unsigned long long bytes;
        double mantissa;
        int exponent;
        const wchar_t* text;
    };
    // The unit is chosen before the mantissa is rounded to one decimal. 1126 / 1024 = 1.0996
    // prints as 1.1 KB, and 1048575 / 1024 = 1023.999 prints as 1024.0 KB, not 1.0 MB. The largest
    // count is 16 units of 1024^6 once rounded to a double.
    const std::vector<Row> rows{
        {0ULL, 0.0, 0, L"0 B"},
        {1ULL, 1.0, 0, L"1 B"},
        {1000ULL, 1000.0, 0, L"1000 B"},
        {1023ULL, 1023.0, 0, L"1023 B"},
        {1024ULL, 1.0, 1, L"1.0 KB"},
        {1126ULL, 1.099609375, 1, L"1.1 KB"},
        {1536ULL, 1.5, 1, L"1.5 KB"},
        {10240ULL, 10.0, 1, L"10.0 KB"},
        {999999ULL, 976.5615234375, 1, L"976.6 KB"},
        {1048575ULL, 1023.9990234375, 1, L"1024.0 KB"},
        {1048576ULL, 1.0, 2, L"1.0 MB"},
        {123456789ULL, 117.73756885528564, 2, L"117.7 MB"},
        {5368709120ULL, 5.0, 3, L"5.0 GB"},
        {1099511627776ULL, 1.0, 4, L"1.0 TB"},
        {1152921504606846976ULL, 1.0, 6, L"1.0 EB"},
        {18446744073709551615ULL, 16.0, 6, L"16.0 EB"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bytes);
        const VxFileSystem::Base1024 split = VxFileSystem::scientificNotationBase1024(row.bytes);
        EXPECT_DOUBLE_EQ(split.mantissa, row.mantissa);
        EXPECT_EQ(split.exponent, row.exponent);
        EXPECT_EQ(sizeText(row.bytes), row.text);
    }
}

TEST(HumanReadableSize, BytesArePrintedAsWholeNumbers) {
    // Starts at 1 because zero is a row of the table above. Below 1024 the mantissa is the count
    // itself, so it is compared exactly.
    for (unsigned long long bytes = 1; bytes < 1024; ++bytes) {
        const VxFileSystem::Base1024 split = VxFileSystem::scientificNotationBase1024(bytes);
        ASSERT_EQ(split.exponent, 0) << bytes;
        ASSERT_EQ(split.mantissa, static_cast<double>(bytes));
        ASSERT_EQ(sizeText(bytes), std::to_wstring(bytes) + L" B");
    }
}

TEST(HumanReadableSize, PowersOf1024AndJustBelowThem) {
    const wchar_t* units[] = {L"B", L"KB", L"MB", L"GB", L"TB", L"PB", L"EB"};
    for (int exponent = 1; exponent <= 6; ++exponent) {
        SCOPED_TRACE(exponent);
        // 1024^n is 2^(10n), up to 2^60 here, which needs the 64-bit literal: an int could not be
        // shifted that far.
        const unsigned long long power = 1ULL << (10 * exponent);
        const VxFileSystem::Base1024 split = VxFileSystem::scientificNotationBase1024(power);
        EXPECT_EQ(split.exponent, exponent);
        EXPECT_EQ(split.mantissa, 1.0);
        EXPECT_EQ(sizeText(power), std::wstring(L"1.0 ") + units[exponent]);
        // One below the power keeps the smaller unit (1023 B is a whole number of bytes;
        // from 1024^5 - 1 on, the count's logarithm is within rounding of a multiple of
        // 10, and either unit may come).
        if (exponent >= 2 && exponent <= 4) {
            // For 1024^2 - 1 the mantissa is 1024 - 1/1024 = 1023.99902. It stays below 1024, so
            // the unit does not change, yet one decimal rounds it up to "1024.0". For higher
            // exponents it lies closer still to 1024.
            const auto below = VxFileSystem::scientificNotationBase1024(power - 1);
            EXPECT_EQ(below.exponent, exponent - 1);
            EXPECT_LT(below.mantissa, 1024.0);
            EXPECT_GT(below.mantissa, 1023.99);
            EXPECT_EQ(sizeText(power - 1), std::wstring(L"1024.0 ") + units[exponent - 1]);
        }
    }
}

TEST(HumanReadableSize, MantissaAndExponentGiveBackTheCount) {
    std::vector<unsigned long long> counts;
    for (int bit = 0; bit < 64; ++bit) {
        const unsigned long long power = 1ULL << bit;
        // Takes each power of two, its successor, a count a third larger and the last count before
        // the next power. For bit 63, power * 2 wraps to 0, and subtracting 1 gives the largest
        // count, which is well defined for unsigned numbers.
        counts.insert(counts.end(), {power, power + 1, power + power / 3, power * 2 - 1});
    }
    counts.push_back(std::numeric_limits<std::uint64_t>::max());
    for (const unsigned long long count : counts) {
        SCOPED_TRACE(count);
        const VxFileSystem::Base1024 split = VxFileSystem::scientificNotationBase1024(count);
        ASSERT_GE(split.exponent, 0);
        ASSERT_LE(split.exponent, 6);
        // Both sides are doubles: counts above 2^53 may already be rounded by the conversion, so
        // the count is given back only to double precision.
        EXPECT_DOUBLE_EQ(split.mantissa * std::pow(1024.0, split.exponent),
                         static_cast<double>(count));
        // (The logarithm of 1024^5 - 1 rounds to 50: it may come as a mantissa below 1.)
        if (split.exponent >= 1 && count != (1ULL << 50) - 1) {
            EXPECT_GE(split.mantissa, 1.0);
            EXPECT_LT(split.mantissa, 1024.0);
        }
    }
}

/// A decimal comma and groups of three digits separated by points.
class CommaPunctuation : public std::numpunct<wchar_t> {
protected:
    wchar_t do_decimal_point() const override { return L','; }
    wchar_t do_thousands_sep() const override { return L'.'; }
    // The character has the value 3, not the digit '3'. The last group size repeats, so groups of
    // three go on to the left.
    std::string do_grouping() const override { return "\3"; }
};

/// Makes `locale` the global C++ locale while it lives.
class GlobalLocale {
public:
    // std::locale::global installs the new locale and returns the one it replaces, so a single
    // call both switches and saves.
    explicit GlobalLocale(const std::locale& locale) : m_previous(std::locale::global(locale)) {}
    ~GlobalLocale() { std::locale::global(m_previous); }
    // A copy would put the saved locale back a second time, possibly after another one had been
    // installed.
    GlobalLocale(const GlobalLocale&) = delete;
    GlobalLocale& operator=(const GlobalLocale&) = delete;

private:
    std::locale m_previous;
};

TEST(HumanReadableSize, FollowsTheGlobalLocale) {
    {
        // The locale takes ownership of the facet and deletes it with its last user, so nothing
        // else may delete it.
        const GlobalLocale comma(std::locale(std::locale::classic(), new CommaPunctuation));
        EXPECT_EQ(sizeText(1536), L"1,5 KB");
        // Grouping also applies to whole byte counts, which have no decimal part.
        EXPECT_EQ(sizeText(1000), L"1.000 B");
        // Here the point groups digits and the comma starts the decimals: this is 1024.0 KB in the
        // classic form.
        EXPECT_EQ(sizeText(1048575), L"1.024,0 KB");
        EXPECT_EQ(sizeText(18446744073709551615ULL), L"16,0 EB");
        EXPECT_EQ(sizeText(0), L"0 B");
    }
    // The classic locale is back: a point and no grouping.
    EXPECT_EQ(sizeText(1536), L"1.5 KB");
    EXPECT_EQ(sizeText(1048575), L"1024.0 KB");
}

} // namespace
