// Loading and saving a camera-sized file (about 150 keys, a few multi-line
// values) through TIniFileEx, each against its floor measured in the same run:
// - load all keys  vs one plain read and parse of the whole file;
// - save all keys  vs 150 atomic replacements of a file of that size.
#include "AtomicFile.h"
#include "IniFilesEx.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

struct TKey {
  std::string Section, Key, Value;
};

// A camera file's worth of keys: settings of every kind and a few texts with line breaks.
std::vector<TKey> CameraKeys(int Variant) {
  std::vector<TKey> keys;
  const char* sections[] = {"Camera", "Display", "Recording", "MotionDetector", "Sheduler", "PTZ"};
  for (int i = 0; i < 147; ++i) {
    const std::string section = sections[i % 6];
    std::string value;
    switch (i % 5) {
      case 0: value = std::to_string(i * 37 + Variant); break;
      case 1: value = (i + Variant) % 2 ? "1" : "0"; break;
      case 2: value = "http://192.168.0." + std::to_string(i) + "/cgi-bin/video.cgi?v=" + std::to_string(Variant); break;
      case 3: value = "Arial," + std::to_string(12 + Variant) + ",BU,0,clRed,204"; break;
      default: value = "[0,0," + std::to_string(640 + Variant) + ",480]"; break;
    }
    keys.push_back({section, "Key" + std::to_string(i), value});
  }
  for (int i = 0; i < 3; ++i) {
    std::string text;
    for (int line = 0; line < 20; ++line)
      text += "line " + std::to_string(line) + " of comment " + std::to_string(i + Variant) + "\r\n";
    keys.push_back({"Camera", "Comment" + std::to_string(i), text});
  }
  return keys;
}

struct TFixture {
  std::string Folder;
  std::string LoadPath, SavePath, FloorPath;
  std::vector<TKey> Keys[2];
  std::string Bytes;  // the camera file as stored

  TFixture() {
    char pattern[] = "/tmp/kx-inibench-XXXXXX";
    Folder = mkdtemp(pattern);
    LoadPath = Folder + "/load.cam";
    SavePath = Folder + "/save.cam";
    FloorPath = Folder + "/floor.cam";
    Keys[0] = CameraKeys(0);
    Keys[1] = CameraKeys(1);
    TIniFileEx ini(LoadPath);
    for (const TKey& k : Keys[0]) ini.WriteString(k.Section, k.Key, k.Value);
    TIniFileEx save(SavePath);
    for (const TKey& k : Keys[0]) save.WriteString(k.Section, k.Key, k.Value);
    Bytes = TIniFile(LoadPath).Snapshot()->Content();
  }
  ~TFixture() { std::filesystem::remove_all(Folder); }
};

TFixture& Fixture() {
  static TFixture fixture;
  return fixture;
}

// The floor of a load: the whole file read with plain calls and parsed into a
// section -> key -> value map, as any INI reader must at least do once.
void PlainReadAndParse(const std::string& Path) {
  std::string bytes;
  const int fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  char buffer[65536];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, size_t(n));
  close(fd);
  std::map<std::string, std::map<std::string, std::string>> parsed;
  std::map<std::string, std::string>* section = nullptr;
  for (size_t pos = 0; pos < bytes.size();) {
    size_t end = bytes.find('\n', pos);
    if (end == std::string::npos) end = bytes.size();
    std::string_view line(bytes.data() + pos, end - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with('[')) {
      section = &parsed[std::string(line.substr(1, line.find(']') - 1))];
    } else if (const size_t eq = line.find('='); section && eq != std::string_view::npos) {
      (*section)[std::string(line.substr(0, eq))] = std::string(line.substr(eq + 1));
    }
    pos = end + 1;
  }
  benchmark::DoNotOptimize(parsed);
}

void LoadAllKeys(const TFixture& F) {
  TIniFileEx ini(F.LoadPath);
  for (const TKey& k : F.Keys[0]) benchmark::DoNotOptimize(ini.ReadString(k.Section, k.Key, ""));
}

void AtomicReplacements(const TFixture& F, benchmark::State& State) {
  for (size_t i = 0; i < F.Keys[0].size(); ++i)
    if (ReplaceFileAtomically(F.FloorPath, F.Bytes) != 0) State.SkipWithError("write failed");
}

void SaveAllKeys(const TFixture& F, int Variant) {
  // Every key changes, so every write goes to the disk.
  TIniFileEx ini(F.SavePath);
  for (const TKey& k : F.Keys[Variant]) ini.WriteString(k.Section, k.Key, k.Value);
  ini.UpdateFile();
}

// Each iteration runs the floor and the operation one after the other, so that
// both meet the same load of the machine; "ratio" is operation time / floor time.
template <class TFloor, class TOperation>
void Compare(benchmark::State& State, TFloor&& Floor, TOperation&& Operation) {
  using Clock = std::chrono::steady_clock;
  Clock::duration floor{}, operation{};
  for (auto _ : State) {
    const auto t0 = Clock::now();
    Floor();
    const auto t1 = Clock::now();
    Operation();
    operation += Clock::now() - t1;
    floor += t1 - t0;
  }
  const double n = double(State.iterations());
  State.counters["floor_us"] = std::chrono::duration<double, std::micro>(floor).count() / n;
  State.counters["op_us"] = std::chrono::duration<double, std::micro>(operation).count() / n;
  State.counters["ratio"] = double(operation.count()) / double(floor.count());
}

void BM_LoadAllKeysVsPlainReadAndParse(benchmark::State& State) {
  const TFixture& f = Fixture();
  Compare(State, [&] { PlainReadAndParse(f.LoadPath); }, [&] { LoadAllKeys(f); });
}
BENCHMARK(BM_LoadAllKeysVsPlainReadAndParse);

void BM_SaveAllKeysVs150AtomicReplacements(benchmark::State& State) {
  const TFixture& f = Fixture();
  int variant = 1;
  Compare(State, [&] { AtomicReplacements(f, State); },
          [&] {
            SaveAllKeys(f, variant);
            variant ^= 1;
          });
}
BENCHMARK(BM_SaveAllKeysVs150AtomicReplacements)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Prints each comparison's ratio against its limit after the usual report.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& Runs) override {
    ConsoleReporter::ReportRuns(Runs);
    for (const Run& run : Runs) {
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if ((single || median) && run.counters.count("ratio"))
        FRatios[run.run_name.function_name] = run.counters.at("ratio");
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    Print("load all keys / plain read and parse", "BM_LoadAllKeysVsPlainReadAndParse", 5.0);
    Print("save all keys / 150 atomic replacements", "BM_SaveAllKeysVs150AtomicReplacements", 1.5);
  }

 private:
  void Print(const char* Title, const char* Name, double Limit) {
    if (!FRatios.count(Name)) return;
    const double ratio = FRatios[Name];
    std::printf("%-42s %6.2fx (limit %.1fx)%s\n", Title, ratio, Limit, ratio > Limit ? "  OVER" : "");
  }
  std::map<std::string, double> FRatios;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
