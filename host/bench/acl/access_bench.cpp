// The access check's cost per call, lock included: a granted name from the main window's
// page, a refused one from the same page, and a granted name from a remote page.
#include <benchmark/benchmark.h>

#include "acl/access.hpp"
#include "config/permissions.hpp"

namespace {

void check(benchmark::State& state, const char* name, const char* origin) {
  const acl::Authority authority = config::make_authority();
  const acl::CallSite site{.window_label = "main", .webview_label = "main", .origin = origin};
  for (auto _ : state) {
    auto verdict = acl::check_access(authority, name, site);
    benchmark::DoNotOptimize(verdict);
  }
}

void BM_AccessGranted(benchmark::State& state) { check(state, "plugin:log|log", "app://localhost"); }
void BM_AccessRefused(benchmark::State& state) { check(state, "plugin:window|set_title", "app://localhost"); }
void BM_AccessRemote(benchmark::State& state) { check(state, "plugin:log|log", "https://example.com"); }
void BM_AccessExempt(benchmark::State& state) { check(state, "plugin:channel|fetch", "app://localhost"); }

}  // namespace

BENCHMARK(BM_AccessGranted);
BENCHMARK(BM_AccessRefused);
BENCHMARK(BM_AccessRemote);
BENCHMARK(BM_AccessExempt);
