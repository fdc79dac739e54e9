// keyhost tune: a page on 127.0.0.1 that keys the input live as its controls move
// (tune_server.h), until Ctrl-C.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "tools/keyhost/commands.h"
#include "tools/keyhost/errors.h"
#include "tools/keyhost/job_signals.h"
#include "tools/keyhost/output_file.h"
#include "tools/keyhost/preset.h"
#include "tools/keyhost/tune_request.h"
#include "tools/keyhost/tune_server.h"

extern char** environ;

namespace keyhost {
namespace fs = std::filesystem;

namespace {

// The browser on the address: $BROWSER where it is set, xdg-open otherwise; its own output goes
// nowhere. The child is not waited for; ReapBrowser collects it when it ends.
pid_t OpenBrowser(const std::string& address) {
    const char* browser = std::getenv("BROWSER");
    const std::string program = browser != nullptr && *browser != '\0' ? browser : "xdg-open";
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                         0);
    sigset_t none, defaults = JobSignalSet();
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv = {const_cast<char*>(program.c_str()),
                               const_cast<char*>(address.c_str()), nullptr};
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        std::fprintf(stderr, "keyhost: note: cannot start %s (%s); open the address yourself\n",
                     program.c_str(), std::strerror(error));
        return -1;
    }
    return pid;
}

// The signals that end tune: the job signals, but a SIGHUP that stays ignored (nohup).
sigset_t EndingSignals() {
    sigset_t set = JobSignalSet();
    struct sigaction current {};
    if (sigaction(SIGHUP, nullptr, &current) == 0 && StaysIgnored(SIGHUP, current))
        sigdelset(&set, SIGHUP);
    return set;
}

// The values the page starts from: the command line's, then the preset's where the file is
// there already, then (in Effect::Resolve) the module's defaults.
KeyValues StartingValues(const TuneOptions& options, const Image& frame0) {
    KeyOptions key = options.key;
    std::error_code error;
    if (!key.preset.empty() && fs::exists(key.preset, error))
        ApplyPreset(ReadPreset(key.preset), &key.values);
    return GivenValues(key, frame0, options.in);
}

}  // namespace

int RunTune(const TuneOptions& options) {
    const std::uint32_t hostId = HostIdOf(options.key.hostId);
    const std::string& preset = options.key.preset;
    if (!preset.empty()) {
        // Saved over, the input would be lost; and a save must not fail for a missing directory
        // after the tuning is done.
        RequireDistinctOutputs({{"--preset", preset}}, {{"INPUT", options.in}});
        const fs::path directory = fs::path(preset).parent_path();
        RequireDirectory(directory.empty() ? "." : directory, "--preset " + preset);
    }
    TuneSource source(options.in, options.size, options.key.maxPixels, options.timeoutSeconds);
    Effect effect(ModulePathOf(options.key.module), hostId);

    TuneSession session;
    session.effect = &effect;
    session.source = &source;
    session.start = StartingValues(options, *source.Frame(0));
    session.input.path = options.in;
    session.input.video = source.video();
    if (options.size)
        session.input.size =
            std::to_string(options.size->width) + "x" + std::to_string(options.size->height);
    session.input.module = options.key.module;
    if (options.key.hostId != KeyOptions().hostId) session.input.hostId = options.key.hostId;
    session.input.preset = preset;

    // The signals are taken by the wait below alone: every thread started from here on, the
    // server's, has them blocked.
    const sigset_t ending = EndingSignals();
    const sigset_t all = JobSignalSet();
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &all, &previous);

    const std::string token = NewToken();
    TuneServer server(session, token);
    const int port = server.Bind(options.port);
    // The one place the token is shown.
    const std::string address = TuneAddress(port, token);
    std::printf("keyhost tune: %s\n", address.c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "keyhost: tuning %s on 127.0.0.1:%d; Ctrl-C ends\n", options.in.c_str(),
                 port);

    std::atomic<bool> served{false};
    std::thread serving([&] {
        server.Serve();
        served = true;
    });
    pid_t browser = options.open ? OpenBrowser(address) : -1;

    const timespec tick = {0, 200 * 1000 * 1000};
    while (!served) {
        if (sigtimedwait(&ending, nullptr, &tick) > 0) break;
        if (browser > 0 && waitpid(browser, nullptr, WNOHANG) == browser) browser = -1;
    }
    // Stop may come before the server is listening; it is said again until the server ends.
    while (!served) {
        server.Stop();
        nanosleep(&tick, nullptr);
    }
    serving.join();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    std::fprintf(stderr, "keyhost: tune ended\n");
    return 0;
}

}  // namespace keyhost
