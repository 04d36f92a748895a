// Text toolbox: tag stripping of a large fragment (each step one pass over the text).
#include "YStringTools/YStringTools.h"

#include <benchmark/benchmark.h>

namespace
{
// About 1 MiB of markup holding 100 000 tags, with blank runs, line breaks and references.
std::wstring MakeFragment()
{
    std::wstring const piece = L"<b>t  x&#x41;\n a</b>";
    std::wstring html;
    html.reserve(50000 * (piece.size() + 1));
    for (int i = 0; i < 50000; ++i)
        html += piece + (i % 2 ? L" " : L"\t");
    return html;
}

void BM_StripHTMLTags(benchmark::State& state)
{
    std::wstring const html = MakeFragment();
    for (auto _ : state)
    {
        std::wstring text = YStringTools::StripHTMLTags(html);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(html.size() * sizeof(wchar_t)));
}

void BM_URLEncodeDecode(benchmark::State& state)
{
    std::string bytes;
    for (int i = 0; i < (1 << 20); ++i)
        bytes += static_cast<char>(i * 31);
    for (auto _ : state)
    {
        std::string back = YStringTools::URLDecode(YStringTools::URLEncode(bytes));
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}
} // namespace

BENCHMARK(BM_StripHTMLTags)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_URLEncodeDecode)->Unit(benchmark::kMillisecond);
