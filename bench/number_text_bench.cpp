// Cost of reading and showing numbers, beside the C library doing the same
// work on the same inputs: the figures that matter are the ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "services/number_text.h"
#include "services/text.h"
#include "support/fake_runtime.h"

namespace {

using morval::NumberKind;

// Size texts as the totals pass reads them, and two with more to do.
const char* const kItems[] = {"12345", "9999999", "", "80", "123.45", "1.2345678901234567E+300"};
const double kValues[] = {12345.0, 9999999.0, 2.0 / 3.0, 123456789012.0, 1E+300, 4.9E-324};

void BM_ParseNumber(benchmark::State& state) {
  morval::FakeRuntime inUse;  // the texts' storage accounts
  const morval::text item(kItems[state.range(0)]);
  for (auto _ : state) {
    benchmark::DoNotOptimize(morval::parseNumber(item, NumberKind::Double));
  }
  state.SetLabel(kItems[state.range(0)]);
}

void BM_Strtod(benchmark::State& state) {
  const std::string item(kItems[state.range(0)]);
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::strtod(item.c_str(), nullptr));
  }
  state.SetLabel(item);
}

void BM_FormatDouble(benchmark::State& state) {
  morval::FakeRuntime inUse;  // the texts' storage accounts
  const double value = kValues[state.range(0)];
  for (auto _ : state) {
    morval::text shown = morval::formatDouble(value);
    benchmark::DoNotOptimize(shown);
  }
  state.SetLabel(std::string(morval::formatDouble(value).bytes()));
}

void BM_Snprintf(benchmark::State& state) {
  const double value = kValues[state.range(0)];
  char buffer[32];
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::snprintf(buffer, sizeof buffer, "%.16g", value));
    benchmark::ClobberMemory();
  }
  state.SetLabel(buffer);
}

BENCHMARK(BM_ParseNumber)->DenseRange(0, 5);
BENCHMARK(BM_Strtod)->DenseRange(0, 5);
BENCHMARK(BM_FormatDouble)->DenseRange(0, 5);
BENCHMARK(BM_Snprintf)->DenseRange(0, 5);

}  // namespace

BENCHMARK_MAIN();
