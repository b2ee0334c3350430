// Installer verification speed: matches_file on a 256 MiB installer against the system's own
// sha256sum on the same file in the same run (target: at least 80% of the tool's throughput).
#include "updates/release.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t FILE_SIZE = 256ull * 1024 * 1024;

// A 256 MiB file of pseudo-random bytes in a private temporary folder, removed at exit.
class InstallerFile {
public:
  static InstallerFile &get() {
    static InstallerFile file;
    return file;
  }
  const std::filesystem::path &path() const { return path_; }
  bool ok() const { return !path_.empty(); }

  ~InstallerFile() {
    if (!folder_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(folder_, ignored);
    }
  }

private:
  InstallerFile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tovrane-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
      return;
    folder_ = pattern;
    const std::filesystem::path path = folder_ / "Tovrane-Capture-1.0-build1.dmg";
    std::ofstream out(path, std::ios::binary);
    std::vector<std::uint64_t> block(1 << 17);
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (std::uint64_t written = 0; written < FILE_SIZE; written += block.size() * sizeof(std::uint64_t)) {
      for (auto &word : block) { // splitmix64: incompressible enough, fast to make
        state += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        word = z ^ (z >> 31);
      }
      out.write(reinterpret_cast<const char *>(block.data()), static_cast<std::streamsize>(block.size() * sizeof(std::uint64_t)));
    }
    if (out.flush())
      path_ = path;
  }

  std::filesystem::path folder_;
  std::filesystem::path path_;
};

// The digest as sha256sum prints it, or nothing when the tool is missing or fails.
std::optional<std::string> sha256sum(const std::filesystem::path &path) {
  const std::string command = "sha256sum '" + path.string() + "'";
  const std::unique_ptr<FILE, int (*)(FILE *)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe)
    return std::nullopt;
  char digest[65] = {};
  if (std::fread(digest, 1, 64, pipe.get()) != 64)
    return std::nullopt;
  return std::string(digest, 64);
}

// Bytes per second of the tool, from the tool's benchmark when it ran, else from one timed run.
double tool_throughput = 0;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Sha256sumTool(benchmark::State &state) {
  const InstallerFile &file = InstallerFile::get();
  if (!file.ok()) {
    state.SkipWithError("could not write the test file");
    return;
  }
  double best = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!sha256sum(file.path())) {
      state.SkipWithError("sha256sum failed");
      return;
    }
    const double seconds = seconds_since(start);
    state.SetIterationTime(seconds);
    best = std::max(best, static_cast<double>(FILE_SIZE) / seconds);
  }
  tool_throughput = best;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FILE_SIZE));
}
BENCHMARK(BM_Sha256sumTool)->Name("BM_Sha256sumTool/256MiB")->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_MatchesFile(benchmark::State &state) {
  const InstallerFile &file = InstallerFile::get();
  const auto digest = file.ok() ? sha256sum(file.path()) : std::nullopt;
  if (!digest) {
    state.SkipWithError("could not prepare the test file with sha256sum");
    return;
  }
  if (tool_throughput == 0) {
    const auto start = std::chrono::steady_clock::now();
    (void)sha256sum(file.path());
    tool_throughput = static_cast<double>(FILE_SIZE) / seconds_since(start);
  }

  updates::release::Release release;
  release.fileSizeBytes = FILE_SIZE;
  release.checksumSha256 = *digest;

  double best = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const auto matches = release.matches_file(file.path());
    const double seconds = seconds_since(start);
    if (!matches.ok() || !*matches) {
      state.SkipWithError("the file did not match its own digest");
      return;
    }
    best = std::max(best, static_cast<double>(FILE_SIZE) / seconds);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FILE_SIZE));
  // Best wall-clock throughput of each side; the target is a ratio of at least 0.8.
  state.counters["vs_sha256sum"] = best / tool_throughput;
}
BENCHMARK(BM_MatchesFile)->Name("BM_MatchesFile/256MiB")->Unit(benchmark::kMillisecond);

} // namespace
