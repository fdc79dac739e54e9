// keyhost tune's server: the page, and what the page asks for, on 127.0.0.1 alone. Every
// request is checked first (tune_request.h) and refused with 403 unless it names this server and
// carries the token; a bad request gets 400 and changes nothing. The only file it writes is the
// preset named on tune's command line, when the page saves it; the only file it reads is the
// input (and that preset, once, at the start).
//
//   GET  /?token=T        the page
//   GET  /api/session     the input and the parameters, as the module defined them (JSON)
//   GET  /api/frame       ?frame=N: the input's frame N as RGBA bytes
//   GET  /api/key         ?frame=N&<settings>: the frame keyed by the module, as RGBA bytes
//   GET  /api/command     ?<settings>&background=B: the command lines that key so (JSON)
//   POST /api/preset      <settings> as a form: writes the preset file
//
// Connections are served by a fixed number of threads, with a bounded queue of accepted ones
// behind them: past that, accepting waits and the system's backlog holds the rest. Frames are
// keyed by at most kKeyingAtOnce requests at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tools/keyhost/effect.h"
#include "tools/keyhost/tune_settings.h"
#include "tools/keyhost/tune_source.h"

namespace keyhost {

inline constexpr int kServingThreads = 8;
inline constexpr int kWaitingConnections = 16;
inline constexpr int kKeyingAtOnce = 2;

struct TuneSession {
    const Effect* effect = nullptr;
    TuneSource* source = nullptr;
    TunedInput input;   // for the command lines, and the preset the page may save
    KeyValues start;    // the values the page starts from (the preset's, where it gave them)
};

class TuneServer {
  public:
    TuneServer(TuneSession session, std::string token);
    ~TuneServer();
    TuneServer(const TuneServer&) = delete;
    TuneServer& operator=(const TuneServer&) = delete;

    // Listens on 127.0.0.1 at the port (0: any free one) and returns it; Failure when it cannot.
    int Bind(int port);
    // Serves until Stop; returns once every request being served has been answered.
    void Serve();
    // Safe from any thread, and before Serve.
    void Stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The page's address with the token, for the user.
std::string TuneAddress(int port, const std::string& token);

}  // namespace keyhost
