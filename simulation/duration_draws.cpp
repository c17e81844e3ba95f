#include "simulation/duration_draws.h"

#include "simulation/law_samplers.h"
#include "simulation/run_words.h"

#include <algorithm>
#include <cmath>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace srcpsp {
namespace {

int drawnActivities(const DurationModel& model) {
  return std::max(static_cast<int>(model.rate.size()) - 2, 0);
}

double& slotOf(const DurationSlots& slots, int i) { return slots.base[slots.offset[i]]; }

// The durations of activities 1 to count in index order, two at a time:
// the draws in two chains of the generator, every other state each, and
// the two divisions in one instruction.
void dialogueExponential(const double* rate, int count, RandomSource& source,
                         const DurationSlots& slots) {
  const double* logTable = negativeLogTable();
  constexpr std::uint32_t twoStepMultiplier = randomMultiplier * randomMultiplier;
  constexpr std::uint32_t twoStepIncrement = randomMultiplier * randomIncrement + randomIncrement;
  std::uint32_t odd = source.state * randomMultiplier + randomIncrement;
  std::uint32_t even = odd * randomMultiplier + randomIncrement;
  int i = 1;
  for (; i + 1 <= count; i += 2) {
    const double logs[2] = {logTable[(odd >> 16) & 0x7FFFu], logTable[(even >> 16) & 0x7FFFu]};
    double durations[2];
#if defined(__SSE2__)
    _mm_storeu_pd(durations, _mm_div_pd(_mm_loadu_pd(logs), _mm_loadu_pd(rate + i)));
#else
    durations[0] = logs[0] / rate[i];
    durations[1] = logs[1] / rate[i + 1];
#endif
    slotOf(slots, i) = durations[0];
    slotOf(slots, i + 1) = durations[1];
    source.state = even;
    odd = odd * twoStepMultiplier + twoStepIncrement;
    even = even * twoStepMultiplier + twoStepIncrement;
  }
  if (i <= count) slotOf(slots, i) = logTable[drawRandom(source)] / rate[i];
}

// Activity i takes uniform i-1 of the run (runUniforms, two a block), in
// full precision.
void streamExponential(const double* rate, int count, const StreamKey& key, long long run,
                       const DurationSlots& slots) {
  double uniform[2];
  for (int i = 1; i <= count; i += 2) {
    runUniforms(key, static_cast<std::uint64_t>(run), static_cast<std::uint32_t>((i - 1) / 2),
                uniform);
    slotOf(slots, i) = -std::log(1.0 - uniform[0]) / rate[i];
    if (i < count) slotOf(slots, i + 1) = -std::log(1.0 - uniform[1]) / rate[i + 1];
  }
}

// A duration under a law other than the exponential, from the activity's
// own words.
double sampleActivity(const DurationModel& model, const LawParameters& p, ActivityUniforms& u) {
  switch (model.law) {
    case DurationLaw::uniform:
      return p.low + p.width * nextUniform(u);
    case DurationLaw::beta:
      if (p.betaTable >= 0) return p.low + p.width * tableBeta(model.betaTables[p.betaTable], u);
      return p.low + p.width * standardBeta(p, u);
    case DurationLaw::erlang:
      return p.scale * erlangSum(model.phases, u);
    case DurationLaw::gamma:
      return p.scale * standardGamma(p, 0, u);
    case DurationLaw::lognormal:
      return std::exp(p.mu + p.sigma * standardNormal(u));
    case DurationLaw::exponential:
      break;
  }
  return 0.0;
}

// Activity i of run `run` takes its leadWords of the run's shared words
// after those of the activities before it, then the substream {i, run}
// (law_samplers.h). The words for a worker's runs stay allocated.
void streamOtherLaw(const DurationModel& model, int count, const StreamKey& key, long long run,
                    const DurationSlots& slots) {
  thread_local std::vector<std::uint64_t> words;
  int total = 0;
  for (int i = 1; i <= count; ++i)
    total += model.rate[i] > 0.0 ? leadWords(model, model.parameter[i]) : 0;
  const int blocks = (total + 1) / 2;
  if (words.size() < 2u * blocks) words.resize(2u * blocks);
  runWords(key, static_cast<std::uint64_t>(run), blocks, words.data());
  const std::uint64_t* lead = words.data();
  for (int i = 1; i <= count; ++i) {
    if (!(model.rate[i] > 0.0)) {
      slotOf(slots, i) = 0.0;
      continue;
    }
    const LawParameters& p = model.parameter[i];
    const int leads = leadWords(model, p);
    ActivityUniforms u = activityUniforms(key, run, i, lead, leads);
    slotOf(slots, i) = sampleActivity(model, p, u);
    lead += leads;
  }
}

}  // namespace

const double* negativeLogTable() {
  static const std::vector<double> table = [] {
    std::vector<double> values(32768);
    for (int r = 0; r < 32768; ++r) values[r] = -std::log(1.0 - fractionValue(r));
    return values;
  }();
  return table.data();
}

void drawRunDurations(const DurationModel& model, DurationSource& source, long long run,
                      const DurationSlots& slots) {
  const int count = drawnActivities(model);
  if (model.law != DurationLaw::exponential)
    return streamOtherLaw(model, count, source.key, run, slots);
  if (source.kind == DurationKind::stream)
    streamExponential(model.rate.data(), count, source.key, run, slots);
  else
    dialogueExponential(model.rate.data(), count, source.dialogueStart, slots);
  for (const int i : model.instant) slotOf(slots, i) = 0.0;
}

void skipRuns(const DurationModel& model, DurationSource& source, long long runs) {
  if (source.kind != DurationKind::dialogue || runs <= 0) return;
  skipDraws(source.dialogueStart,
            static_cast<std::uint64_t>(drawnActivities(model)) * static_cast<std::uint64_t>(runs));
}

}  // namespace srcpsp
