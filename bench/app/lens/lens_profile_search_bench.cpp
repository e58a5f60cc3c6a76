// Filtering 5000 lens profiles for a two-word search with the manager's rule
// (words at spaces, canonical composition, lower case), beside a plain
// lower-case substring loop over the same fields in the same run. Reports
// the median of each over 31 rounds, in microseconds, and their ratio.

#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <vector>

#include "palomir/develop/lens/lens_profile_list.hpp"

namespace {

using palomir::develop::profileSearchFields;
using palomir::develop::searchMatches;
namespace v1 = palomir::v1;

// Everything derives from n, so each run searches the same list.
std::vector<v1::LensProfile> profiles(int count) {
    const char* makers[] = {"Sigma", "Zeiss", "Tamron", "Samyang", "Voigtländer", "Tokina"};
    const char* kinds[] = {"Art", "Contemporary", "Sports", "Macro", "Planar", "Sonnar"};
    std::vector<v1::LensProfile> out;
    out.reserve(std::size_t(count));
    for (int n = 0; n < count; ++n) {
        v1::LensProfile profile;
        const std::string maker = makers[n % 6];
        // Focal lengths run from 14 to 199, then repeat.
        const std::string focal = std::to_string(14 + n % 186);
        profile.set_lens_profile_id(std::to_string(n));
        // The fixture's names, made once before any timing, read best joined so.
        // NOLINTBEGIN(performance-inefficient-string-concatenation)
        profile.set_name(maker + " " + focal + "mm F" + std::to_string(1 + n % 4) + ".4 " +
                         kinds[(n / 6) % 6]);
        profile.set_file_name(maker + "_" + focal + "_" + std::to_string(n) + ".lcp");
        profile.add_lenses(maker + " " + focal + "mm " + kinds[(n / 6) % 6]);
        profile.add_lenses(maker + " " + focal + "mm Lens");
        // NOLINTEND(performance-inefficient-string-concatenation)
        profile.add_cameras("Camera " + std::to_string(n % 40));
        profile.add_cameras("Body " + std::to_string(n % 17));
        out.push_back(std::move(profile));
    }
    return out;
}

// The baseline: both words lower-cased, each field lower-cased, contains.
bool plainMatches(const QStringList& words, const QStringList& fields) {
    // Every word must occur in some field, though not the same one. Only the fields are
    // lower-cased here, so the words must arrive in lower case; an empty word list matches
    // everything.
    for (const QString& word : words) {
        bool found = false;
        for (const QString& field : fields)
            if (field.toLower().contains(word)) {
                found = true;
                break;
            }
        if (!found) return false;
    }
    return true;
}

// Sorts its own copy and needs at least one value. With 31 values it returns the one at index 15,
// the true middle.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_LensProfileSearch(benchmark::State& state) {
    const std::vector<v1::LensProfile> list = profiles(5000);
    const QString search = QStringLiteral("sigma art");
    // Split and lower-cased ahead of the timing, so the baseline pays only for its fields.
    const QStringList words{QStringLiteral("sigma"), QStringLiteral("art")};
    std::vector<double> rule;
    std::vector<double> plain;
    std::size_t kept = 0;
    for (auto _ : state) {
        // Rule and baseline alternate within each round, so a slow spell of the machine tends to
        // touch both.
        for (int round = 0; round < 31; ++round) {
            // Both timed spans include building the search fields of each profile, so the ratio
            // compares whole passes, not matching alone.
            auto begin = std::chrono::steady_clock::now();
            std::size_t found = 0;
            for (const v1::LensProfile& profile : list)
                found += searchMatches(search, profileSearchFields(profile));
            auto end = std::chrono::steady_clock::now();
            rule.push_back(std::chrono::duration<double, std::micro>(end - begin).count());
            kept = found;

            begin = std::chrono::steady_clock::now();
            found = 0;
            for (const v1::LensProfile& profile : list)
                found += plainMatches(words, profileSearchFields(profile));
            end = std::chrono::steady_clock::now();
            plain.push_back(std::chrono::duration<double, std::micro>(end - begin).count());
            // Nothing else reads the baseline's count, so this keeps the compiler from dropping
            // its loop.
            benchmark::DoNotOptimize(found);
        }
    }
    state.counters["rule_median_us"] = median(rule);
    state.counters["plain_median_us"] = median(plain);
    // Above 1, the rule is slower than the plain loop.
    state.counters["ratio"] = median(rule) / median(plain);
    state.counters["matches"] = double(kept);
}
// One iteration is enough because the body repeats its own rounds; the time the library prints
// covers all 62 passes, so read the counters instead.
BENCHMARK(BM_LensProfileSearch)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
