// Packing and unpacking with TZCClass next to the peers that bound what it can reach, in one run:
//   zlib level 9 alone on one core (the compression every member needs, without encryption or records),
//   pigz -9 with as many threads as ours (it only compresses; we also encrypt and authenticate),
//   7-Zip's own AES ZIP writer (7zz a -tzip -mem=AES256 -mx=5, its default, multithreaded),
//   and 7zz x unpacking the very archive ours made, and 7-Zip's archive, which ours unpacks too.
// Every program gets the same number of threads (--threads, default every hardware thread).
// The corpus is also packed at levels 0, 1, 6 and 9 by ours and by 7zz at the same -mx.
// Three data sets, created here and deleted at the end: a 50 MB corpus of text, binary and random files, one
// 1 GiB member of mixed text, binary and random stretches, and one 256 MiB member of random bytes.
//
// Every operation runs in a child process (ours in a forked child, the peers as spawned programs), so that its
// wall time and its own peak resident size (wait4's rusage) are measured alike. Rounds are interleaved and the
// medians printed: the machine is shared, so single timings are noisy.
//
// The random member's pack is also run --pack-runs times (default 10) in pairs with pigz, for the median and the worst
// of the ratio; --random-pack-only runs that alone.
//
// Run: build/release/bench/bench_zip [--rounds N] [--threads N] [--skip-large] [--pack-runs N] [--random-pack-only]
//      (7zz and pigz must be on PATH)

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "foundation/Text.h"
#include "zip/TZCClass.h"
#include "zip/detail/Inflater.h"
#include "zip/detail/ZipWriter.h"

