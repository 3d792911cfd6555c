// Packing and unpacking a ~50 MB corpus with TZCClass, next to the two
// peers that bound what it can reach: zlib level 9 on the same files alone
// (the compression every member needs, without encryption or archive
// records) and 7-Zip extracting the very same archive.
//
// Run: build/release/bench/bench_zip   (7zz must be on PATH)
// The ratios are printed after the table.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/Text.h"
#include "zip/TZCClass.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const char* const kPassword = "bench password";

struct Corpus {
    fs::path root;     // private temporary directory
    fs::path sources;  // root/src: the files to pack
    std::vector<fs::path> files;
    std::int64_t bytes = 0;
    fs::path archive;  // the corpus packed once by our writer
};

// Set as soon as the corpus directory exists, so that it is removed even
// when building the corpus fails halfway.
fs::path gRoot;

void WriteFile(const fs::path& path, const std::vector<char>& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Prose-like text over a vocabulary large enough that deflate finds it
// about as compressible as ordinary writing.
std::vector<char> MakeText(std::size_t size, std::uint64_t seed) {
    std::mt19937_64 gen(seed);
    std::vector<std::string> words;
    for (int i = 0; i < 4000; ++i) {
        std::string w;
        const int length = 2 + static_cast<int>(gen() % 9);
        for (int k = 0; k < length; ++k) w += static_cast<char>('a' + gen() % 26);
        words.push_back(w);
    }
    // Zipf-like: a few words are very common.
    std::vector<char> out;
    out.reserve(size + 32);
    std::size_t column = 0;
    while (out.size() < size) {
        const double u = std::uniform_real_distribution<double>(0.0, 1.0)(gen);
        const auto& w = words[static_cast<std::size_t>(std::pow(u, 3.0) * (words.size() - 1))];
        out.insert(out.end(), w.begin(), w.end());
        column += w.size() + 1;
        out.push_back(column > 72 ? '\n' : ' ');
        if (column > 72) column = 0;
    }
    out.resize(size);
    return out;
}

// Binary-like data: fixed-size records of counters, small integers, flags
// and a little noise, as in executables and database pages.
std::vector<char> MakeBinary(std::size_t size, std::uint64_t seed) {
    std::mt19937_64 gen(seed);
    std::vector<char> out(size);
    std::uint32_t counter = 0x1000;
    for (std::size_t i = 0; i + 32 <= size; i += 32) {
        counter += 1 + static_cast<std::uint32_t>(gen() % 4);
        const std::uint32_t fields[8] = {counter,
                                         static_cast<std::uint32_t>(gen() % 256),
                                         0x00400000u + static_cast<std::uint32_t>(gen() % 4096) * 16,
                                         0,
                                         static_cast<std::uint32_t>(gen() % 3),
                                         0xFFFFFFFFu,
                                         static_cast<std::uint32_t>(gen()),
                                         counter ^ 0x5A5A5A5Au};
        std::memcpy(out.data() + i, fields, sizeof fields);
    }
    return out;
}

std::vector<char> MakeRandom(std::size_t size, std::uint64_t seed) {
    std::mt19937_64 gen(seed);
    std::vector<char> out(size);
    for (auto& c : out) c = static_cast<char>(gen() >> 56);
    return out;
}

void PackWithOurs(const fs::path& archive, const Corpus& c) {
    sekvora::TZCClass zc(sekvora::Utf8Decode(archive.string()), sekvora::Utf8Decode(kPassword));
    for (const auto& f : c.files) zc.FileList().push_back(sekvora::Utf8Decode(f.string()));
    zc.EncryptZipArchive();
}

const Corpus& GetCorpus() {
    static const Corpus corpus = [] {
        Corpus c;
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/sekvora-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        c.root = pattern;
        gRoot = c.root;
        c.sources = c.root / "src";
        fs::create_directories(c.sources);
        constexpr std::size_t MB = 1000 * 1000;
        const std::vector<std::pair<std::string, std::vector<char>>> files = {
            {"novel.txt", MakeText(12 * MB, 1)},   {"manual.txt", MakeText(8 * MB, 2)},
            {"tool.bin", MakeBinary(9 * MB, 3)},   {"pages.db", MakeBinary(6 * MB, 4)},
            {"photo.jpg", MakeRandom(9 * MB, 5)},  {"movie.mp4", MakeRandom(6 * MB, 6)}};
        for (const auto& [name, data] : files) {
            WriteFile(c.sources / name, data);
            c.files.push_back(c.sources / name);
            c.bytes += static_cast<std::int64_t>(data.size());
        }
        fs::current_path(c.root);
        c.archive = c.root / "corpus.zip";
        PackWithOurs(c.archive, c);
        return c;
    }();
    return corpus;
}

// Mean wall time per iteration of each benchmark, for the ratios at the end.
std::map<std::string, double> gSeconds;

template <class F>
void Measure(benchmark::State& state, const char* key, F&& body) {
    const Corpus& c = GetCorpus();
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        body(c);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    gSeconds[key] = total / static_cast<double>(state.iterations());
    state.SetBytesProcessed(state.iterations() * c.bytes);
}

void BM_OurPack(benchmark::State& state) {
    Measure(state, "pack", [](const Corpus& c) { PackWithOurs(c.root / "pack.zip", c); });
}

// The compression step alone, as the writer does it: level 9, window bits
// 15, memory level 8, default strategy, 1 MiB chunks from file to file.
void BM_ZlibLevel9(benchmark::State& state) {
    Measure(state, "zlib", [](const Corpus& c) {
        std::vector<unsigned char> in(1 << 20), out(1 << 20);
        for (const auto& f : c.files) {
            std::FILE* src = std::fopen(f.c_str(), "rb");
            std::FILE* dst = std::fopen((c.root / "zlib.out").c_str(), "wb");
            if (src == nullptr || dst == nullptr) throw std::runtime_error("zlib bench: cannot open files");
            z_stream z{};
            if (deflateInit2(&z, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
                throw std::runtime_error("deflateInit2 failed");
            }
            int flush = Z_NO_FLUSH;
            do {
                z.avail_in = static_cast<uInt>(std::fread(in.data(), 1, in.size(), src));
                z.next_in = in.data();
                flush = std::feof(src) ? Z_FINISH : Z_NO_FLUSH;
                do {
                    z.avail_out = static_cast<uInt>(out.size());
                    z.next_out = out.data();
                    deflate(&z, flush);
                    std::fwrite(out.data(), 1, out.size() - z.avail_out, dst);
                } while (z.avail_out == 0);
            } while (flush != Z_FINISH);
            deflateEnd(&z);
            std::fclose(src);
            std::fclose(dst);
        }
    });
}

void BM_OurUnpack(benchmark::State& state) {
    Measure(state, "unpack", [](const Corpus& c) {
        const fs::path dir = c.root / "ours-out";
        fs::create_directories(dir);
        fs::current_path(dir);
        sekvora::TZCClass zc(sekvora::Utf8Decode(c.archive.string()), sekvora::Utf8Decode(kPassword));
        zc.DecryptZipArchive();
        fs::current_path(c.root);
    });
}

void BM_SevenZipExtract(benchmark::State& state) {
    Measure(state, "7zz", [](const Corpus& c) {
        std::vector<std::string> args = {"7zz", "x", std::string("-p") + kPassword, "-y", "-bd",
                                         "-o" + (c.root / "7zz-out").string(), c.archive.string()};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int rc = ::posix_spawnp(&pid, "7zz", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) throw std::runtime_error("cannot start 7zz (Debian package 7zip)");
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("7zz x failed");
    });
}

BENCHMARK(BM_OurPack)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ZlibLevel9)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_OurUnpack)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_SevenZipExtract)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const fs::path start = fs::current_path();
    int rc = 0;
    try {
        const Corpus& c = GetCorpus();
        std::printf("corpus: %zu files, %.1f MB; archive %.1f MB\n", c.files.size(), c.bytes / 1e6,
                    static_cast<double>(fs::file_size(c.archive)) / 1e6);
        benchmark::RunSpecifiedBenchmarks();
        auto ratio = [](const char* a, const char* b) {
            return gSeconds.count(a) != 0 && gSeconds.count(b) != 0 ? gSeconds[a] / gSeconds[b] : 0.0;
        };
        if (ratio("pack", "zlib") > 0) std::printf("ratio our pack / zlib level 9 alone: %.2f\n", ratio("pack", "zlib"));
        if (ratio("unpack", "7zz") > 0) std::printf("ratio our unpack / 7zz x: %.2f\n", ratio("unpack", "7zz"));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_zip: %s\n", e.what());
        rc = 1;
    }
    benchmark::Shutdown();
    fs::current_path(start);
    std::error_code ignored;
    if (!gRoot.empty()) fs::remove_all(gRoot, ignored);
    return rc;
}
