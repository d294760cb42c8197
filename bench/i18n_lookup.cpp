// Message lookups run for every text of every frame; message files are
// parsed whenever the language changes.
#include <benchmark/benchmark.h>

#include "embedded/assets.h"
#include "i18n/fluent_syntax.h"
#include "i18n/lookup.h"

namespace {

// Times single message lookups, then the heavier work of parsing a file and switching language.
// The lookups take no language argument: they rely on a choice shared by the whole process, so a
// case that changes it also affects the cases run after it.
void BM_LookupPlain(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vk::i18n::i18n_text("settings-heading-directories"));
}
BENCHMARK(BM_LookupPlain);

void BM_LookupWithArgs(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(vk::i18n::i18n_text_with_args(
        "install-modal-page-install-modal-of-total-pages", {{"page", "3"}, {"total_pages", "12"}}));
  }
}
BENCHMARK(BM_LookupWithArgs);

void BM_LookupFallbackToEnglish(benchmark::State& state) {
  vk::i18n::choose_ui_language("es");
  for (auto _ : state) benchmark::DoNotOptimize(vk::i18n::i18n_text("discord-link-status-player-required"));
  // Puts English back, as the choice outlives this case.
  vk::i18n::choose_ui_language("en");
}
BENCHMARK(BM_LookupFallbackToEnglish);

void BM_ParseEnglishFile(benchmark::State& state) {
  // The path must name an embedded file, since the result is dereferenced at once. Finding it
  // before the loop leaves only parsing in the timing.
  const std::string_view text = *vk::assets::find("locales/en/main.ftl");
  for (auto _ : state) benchmark::DoNotOptimize(vk::i18n::fluent::parse(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseEnglishFile);

void BM_ChooseLanguage(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vk::i18n::choose_ui_language("de"));
}
BENCHMARK(BM_ChooseLanguage);

}  // namespace
