// The KOVP load program: 50 clients follow the same 100 variables while one of them
// sets values as fast as it can. Without --port it serves from an in-process server;
// with --port it loads a running kovo.
//   kovp_load [--host H] [--port P] [--clients N] [--variables N] [--first N]
//             [--seconds S] [--window N]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "in_process_server.h"
#include "load_scenario.h"

int main(int argc, char** argv) {
  kovo::bench::LoadOptions o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i];
    const char* v = argv[i + 1];
    if (k == "--host") o.host = v;
    else if (k == "--port") o.port = uint16_t(std::atoi(v));
    else if (k == "--clients") o.clients = std::max(1, std::atoi(v));
    else if (k == "--variables") o.variables = std::max(1, std::atoi(v));
    else if (k == "--first") o.first_variable = std::atoi(v);
    else if (k == "--seconds") o.seconds = std::atof(v);
    else if (k == "--window") o.window = std::max(1, std::atoi(v));
    else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  kovo::bench::LoadResult r;
  if (o.port != 0) {
    r = kovo::bench::RunLoad(o);
  } else {
    QCoreApplication app(argc, argv);
    kovo::bench::InProcessServer server;
    if (!server.ok()) {
      std::fprintf(stderr, "cannot open the in-process server\n");
      return 1;
    }
    o.port = server.port();
    server.Run([&] { r = kovo::bench::RunLoad(o); });
  }
  std::printf("%s\n", kovo::bench::FormatLoadResult(o, r).c_str());
  return r.ok ? 0 : 1;
}
