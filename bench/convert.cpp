// Throughput of the record-text converters that every subfield passes:
// UTF-8 and ISO-8859-2, into and out of SortCode, in MB/s of input.
#include "common/marcconv.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// About 64 KB of catalogue-like text: mostly ASCII with Hungarian letters.
std::string Repeat(const std::string &unit)
{
    // Appends whole copies of unit until the string reaches 64 * 1024 bytes, so the result can run
    // up to one unit past 65536.
    std::string s;
    while (s.size() < 64 * 1024)
        s += unit;
    return s;
}

const std::string &Utf8Text()
{
    // A function-local static, built on first use, before any timed loop starts.
    static const std::string s = Repeat(u8"Árvíztűrő tükörfúrógép / Kovács Ödön ; "
                                        u8"Budapest : Móra, 1987. — 243 p. ; 20 cm. ");
    return s;
}

const std::string &Latin2Text()
{
    // Text of the same kind as Utf8Text, given as single-byte escapes.
    static const std::string s = Repeat("\xC1rv\xEDzt\xFBr\xF5 t\xFCk\xF6rf\xFAr\xF3g\xE9p / Kov\xE1" "cs "
                                        "\xD6" "d\xF6n ; Budapest : M\xF3ra, 1987. \x96 243 p. ; 20 cm. ");
    return s;
}

const std::string &SortText()
{
    // Converts Latin2Text once and keeps the output up to its first NUL. The buffer has room for
    // two bytes per input byte plus a terminator.
    static std::string s;
    if (s.empty()) {
        std::vector<char> out(2 * Latin2Text().size() + 1);
        Latin2ToInternal(Latin2Text().c_str(), out.data());
        s = out.data();
    }
    return s;
}

template <typename F>
void Run(benchmark::State &state, const std::string &in, size_t factor, F f)
{
    // Room for factor output bytes per input byte, plus one for the terminator. The factor is 2
    // into SortCode, 3 out to UTF-8 and 1 out to ISO-8859-2.
    std::vector<char> out(factor * in.size() + 1);
    for (auto _ : state) {
        f(in.c_str(), out.data());
        // These calls stop the compiler from dropping a conversion whose output is never read.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Counts input bytes, so the reported rate is MB/s of input whatever the output size.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in.size()));
}

void BM_Utf8ToInternal(benchmark::State &state)
{
    Run(state, Utf8Text(), 2, [](const char *t, char *o) { return Utf8ToInternal(t, o); });
}

void BM_InternalToUtf8(benchmark::State &state)
{
    Run(state, SortText(), 3, [](const char *t, char *o) { return InternalToUtf8(t, o); });
}

void BM_InternalToUtf8N(benchmark::State &state)
{
    // The length passed, 3 * size + 1, equals the size of the buffer that Run allocates with
    // factor 3.
    Run(state, SortText(), 3, [](const char *t, char *o) { return InternalToUtf8N(t, o, 3 * SortText().size() + 1); });
}

void BM_Latin2ToInternal(benchmark::State &state)
{
    Run(state, Latin2Text(), 2, [](const char *t, char *o) { return Latin2ToInternal(t, o); });
}

void BM_InternalToLatin2(benchmark::State &state)
{
    Run(state, SortText(), 1, [](const char *t, char *o) { return InternalToLatin2(t, o); });
}

void BM_Latin2StringToInternal(benchmark::State &state)
{
    Run(state, Latin2Text(), 2, [](const char *t, char *o) { return Latin2StringToInternal(t, o); });
}

} // namespace

BENCHMARK(BM_Utf8ToInternal);
BENCHMARK(BM_InternalToUtf8);
BENCHMARK(BM_InternalToUtf8N);
BENCHMARK(BM_Latin2ToInternal);
BENCHMARK(BM_InternalToLatin2);
BENCHMARK(BM_Latin2StringToInternal);

BENCHMARK_MAIN();