namespace {

namespace fs = std::filesystem;
using benchsupport::InChild;
using benchsupport::Sample;
using benchsupport::Spawn;

const char* const kPassword = "bench password";
constexpr std::size_t MB = 1000 * 1000;
constexpr std::size_t MiB = std::size_t(1) << 20;

struct DataSet {
    std::string label;
    fs::path dir;  // holds src/ and everything made from it
    std::vector<fs::path> files;
    std::uint64_t bytes = 0;
};


// Prose-like text over a vocabulary large enough that deflate finds it about as compressible as ordinary writing.
std::vector<char> MakeText(std::size_t size, std::uint64_t seed) {
    std::mt19937_64 gen(seed);
    std::vector<std::string> words;
    for (int i = 0; i < 4000; ++i) {
        std::string w;
        const int length = 2 + static_cast<int>(gen() % 9);
        for (int k = 0; k < length; ++k) w += static_cast<char>('a' + gen() % 26);
        words.push_back(w);
    }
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

// Binary-like data: fixed-size records of counters, small integers, flags and a little noise, as in executables
// and database pages.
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

// Looser records, as in object files and logs in binary form: a growing offset, skewed small integers, flags and
// a little noise. Deflate gets about a third off at level 9 without the long, slow match chains of MakeBinary.
std::vector<char> MakeRecords(std::size_t size, std::uint64_t seed) {
    std::mt19937_64 gen(seed);
    std::exponential_distribution<double> small(1.0 / 40);
    std::normal_distribution<double> noise(0, 3000);
    std::vector<char> out(size);
    std::uint32_t offset = 0x401000;
    static constexpr std::uint8_t kFlags[] = {0, 1, 2, 3, 0x80};
    for (std::size_t i = 0; i + 16 <= size; i += 16) {
        offset += 4u << (gen() % 4);
        const auto count = static_cast<std::uint16_t>(small(gen));
        const std::uint8_t flags[2] = {kFlags[gen() % 5], static_cast<std::uint8_t>(gen())};
        const auto low = static_cast<std::uint32_t>(gen() & 0xFFFF);
        const auto delta = static_cast<std::int32_t>(noise(gen));
        std::memcpy(out.data() + i, &offset, 4);
        std::memcpy(out.data() + i + 4, &count, 2);
        std::memcpy(out.data() + i + 6, flags, 2);
        std::memcpy(out.data() + i + 8, &low, 4);
        std::memcpy(out.data() + i + 12, &delta, 4);
    }
    return out;
}

std::vector<char> MakeRandom(std::size_t size, std::uint64_t seed) {
    std::mt19937_64 gen(seed);
    std::vector<char> out(size);
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const std::uint64_t v = gen();
        std::memcpy(out.data() + i, &v, 8);
    }
    return out;
}

void Append(const fs::path& path, const std::vector<char>& data) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

DataSet NewSet(const fs::path& root, const std::string& label) {
    DataSet d;
    d.label = label;
    d.dir = root / label;
    fs::create_directories(d.dir / "src");
    return d;
}

void AddFile(DataSet& d, const std::string& name, const std::function<std::vector<char>(std::size_t)>& piece,
             std::size_t pieces) {
    const fs::path path = d.dir / "src" / name;
    for (std::size_t i = 0; i < pieces; ++i) {
        const std::vector<char> data = piece(i);
        Append(path, data);
        d.bytes += data.size();
    }
    d.files.push_back(path);
}

DataSet MakeCorpus(const fs::path& root) {
    DataSet d = NewSet(root, "corpus");
    const std::vector<std::pair<std::string, std::function<std::vector<char>()>>> files = {
        {"novel.txt", [] { return MakeText(12 * MB, 1); }},  {"manual.txt", [] { return MakeText(8 * MB, 2); }},
        {"tool.bin", [] { return MakeBinary(9 * MB, 3); }},  {"pages.db", [] { return MakeBinary(6 * MB, 4); }},
        {"photo.jpg", [] { return MakeRandom(9 * MB, 5); }}, {"movie.mp4", [] { return MakeRandom(6 * MB, 6); }}};
    for (const auto& file : files)
        AddFile(
            d, file.first, [&](std::size_t) { return file.second(); }, 1);
    return d;
}

// 1 GiB in 8 MiB stretches: in every eight, four of text, two of binary records and two of random bytes. The
// compressible stretches come from a pool of distinct pieces; repeats of a piece lie far beyond deflate's window.
DataSet MakeMixed(const fs::path& root) {
    DataSet d = NewSet(root, "mixed-1GiB");
    std::vector<std::vector<char>> text, records;
    for (std::uint64_t seed = 0; seed < 4; ++seed) {
        text.push_back(MakeText(8 * MiB, 10 + seed));
        records.push_back(MakeRecords(8 * MiB, 20 + seed));
    }
    AddFile(
        d, "mixed.bin",
        [&](std::size_t i) {
            switch (i % 8) {
                case 2:
                case 6:
                    return records[(i / 8) % records.size()];
                case 3:
                case 7:
                    return MakeRandom(8 * MiB, 100 + i);
                default:
                    return text[(i / 2 + i / 8) % text.size()];
            }
        },
        128);
    return d;
}

const char* const kRandomLabel = "random-256MiB";

DataSet MakeRandomSet(const fs::path& root) {
    DataSet d = NewSet(root, kRandomLabel);
    AddFile(
        d, "random.bin", [](std::size_t i) { return MakeRandom(8 * MiB, 1000 + i); }, 32);
    return d;
}

// The archive must not exist: removing an earlier one costs the file system about 0.1 s per 256 MiB, which is no
// part of packing (the peers' earlier outputs are removed before they are timed too).
void PackOurs(const DataSet& d, const fs::path& archive, int threads, int level = 9) {
    sekvora::TZCClass zc(sekvora::Utf8Decode(archive.string()), sekvora::Utf8Decode(kPassword));
    zc.SetThreads(threads);
    zc.SetCompressionLevel(level);
    for (const auto& f : d.files) zc.FileList().push_back(sekvora::Utf8Decode(f.string()));
    zc.EncryptZipArchive();
}

// Our archive as it would be without segments, for their cost in size.
void PackOursInOneStream(const DataSet& d, const fs::path& archive, int threads) {
    fs::remove(archive);
    const sekvora::String password = sekvora::Utf8Decode(kPassword);
    sekvora::zip::detail::WriteSettings settings{
        .Target = sekvora::Utf8Decode(archive.string()), .Password = password, .Sources = {}, .Segments = false};
    sekvora::zip::detail::EngineControl control;
    control.Threads = static_cast<unsigned>(threads);
    control.ThrowIfCancelled = [] {};
    sekvora::TStringList files;
    for (const auto& f : d.files) files.push_back(sekvora::Utf8Decode(f.string()));
    sekvora::zip::detail::WriteArchive(files, settings, control);
}

void UnpackOurs(const fs::path& archive, const fs::path& folder, int threads) {
    sekvora::TZCClass zc(sekvora::Utf8Decode(archive.string()), sekvora::Utf8Decode(kPassword));
    zc.SetThreads(threads);
    zc.SetExtractionFolder(sekvora::Utf8Decode(folder.string()));
    zc.DecryptZipArchive();
}

// zlib level 9 alone, as the writer calls it (window bits 15, memory level 8, default strategy), file to file.
void ZlibLevel9(const DataSet& d) {
    std::vector<unsigned char> in(MiB), out(MiB);
    for (const auto& f : d.files) {
        std::FILE* src = std::fopen(f.c_str(), "rb");
        std::FILE* dst = std::fopen((d.dir / (f.filename().string() + ".zlib")).c_str(), "wb");
        if (src == nullptr || dst == nullptr) throw std::runtime_error("zlib: cannot open files");
        z_stream z{};
        if (deflateInit2(&z, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("deflateInit2");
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
}

// The system's load averages (1, 5 and 15 minutes): other work on a shared machine slows the programs unequally.
std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return in ? one + " " + five + " " + fifteen : std::string("unknown");
}

std::uint64_t SizeOf(const fs::path& p) {
    return fs::exists(p) ? fs::file_size(p) : 0;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : (n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

struct Results {
    std::map<std::string, std::vector<double>> seconds, peak, cpu;
    std::vector<std::string> order;
    void Add(const std::string& op, const Sample& s) {
        if (seconds.count(op) == 0) order.push_back(op);
        seconds[op].push_back(s.seconds);
        peak[op].push_back(s.peakMiB);
        cpu[op].push_back(s.cpuSeconds);
    }
    double Time(const std::string& op) { return Median(seconds[op]); }
};

// The compression levels a user picks from, ours against 7-Zip's AES ZIP writer at the same -mx, each with as many
// threads as the machine has.
void RunLevels(const DataSet& d, int rounds, int threads) {
    std::printf("\n%s by compression level, %d threads, medians of %d round(s)\n", d.label.c_str(), threads, rounds);
    std::printf("  %-6s %10s %14s %10s %14s %10s\n", "level", "ours s", "ours bytes", "7zz s", "7zz bytes",
                "time ratio");
    std::vector<std::string> files;
    for (const auto& f : d.files) files.push_back(f.string());
    for (const int level : {0, 1, 6, 9}) {
        const fs::path ours = d.dir / "level-ours.zip", seven = d.dir / "level-7zz.zip";
        std::vector<double> oursTimes, sevenTimes;
        for (int round = 0; round < rounds; ++round) {
            fs::remove(ours);
            oursTimes.push_back(InChild([&] { PackOurs(d, ours, threads, level); }).seconds);
            fs::remove(seven);
            std::vector<std::string> sevenA = {"7zz",
                                               "a",
                                               "-tzip",
                                               "-mem=AES256",
                                               "-mx=" + std::to_string(level),
                                               "-mmt=" + std::to_string(threads),
                                               std::string("-p") + kPassword,
                                               "-bd",
                                               "-y",
                                               seven.string()};
            sevenA.insert(sevenA.end(), files.begin(), files.end());
            sevenTimes.push_back(Spawn(sevenA, "Debian package 7zip").seconds);
        }
        std::printf("  %-6d %10.2f %14llu %10.2f %14llu %9.2fx\n", level, Median(oursTimes),
                    static_cast<unsigned long long>(SizeOf(ours)), Median(sevenTimes),
                    static_cast<unsigned long long>(SizeOf(seven)), Median(oursTimes) / Median(sevenTimes));
        fs::remove(ours);
        fs::remove(seven);
    }
    std::fflush(stdout);
}

// `singleRounds`: the one-core runs of the large sets take minutes each and vary least, so they may run fewer times.
void RunSet(DataSet& d, int rounds, int singleRounds, int threads) {
    const fs::path ours = d.dir / "ours.zip", ours1 = d.dir / "ours-1.zip", seven = d.dir / "7zz.zip";
    const fs::path oneStream = d.dir / "ours-one-stream.zip";
    const std::string mmt = "-mmt=" + std::to_string(threads);
    const std::string t = std::to_string(threads);
    std::vector<std::string> files;
    for (const auto& f : d.files) files.push_back(f.string());
    Results r;
    for (int round = 0; round < rounds; ++round) {
        fs::remove(ours);
        r.Add("pack ours, " + t + " threads", InChild([&] { PackOurs(d, ours, threads); }));
        if (round < singleRounds) {
            fs::remove(ours1);
            r.Add("pack ours, Threads = 1", InChild([&] { PackOurs(d, ours1, 1); }));
            r.Add("zlib -9 alone, 1 thread", InChild([&] { ZlibLevel9(d); }));
        }
        std::vector<std::string> pigz = {"pigz", "-9", "-p", t, "-k", "-f"};
        pigz.insert(pigz.end(), files.begin(), files.end());
        r.Add("pigz -9 -p " + t, Spawn(pigz, "Debian package pigz"));
        fs::remove(seven);
        std::vector<std::string> sevenA = {
            "7zz", "a",  "-tzip",       "-mem=AES256", "-mx=5", mmt, std::string("-p") + kPassword,
            "-bd", "-y", seven.string()};
        sevenA.insert(sevenA.end(), files.begin(), files.end());
        r.Add("7zz a -tzip -mem=AES256 -mx=5", Spawn(sevenA, "Debian package 7zip"));
        fs::remove_all(d.dir / "ours-out");
        const auto sevenX = [&](const fs::path& archive) {
            fs::remove_all(d.dir / "7zz-out");
            const Sample s = Spawn({"7zz", "x", std::string("-p") + kPassword, "-y", "-bd", mmt,
                                    "-o" + (d.dir / "7zz-out").string(), archive.string()},
                                   "Debian package 7zip");
            fs::remove_all(d.dir / "7zz-out");
            return s;
        };
        const auto unpack = [&](const fs::path& archive, int n) {
            fs::remove_all(d.dir / "ours-out");
            const Sample s = InChild([&] { UnpackOurs(archive, d.dir / "ours-out", n); });
            fs::remove_all(d.dir / "ours-out");
            return s;
        };
        r.Add("unpack ours, " + t + " threads", unpack(ours, threads));
        r.Add("7zz x (our archive)", sevenX(ours));
        r.Add("unpack 7zz's archive, " + t + " thr.", unpack(seven, threads));
        r.Add("7zz x (7zz's archive)", sevenX(seven));
        if (round < singleRounds) {
            r.Add("unpack ours, Threads = 1", unpack(ours, 1));
            r.Add("unpack 7zz's archive, Threads = 1", unpack(seven, 1));
        }
    }

    PackOursInOneStream(d, oneStream, threads);
    std::uint64_t zlibBytes = 0, pigzBytes = 0;
    for (const auto& f : d.files) {
        zlibBytes += SizeOf(d.dir / (f.filename().string() + ".zlib"));
        pigzBytes += SizeOf(fs::path(f.string() + ".gz"));
    }
    // Our deflate data alone (salt, verifier and code taken off), against zlib's raw stream (header and trailer off).
    sekvora::TZCClass lister(sekvora::Utf8Decode(ours.string()), u"");
    std::uint64_t ourDeflate = 0;
    for (const auto& m : lister.ListZipArchive()) ourDeflate += m.CompressedSize - 28;
    const std::uint64_t zlibRaw = zlibBytes - 6 * d.files.size();

    std::printf("\n%s: %zu file(s), %.1f MB, %d round(s) (one-core runs: %d), medians (min..max); load average %s\n",
                d.label.c_str(), d.files.size(), static_cast<double>(d.bytes) / 1e6, rounds, singleRounds,
                LoadAverage().c_str());
    std::printf("  %-34s %9s %19s %9s %12s\n", "operation", "median s", "range s", "cpu s", "peak RSS MiB");
    for (const std::string& op : r.order) {
        const auto& s = r.seconds[op];
        std::printf("  %-34s %9.2f %8.2f..%-8.2f %9.2f %12.1f\n", op.c_str(), r.Time(op),
                    *std::min_element(s.begin(), s.end()), *std::max_element(s.begin(), s.end()), Median(r.cpu[op]),
                    Median(r.peak[op]));
    }
    const std::string all = "pack ours, " + t + " threads";
    std::printf("  ratios: ours %s / pigz -9 -p %s: %.2fx; ours %s / 7zz a: %.2fx\n", t.c_str(), t.c_str(),
                r.Time(all) / r.Time("pigz -9 -p " + t), t.c_str(),
                r.Time(all) / r.Time("7zz a -tzip -mem=AES256 -mx=5"));
    std::printf("          ours Threads = 1 / zlib -9 alone: %.2fx\n",
                r.Time("pack ours, Threads = 1") / r.Time("zlib -9 alone, 1 thread"));
    std::printf("          unpack ours / 7zz x: %.2fx on our archive, %.2fx on 7zz's; peak memory bound %u MiB\n",
                r.Time("unpack ours, " + t + " threads") / r.Time("7zz x (our archive)"),
                r.Time("unpack 7zz's archive, " + t + " thr.") / r.Time("7zz x (7zz's archive)"),
                64 + 16 * static_cast<unsigned>(threads));
    const double withSegments = static_cast<double>(SizeOf(ours)), without = static_cast<double>(SizeOf(oneStream));
    std::printf("  segments: ours %llu bytes, in one stream %llu: %+.4f %%\n",
                static_cast<unsigned long long>(SizeOf(ours)), static_cast<unsigned long long>(SizeOf(oneStream)),
                100.0 * (withSegments / without - 1));
    std::printf("  sizes: ours %llu, ours Threads = 1 %llu, 7zz %llu, pigz %llu, zlib -9 %llu bytes\n",
                static_cast<unsigned long long>(SizeOf(ours)), static_cast<unsigned long long>(SizeOf(ours1)),
                static_cast<unsigned long long>(SizeOf(seven)), static_cast<unsigned long long>(pigzBytes),
                static_cast<unsigned long long>(zlibBytes));
    std::printf(
        "         deflate data: ours %llu against zlib -9's raw stream %llu: %+.3f %%; whole archive against "
        "the zlib streams: %+.3f %%\n",
        static_cast<unsigned long long>(ourDeflate), static_cast<unsigned long long>(zlibRaw),
        100.0 * (static_cast<double>(ourDeflate) / static_cast<double>(zlibRaw) - 1),
        100.0 * (static_cast<double>(SizeOf(ours)) / static_cast<double>(zlibBytes) - 1));
    std::fflush(stdout);
}

// Packing data deflate cannot shrink, where our floor is one serial HMAC-SHA1 pass and pigz still runs deflate on
// every byte: `runs` interleaved pairs (ours, then pigz -9 on as many threads), each to a fresh file, for the spread.
// The worst pair is what a user may meet on a busy machine, so it is printed beside the median.
void RunRandomPack(const DataSet& d, int runs, int threads) {
    const fs::path ours = d.dir / "random-pack.zip";
    const std::string t = std::to_string(threads);
    const auto removeGz = [&] {
        for (const auto& f : d.files) fs::remove(fs::path(f.string() + ".gz"));
    };
    std::vector<double> oursTimes, pigzTimes, ratios;
    for (int run = 0; run < runs; ++run) {
        fs::remove(ours);
        const double o = InChild([&] { PackOurs(d, ours, threads); }).seconds;
        removeGz();
        std::vector<std::string> pigz = {"pigz", "-9", "-p", t, "-k", "-f"};
        for (const auto& f : d.files) pigz.push_back(f.string());
        const double p = Spawn(pigz, "Debian package pigz").seconds;
        oursTimes.push_back(o);
        pigzTimes.push_back(p);
        ratios.push_back(o / p);
    }
    fs::remove(ours);
    removeGz();
    std::printf("\n%s pack, %d interleaved pairs, %d threads, load average %s at the end\n", d.label.c_str(), runs,
                threads, LoadAverage().c_str());
    std::printf("  ours %.3f s median, %.3f s worst; pigz -9 -p %s %.3f s median, %.3f s best\n", Median(oursTimes),
                *std::max_element(oursTimes.begin(), oursTimes.end()), t.c_str(), Median(pigzTimes),
                *std::min_element(pigzTimes.begin(), pigzTimes.end()));
    std::printf("  ours / pigz in the same pair: %.2fx median, %.2fx worst\n", Median(ratios),
                *std::max_element(ratios.begin(), ratios.end()));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 3;
    int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    bool large = true;
    bool randomPackOnly = false;
    int packRuns = 10;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--threads" && i + 1 < argc) {
            threads = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--skip-large") {
            large = false;
        } else if (a == "--pack-runs" && i + 1 < argc) {
            packRuns = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--random-pack-only") {
            randomPackOnly = true;
        } else {
            std::fprintf(stderr,
                         "usage: bench_zip [--rounds N] [--threads N] [--skip-large] [--pack-runs N] "
                         "[--random-pack-only]\n");
            return 2;
        }
    }
    std::printf(
        "cores (hardware threads): %u, threads given to every program: %d; inflater: %s; timings are "
        "wall-clock medians on a shared machine; load average %s\n",
        std::thread::hardware_concurrency(), threads, sekvora::zip::detail::InflaterProvider(), LoadAverage().c_str());
    const fs::path root = benchsupport::ScratchFolder();
    int rc = 0;
    try {
        if (randomPackOnly) {
            RunRandomPack(MakeRandomSet(root), packRuns, threads);
        } else {
            {
                const DataSet corpus = MakeCorpus(root);
                RunLevels(corpus, rounds, threads);
                fs::remove_all(corpus.dir);
            }
            std::vector<std::pair<std::function<DataSet()>, int>> sets = {{[&] { return MakeCorpus(root); }, rounds}};
            if (large) {
                sets.emplace_back([&] { return MakeMixed(root); }, 1);
                sets.emplace_back([&] { return MakeRandomSet(root); }, rounds);
            }
            for (const auto& [make, singleRounds] : sets) {
                DataSet d = make();
                RunSet(d, rounds, singleRounds, threads);
                if (d.label == kRandomLabel) RunRandomPack(d, packRuns, threads);
                fs::remove_all(d.dir);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_zip: %s\n", e.what());
        rc = 1;
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return rc;
}
