// The rule engine against std::regex on the pattern that makes a
// backtracking engine exponential: ^(a+)+$ on a run of a's ending in a b,
// which it rejects only after trying every split of the run. The rule
// engine's time grows with the subject's length; std::regex's doubles with
// each further character.
#include <benchmark/benchmark.h>

#include <cmath>
#include <regex>
#include <string>

#include "Sorvan/Config/RuleRegex.h"

namespace {

constexpr const char* Pathological = "^(a+)+$";
constexpr const char* Installer =
    R"(^(setup|install|installer|uninstall|unins\d*|vc_redist\.[^.]+|.+[-_ ](setup|install|installer))\.exe$)";

std::string RunThenB(benchmark::State& state) { return std::string(static_cast<std::size_t>(state.range(0)), 'a') + "b"; }

void PathologicalRuleRegex(benchmark::State& state) {
    const Sorvan::Config::RuleRegex regex(Pathological);
    const std::string subject = RunThenB(state);
    for (auto _ : state) benchmark::DoNotOptimize(regex.Search(subject));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(PathologicalRuleRegex)->DenseRange(8, 24, 4)->Arg(64)->Arg(128)->Arg(256)->Arg(511)->Complexity(benchmark::oN);

void PathologicalStdRegex(benchmark::State& state) {
    const std::regex regex(Pathological, std::regex::ECMAScript | std::regex::icase);
    const std::string subject = RunThenB(state);
    for (auto _ : state) benchmark::DoNotOptimize(std::regex_search(subject, regex));
    state.SetComplexityN(state.range(0));
}
// Past two dozen characters one search takes seconds.
BENCHMARK(PathologicalStdRegex)->DenseRange(8, 24, 4)->Complexity([](benchmark::IterationCount n) {
    return std::pow(2.0, static_cast<double>(n));
});

// The most a rule can cost: a program of the largest size the engine takes,
// with all of its threads alive at every one of 511 characters (a window
// title's most).
void LargestProgramRuleRegex(benchmark::State& state) {
    const Sorvan::Config::RuleRegex regex("(?:.?){4999}x");
    const std::string subject(511, 'a');
    for (auto _ : state) benchmark::DoNotOptimize(regex.Search(subject));
    state.counters["instructions"] = static_cast<double>(regex.ProgramSize());
}
BENCHMARK(LargestProgramRuleRegex)->Unit(benchmark::kMillisecond);

// The built-in installer rule on an ordinary image name, for scale.
void InstallerRuleRegex(benchmark::State& state) {
    const Sorvan::Config::RuleRegex regex(Installer);
    const std::string subject = "Mozilla Firefox Setup 128.0.exe";
    for (auto _ : state) benchmark::DoNotOptimize(regex.Search(subject));
}
BENCHMARK(InstallerRuleRegex);

void InstallerStdRegex(benchmark::State& state) {
    const std::regex regex(Installer, std::regex::ECMAScript | std::regex::icase);
    const std::string subject = "Mozilla Firefox Setup 128.0.exe";
    for (auto _ : state) benchmark::DoNotOptimize(std::regex_search(subject, regex));
}
BENCHMARK(InstallerStdRegex);

}  // namespace
