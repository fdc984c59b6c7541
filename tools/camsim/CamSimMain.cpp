// camsim: a simulated network camera for tests, benchmarks and the demo.
#include "CamSim.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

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
    "  --help               this text\n";

volatile std::sig_atomic_t gStop = 0;

void OnSignal(int) { gStop = 1; }

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // the image surface wants an application object
  camsim::TCamSimOptions options;
  std::string portFile;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "camsim: %s needs a value\n", arg.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--address") options.Address = value();
    else if (arg == "--port") options.Port = std::atoi(value().c_str());
    else if (arg == "--port-file") portFile = value();
    else if (arg == "--mode") {
      if (!camsim::ParseServeMode(value(), options.Mode)) {
        std::fprintf(stderr, "camsim: unknown mode\n");
        return 2;
      }
    } else if (arg == "--width") options.Width = std::atoi(value().c_str());
    else if (arg == "--height") options.Height = std::atoi(value().c_str());
    else if (arg == "--quality") options.Quality = std::atoi(value().c_str());
    else if (arg == "--fps") options.Fps = std::atof(value().c_str());
    else if (arg == "--no-content-length") options.ContentLength = false;
    else if (arg == "--boundary") options.Boundary = value();
    else if (arg == "--quoted-boundary") options.QuotedBoundary = true;
    else if (arg == "--user") options.UserName = value();
    else if (arg == "--password") options.Password = value();
    else if (arg == "--proxy-user") options.ProxyUserName = value();
    else if (arg == "--proxy-password") options.ProxyPassword = value();
    else if (arg == "--fault") {
      if (!camsim::ParseFault(value(), options.Fault)) {
        std::fprintf(stderr, "camsim: unknown fault\n");
        return 2;
      }
    } else if (arg == "--pictures") options.PicturesPerConnection = std::atoi(value().c_str());
    else if (arg == "--write-chunk") options.WriteChunk = std::atoi(value().c_str());
    else if (arg == "--still") options.StillPictures = std::atoi(value().c_str());
    else {
      std::fprintf(stderr, "camsim: unknown option %s (see --help)\n", arg.c_str());
      return 2;
    }
  }
  if (options.Width <= 0 || options.Height <= 0 || options.Quality < 1 || options.Quality > 100) {
    std::fprintf(stderr, "camsim: bad picture size or quality\n");
    return 2;
  }

  camsim::TCamSim sim(options);
  std::string error;
  if (!sim.Start(&error)) {
    std::fprintf(stderr, "camsim: cannot start on %s:%d: %s\n", options.Address.c_str(), options.Port, error.c_str());
    return 1;
  }
  std::printf("camsim: listening on %s\n", sim.Url().c_str());
  std::fflush(stdout);
  if (!portFile.empty()) {
    // Written whole under another name and renamed, so a reader never sees half of it.
    const std::string temporary = portFile + ".tmp";
    std::ofstream(temporary) << sim.Port() << "\n";
    std::rename(temporary.c_str(), portFile.c_str());
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  while (!gStop) pause();
  sim.Stop();
  std::printf("camsim: stopped after %d connections, %d pictures\n", sim.Connections(), sim.PicturesSent());
  return 0;
}
