// The number reader against the C library: every value equals, bit for bit, what strtod gives in
// the C locale for the bytes the reader consumed, over hand-picked hard cases (rounding ties,
// denormals, the ends of the double range, long digit strings) and random texts; and it keeps '.'
// as the decimal point when LC_NUMERIC names a decimal-comma locale.
#include "config/number.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#include "support/run.hpp"

using vorex::config::read_number;

namespace {

// The reader's value and count against strtod over exactly the consumed bytes (C locale).
void expect_as_strtod(const std::string& s) {
    std::size_t used = 0;
    const double v = read_number(s, &used);
    ASSERT_LE(used, s.size()) << '"' << s << '"';
    if (used == 0) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(v), std::bit_cast<std::uint64_t>(0.0)) << '"' << s << '"';
        return;
    }
    const std::string prefix = s.substr(0, used);
    char* end = nullptr;
    const double want = std::strtod(prefix.c_str(), &end);
    EXPECT_EQ(end, prefix.c_str() + prefix.size()) << '"' << s << "\": strtod stops early";
    EXPECT_EQ(std::bit_cast<std::uint64_t>(v), std::bit_cast<std::uint64_t>(want))
        << '"' << s << "\": " << v << " vs " << want;
}

TEST(ReadNumberExact, HardCasesEqualStrtod) {
    // clang-format off
    const char* cases[] = {
        "0", "-0", "+0", "-0.0e5", "0e999999999999999999999", "-0e-99999999", "000000.000000",
        "1", "+1", "-1", " \t\n\v\f\r 7", "  -.5", "+.5e1", "5.", "-5.e-1", ".5.5", "1e", "1e+",
        "1e-", "1E5", "1e+5", "1e-5", "12.5e3x", "3,5", "1..2", "--1", "+-1", "-+1", "e5", ".e5",
        "0x1p3", "inf", "-infinity", "nan", "NAN(1)", "1.7976931348623157e308",
        "1.7976931348623158e308", "1.7976931348623159e308", "-1.7976931348623159e308",
        "179769313486231580793728971405301e276", "1e308", "1e309", "-1e309", "9e307", "1e999",
        "1e99999999999999999999999", "-1e99999999999999999999999", "2.2250738585072011e-308",
        "2.2250738585072012e-308", "2.2250738585072014e-308", "4.9406564584124654e-324",
        "2.4703282292062327e-324", "2.4703282292062328e-324", "-2.4703282292062328e-324",
        "3e-324", "2e-324", "-2e-324", "1e-320", "1e-330", "1e-999", "-1e-999",
        "1e-99999999999999999999999", "0.000000000000000000000000000000000000001e-300",
        "100000000000000000000000000000000000000000000e263",
        "9007199254740993", "9007199254740992.5", "9007199254740993.0000000000000000000001",
        "0.1", "0.2", "0.3", "1.05", "1.15", "2.675", "0.30000000000000004", "123456789012345678901234567890",
        "8.98846567431158e307", "4.35e-322", "7.2057594037927933e16",
        "1.00000000000000011102230246251565404236316680908203125",
        "1.00000000000000011102230246251565404236316680908203124",
        "1.00000000000000011102230246251565404236316680908203126",
        "2.470328229206232720882538117e-324",
        "0.0000000000000000000000000000000000000000000000000000000000000000000000000000000000000001",
        "99999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
        "99999999999999999999999999999999999999999999999999999999999999999999999999999999999999999",
    };
    // clang-format on
    for (const char* s : cases) expect_as_strtod(s);
    // A long run of digits: the reader must round as strtod does on every one of them.
    expect_as_strtod("0." + std::string(800, '0') + "1e800");
    expect_as_strtod("1" + std::string(400, '0') + "e-400");
    expect_as_strtod("1" + std::string(400, '0') + "e-92");
    expect_as_strtod("4.9406564584124654417656879286822137236505980e-324" + std::string(700, '0') + "1");
}

// Random texts over the bytes that make numbers (fixed seed, so a failure repeats).
TEST(ReadNumberExact, RandomTextsEqualStrtod) {
    constexpr char kAlphabet[] = "0123456789012345678901234567890123456789..eE+- x,";
    std::mt19937 gen(20240611u);
    std::uniform_int_distribution<int> len(0, 30), pick(0, sizeof kAlphabet - 2), exp(-340, 340);
    for (int n = 0; n < 20000; ++n) {
        std::string s;
        for (int i = len(gen); i > 0; --i) s.push_back(kAlphabet[pick(gen)]);
        expect_as_strtod(s);
        // Digits with an exponent near the ends of the double range.
        expect_as_strtod(s.substr(0, s.find_first_not_of("0123456789")) + "." + std::to_string(gen()) + "e" +
                         std::to_string(exp(gen)));
    }
}

// Sets LC_NUMERIC to a decimal-comma Spanish locale for the scope, generating it into a temporary
// directory (LOCPATH) when the system has none; the C locale comes back at the end.
class CommaLocale {
public:
    CommaLocale() {
        for (const char* name : {"es_ES.UTF-8", "es_ES.utf8", "es_ES"})
            if (std::setlocale(LC_NUMERIC, name) != nullptr) return;
        vorex::test::RunOptions o;
        o.program = "localedef";
        const vorex::test::RunResult r = vorex::test::run({"-i", "es_ES", "-f", "UTF-8", dir_.file("es_ES.UTF-8")}, o);
        if (r.status != 0) return;  // no locale sources (Debian package locales)
        setenv("LOCPATH", dir_.path().c_str(), 1);
        std::setlocale(LC_NUMERIC, "es_ES.UTF-8");
        unsetenv("LOCPATH");
    }
    ~CommaLocale() { std::setlocale(LC_NUMERIC, "C"); }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;
    // True when the locale in force writes its decimal point as a comma.
    bool active() const { return std::localeconv()->decimal_point[0] == ','; }

private:
    vorex::test::TempDir dir_;
};

TEST(ReadNumberExact, IgnoresADecimalCommaLocale) {
    const CommaLocale locale;
    if (!locale.active()) GTEST_SKIP() << "no es_ES locale and localedef cannot make one (package locales)";
    ASSERT_EQ(std::strtod("1.05", nullptr), 1.0);  // the C library now stops at the '.'
    struct Case {
        const char* text;
        double want;
        std::size_t used;
    };
    const Case cases[] = {{"1.05", 1.05, 4}, {"-2.5e-1", -0.25, 7}, {"1,05", 1, 1}, {" .5x", 0.5, 3}};
    for (const Case& c : cases) {
        std::size_t used = 0;
        EXPECT_EQ(read_number(c.text, &used), c.want) << c.text;
        EXPECT_EQ(used, c.used) << c.text;
    }
}

}  // namespace
