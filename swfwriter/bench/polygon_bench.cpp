// Intersecting and uniting two polygons of n edges each: star-shaped rings
// around one centre with random radii, so the two cross about n times.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "swfwriter/geom/gfxpoly.h"
#include "swfwriter/gfx/gfx_tools.h"
#include "swfwriter/tags/mem.h"

namespace {

// Times gfxpoly_intersect, gfxpoly_union and gfxpoly_from_fill on closed rings of n edges. The
// rings come from equal angle steps with radii drawn from a seeded generator, so a seed gives the
// same ring in each run. The two-polygon benchmarks build their operands before the loop, which
// keeps the conversion out of their times. The edge count is passed on as the problem size for the
// n log n fit.
gfxline* star(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> radius(300, 500);
  gfxline* first = nullptr;
  gfxline** link = &first;
  for (int k = 0; k <= n; k++) {
    double t = 2 * M_PI * (k % n) / n;
    double r = radius(rng);
    gfxline* l = (gfxline*)mem_calloc(sizeof(gfxline));
    l->type = k ? gfx_lineTo : gfx_moveTo;
    l->x = 500 + r * std::cos(t);
    l->y = 500 + r * std::sin(t);
    // The last point repeats the first exactly, since its own random radius would leave the ring
    // open. For n = 10 the list has 11 points: one move and ten lines.
    if (k == n) {
      l->x = first->x;
      l->y = first->y;
    }
    *link = l;
    // link points at the next field to fill, so appending needs no special case for the first
    // point.
    link = &l->next;
  }
  return first;
}

// Owns both polygons and frees them at the end of the benchmark, so it must not be copied. The
// outlines are freed as soon as they are converted.
struct Pair {
  gfxpoly* a;
  gfxpoly* b;
  explicit Pair(int n) {
    gfxline* la = star(n, 1);
    gfxline* lb = star(n, 2);
    a = gfxpoly_from_fill(la);
    b = gfxpoly_from_fill(lb);
    gfxline_free(la);
    gfxline_free(lb);
  }
  ~Pair() {
    gfxpoly_free(a);
    gfxpoly_free(b);
  }
};

void BM_Intersect(benchmark::State& state) {
  Pair p((int)state.range(0));
  int failed = 0;
  for (auto _ : state) {
    gfxpoly* r = gfxpoly_intersect(p.a, p.b);
    // A null result is counted and shown as a counter; it does not stop the run.
    if (!r) failed++;
    benchmark::DoNotOptimize(r);
    gfxpoly_free(r);
  }
  state.counters["failed"] = failed;
  state.SetComplexityN(state.range(0));
}

void BM_Union(benchmark::State& state) {
  Pair p((int)state.range(0));
  for (auto _ : state) {
    gfxpoly* r = gfxpoly_union(p.a, p.b);
    benchmark::DoNotOptimize(r);
    gfxpoly_free(r);
  }
  state.SetComplexityN(state.range(0));
}

void BM_FromFill(benchmark::State& state) {
  gfxline* l = star((int)state.range(0), 3);
  for (auto _ : state) {
    gfxpoly* r = gfxpoly_from_fill(l);
    benchmark::DoNotOptimize(r);
    gfxpoly_free(r);
  }
  gfxline_free(l);
  state.SetComplexityN(state.range(0));
}

}  // namespace

BENCHMARK(BM_Intersect)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Complexity(benchmark::oNLogN);
BENCHMARK(BM_Union)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Complexity(benchmark::oNLogN);
BENCHMARK(BM_FromFill)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Complexity(benchmark::oNLogN);

BENCHMARK_MAIN();
