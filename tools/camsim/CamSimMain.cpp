// camsim: a simulated network camera for tests, benchmarks and the demo.
#include "CamSim.h"
#include "ToolOptions.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Fills a TCamSimOptions from the command line, starts a simulator with it and then waits for
// SIGINT or SIGTERM. The callbacks registered in main write straight into the options while Read
// runs, so the simulator is built after Read and the range check have passed. Once it listens, its
// URL goes to standard output and, on request, its port to a file, which lets a script find a port
// it did not choose. The signal handler and the wait loop share one flag; the stop and the final
// count are main's work.
const char kUsage[] =
    "Usage: camsim [options]\n"
    "A simulated network camera: serves generated JPEG pictures with a moving square over HTTP.\n"
    "\n"
    "  --address A          listen address (default 127.0.0.1)\n"
    "  --port N             listen port; 0 picks a free one (default 0)\n"
    "  --port-file F        write the bound port to file F once listening\n"
    "  --mode M             single | multipart | raw | proxy (default multipart)\n"
    "  --width N --height N picture size (default 320 x 240)\n"
    "  --quality N          JPEG quality 1..100 (default 75)\n"
    "  --noise N            sensor noise: each colour of each pixel moved by up to N (default 0)\n"
    "  --fps X              pictures per second per connection; 0 = as fast as possible (default 10)\n"
    "  --no-content-length  leave out Content-Length\n"
    "  --boundary B         multipart boundary (default kxframe)\n"
    "  --quoted-boundary    write the boundary parameter in double quotes\n"
    "  --user U --password P  require Basic authorisation (401 without it)\n"
    "  --proxy-user U --proxy-password P  proxy mode: require Proxy-Authorization (407)\n"
    "  --fault F            none | status | media-type | no-boundary | garbage | truncated |\n"
    "                       trailing-breaks | cut | oversized | stall | silent\n"
    "  --pictures N         close (with --fault cut: cut) each connection after N pictures\n"
    "  --write-chunk N      write in pieces of N bytes, 2 ms apart\n"
    "  --still N            after each round of moving pictures, the first one N times\n"
    "                       (the square stands still, so motion comes and goes)\n"
    "  --report-seconds N   print the connections and pictures so far every N seconds\n"
    "  --ptz                pan/tilt/zoom: the picture is a view into a larger scene, moved by\n"
    "                       /ptz?move=left|right|up|down|home, /ptz?zoom=in|out, /ptz?preset=1..4\n"
    "                       and /ptz?x=X&y=Y (centre on a picture point)\n"
    "  --help               this text\n";

// A volatile sig_atomic_t is what a signal handler may portably write while the main loop reads
// it.
volatile std::sig_atomic_t gStop = 0;

// Sets the flag and nothing more, because printf and most library calls are not allowed in a
// signal handler. The signal also ends a running pause() or sleep(), so the loop gets to look at
// the flag.
void OnSignal(int) { gStop = 1; }

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // the image surface wants an application object
  camsim::TCamSimOptions options;
  std::string portFile;
  int reportSeconds = 0;
  TToolOptions line("camsim", kUsage);
  line.Text("--address", options.Address);
  line.Integer("--port", options.Port);
  line.Text("--port-file", portFile);
  // Complain returns false, so an unknown name makes the whole expression false and Read gives
  // back the usage exit status. A known name never reaches Complain.
  line.Valued("--mode", [&](const std::string& Name) {
    return camsim::ParseServeMode(Name, options.Mode) || line.Complain("unknown mode");
  });
  line.Integer("--width", options.Width);
  line.Integer("--height", options.Height);
  line.Integer("--quality", options.Quality);
  line.Integer("--noise", options.Noise);
  line.Number("--fps", options.Fps);
  line.Flag("--no-content-length", [&] { options.ContentLength = false; });
  line.Text("--boundary", options.Boundary);
  line.Flag("--quoted-boundary", [&] { options.QuotedBoundary = true; });
  line.Text("--user", options.UserName);
  line.Secret("--password", options.Password);
  line.Text("--proxy-user", options.ProxyUserName);
  line.Secret("--proxy-password", options.ProxyPassword);
  line.Valued("--fault", [&](const std::string& Name) {
    return camsim::ParseFault(Name, options.Fault) || line.Complain("unknown fault");
  });
  line.Integer("--pictures", options.PicturesPerConnection);
  line.Integer("--write-chunk", options.WriteChunk);
  line.Integer("--still", options.StillPictures);
  line.Integer("--report-seconds", reportSeconds);
  line.Flag("--ptz", [&] { options.Ptz = true; });
  if (const auto exitCode = line.Read(argc, argv)) return *exitCode;
  // Integer options are read like atoi, so "--width abc" arrives here as 0 and is refused together
  // with sizes that really are zero or negative.
  if (options.Width <= 0 || options.Height <= 0 || options.Quality < 1 || options.Quality > 100 ||
      options.Noise < 0 || options.Noise > 255) {
    line.Complain("bad picture size, quality or noise");
    return kToolUsageExit;
  }

  camsim::TCamSim sim(options);
  std::string error;
  if (!sim.Start(&error)) {
    std::fprintf(stderr, "camsim: cannot start on %s:%d: %s\n", options.Address.c_str(), options.Port, error.c_str());
    return 1;
  }
  std::printf("camsim: listening on %s\n", sim.Url().c_str());
  // Standard output is block-buffered when it is a pipe or a file. Without the flush, a script
  // waiting for this line would not see it while the simulator runs.
  std::fflush(stdout);
  if (!portFile.empty()) {
    // Written whole under another name and renamed, so a reader never sees half of it.
    const std::string temporary = portFile + ".tmp";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the rename on the next line.
    std::ofstream(temporary) << sim.Port() << "\n";
    std::rename(temporary.c_str(), portFile.c_str());
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  while (!gStop) {
    if (reportSeconds <= 0) {
      pause();
    } else if (::sleep(unsigned(reportSeconds)) == 0) {
      std::printf("camsim: %d connections, %d pictures\n", sim.Connections(), sim.PicturesSent());
      std::fflush(stdout);
    }
  }
  sim.Stop();
  std::printf("camsim: stopped after %d connections, %d pictures\n", sim.Connections(), sim.PicturesSent());
  return 0;
}
