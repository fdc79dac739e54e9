/*
 * Serves the tuning page, and the JSON and pixel data it asks for, over HTTP on 127.0.0.1. A
 * connection waits in a bounded queue for one of a fixed set of threads; each request on it is
 * first checked for host, origin and token, then routed to a handler whose exceptions become error
 * statuses. The handlers share one session, whose source gives frames and whose effect keys them,
 * and a semaphore limits how many key at once. Bind has to come before Serve, since it fixes the
 * port that the check compares, and Stop, called from another thread, makes Serve return.
 */
#include "tools/keyhost/tune_server.h"

#include <httplib.h>

#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

#include "tools/keyhost/errors.h"
#include "tools/keyhost/param_text.h"
#include "tools/keyhost/preset.h"
#include "tools/keyhost/tune_page.h"
#include "tools/keyhost/tune_request.h"
#include "tools/keyhost/values.h"

namespace keyhost {
namespace {

// How long a connection may take to send its request, and to take the answer (a 4K frame is
// 32 MiB), and how long an idle one is kept open for the next request.
constexpr time_t kReadTimeoutSeconds = 5;
constexpr time_t kWriteTimeoutSeconds = 30;
constexpr time_t kKeepAliveSeconds = 2;
// No request of the page's has a body larger than a few hundred bytes.
constexpr std::size_t kMaxBodyBytes = 64 * 1024;
// The longest background name a command line is built with.
constexpr std::size_t kMaxBackgroundBytes = 4096;

// Connections served by a fixed number of threads. When kWaitingConnections wait for one, the
// thread that accepts them waits as well, and the system's backlog holds the rest.
class BoundedQueue : public httplib::TaskQueue {
  public:
    // The threads start in the constructor's body, when the lock, the conditions and the queue
    // exist, because Work uses them at once.
    BoundedQueue(int threads, std::size_t waiting) : waiting_(waiting) {
        for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
    }

    // Blocks the caller while the queue is full. Only waiting jobs count: with 4 threads and room
    // for 2, four can run and two wait before a seventh blocks.
    void enqueue(std::function<void()> job) override {
        std::unique_lock<std::mutex> guard(lock_);
        room_.wait(guard, [&] { return jobs_.size() < waiting_; });
        jobs_.push_back(std::move(job));
        work_.notify_one();
    }

    // Jobs already queued are still run, since a worker leaves only when it finds the queue empty.
    // This has to be called once before the queue is destroyed: destroying a std::thread that was
    // not joined ends the program, and joining one twice throws.
    void shutdown() override {
        {
            // The flag is set under the lock so that a worker cannot test it, find it false and
            // then fall asleep after the notification has gone by.
            std::lock_guard<std::mutex> guard(lock_);
            stopping_ = true;
        }
        work_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

  private:
    void Work() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> guard(lock_);
                work_.wait(guard, [&] { return stopping_ || !jobs_.empty(); });
                // The wait ends with an empty queue only when stopping, so this is the workers'
                // way out.
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            // The lock is free by now: the job has left the queue, so one blocked enqueue may go
            // on, and the other workers can take jobs while this one runs.
            room_.notify_one();
            job();
        }
    }

    const std::size_t waiting_;
    std::mutex lock_;
    std::condition_variable work_, room_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// A JSON string; bytes that are not UTF-8 become U+FFFD.
std::string Json(const std::string& text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7f) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
        } else if (c < 0x80) {
            out += char(c);
        } else {
            // A well-formed sequence is copied whole; anything else is replaced byte by byte.
            const std::size_t length = c >= 0xF0 && c <= 0xF4   ? 4
                                       : c >= 0xE0 && c <= 0xEF ? 3
                                       : c >= 0xC2 && c <= 0xDF ? 2
                                                                : 0;
            // The length is tested first, so a sequence cut short by the end of the text is never
            // read past it. C3 A9 is copied as a pair; C3 41 gives one U+FFFD, and the 41 is then
            // taken on its own as "A".
            bool whole = length != 0 && i + length <= text.size();
            for (std::size_t k = 1; whole && k < length; ++k)
                whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
            if (whole) {
                out.append(text, i, length);
                // The loop's own ++i makes the last step.
                i += length - 1;
            } else {
                out += "\xEF\xBF\xBD";
            }
        }
    }
    return out + "\"";
}

const char* TypeName(std::int32_t type) {
    switch (type) {
        case kParamTypeColor: return "color";
        case kParamTypeSlider: return "slider";
        case kParamTypePopup: return "popup";
        default: return "checkbox";
    }
}

// One parameter as the module defined it, for the page's control.
std::string ParameterJson(const ParamRow& row, const host::ParamDefinition& d) {
    std::string json = "{\"id\": " + std::to_string(row.paramId) + ", \"key\": " +
                       Json(ParamKey(row)) + ", \"label\": " + Json(d.name) + ", \"type\": " +
                       Json(TypeName(row.type)) + ", \"default\": " +
                       Json(FormatParamText(row, host::DefaultOf(d.def)));
    // The bounds are fixed-point in the module's definition and go out as plain JSON numbers,
    // while the default above is quoted text, in the same form as the start values that Session
    // sends.
    if (row.type == kParamTypeSlider) {
        const SliderParam& s = d.def.slider;
        json += ", \"validMin\": " + FormatNumber(FromFixed16(s.validMin)) +
                ", \"validMax\": " + FormatNumber(FromFixed16(s.validMax)) +
                ", \"sliderMin\": " + FormatNumber(FromFixed16(s.sliderMin)) +
                ", \"sliderMax\": " + FormatNumber(FromFixed16(s.sliderMax)) +
                ", \"precision\": " + std::to_string(s.precision);
    } else if (row.type == kParamTypePopup) {
        // An empty list means that no choice was added yet: even a choice with an empty name adds
        // its two quotes, so the commas stay right.
        std::string list;
        for (const std::string& choice : SplitChoices(d.choiceNames.value_or("")))
            list += (list.empty() ? "" : ", ") + Json(choice);
        json += ", \"choices\": [" + list + "]";
    } else if (row.type == kParamTypeCheckbox) {
        json += ", \"checkboxLabel\": " + Json(d.checkboxLabel.value_or(""));
    }
    return json + "}";
}

std::optional<std::string> HeaderOf(const httplib::Request& request, const char* name) {
    // A header given twice is given ambiguously, and counts as not given.
    if (request.get_header_value_count(name) != 1) return std::nullopt;
    return request.get_header_value(name);
}

// The RGBA bytes of a frame, as the page's canvas takes them.
std::string RgbaBytes(const Image& image) {
    // The image holds blue first and the canvas wants red first: 10 20 30 255 becomes 30 20 10
    // 255. The loop takes four bytes at a time, so the size has to be a multiple of four.
    std::string out(image.bgra.size(), '\0');
    const std::uint8_t* in = image.bgra.data();
    for (std::size_t i = 0; i < out.size(); i += 4) {
        out[i] = char(in[i + 2]);
        out[i + 1] = char(in[i + 1]);
        out[i + 2] = char(in[i]);
        out[i + 3] = char(in[i + 3]);
    }
    return out;
}

void Answer(httplib::Response& response, int status, const std::string& text) {
    response.status = status;
    response.set_content(text + "\n", "text/plain; charset=utf-8");
}

}  // namespace

// One Impl is used by all serving threads. The session and the token are set at construction and
// the port by Bind, before any request is served, so reading them needs no lock. The source and
// the effect are called from whichever thread serves a request, with no lock around them here.
struct TuneServer::Impl {
    TuneSession session;
    std::string token;
    int port = 0;
    httplib::Server server;
    std::counting_semaphore<kKeyingAtOnce> keying{kKeyingAtOnce};

    Impl(TuneSession s, std::string t) : session(std::move(s)), token(std::move(t)) {}

    void SetUp();
    std::int64_t FrameNumberOf(const httplib::Request& request) const;
    void Page(httplib::Response& response) const;
    void Session(httplib::Response& response) const;
    void Frame(const httplib::Request& request, httplib::Response& response);
    void Key(const httplib::Request& request, httplib::Response& response);
    void Command(const httplib::Request& request, httplib::Response& response) const;
    void SavePreset(const httplib::Request& request, httplib::Response& response) const;
};

// Every handler's errors as statuses: the request's (400), or keyhost's or the module's (500).
template <typename Handle>
httplib::Server::Handler Guarded(Handle handle) {
    // The clause for UsageError has to stay first: clauses are tried in order, and the one for
    // std::exception takes everything derived from it.
    return [handle](const httplib::Request& request, httplib::Response& response) {
        try {
            handle(request, response);
        } catch (const UsageError& e) {
            Answer(response, 400, e.what());
        } catch (const std::exception& e) {
            Answer(response, 500, ReasonOf(e));
        }
    };
}

// Runs from the constructor, before Bind, because the address family and the socket options apply
// when the socket is made. The handlers keep this pointer; the Impl sits behind a unique_ptr and
// so stays at one address.
void TuneServer::Impl::SetUp() {
    // The library takes ownership of the queue made here and deletes it when listening ends.
    server.new_task_queue = [] {
        return new BoundedQueue(kServingThreads, std::size_t{kWaitingConnections});
    };
    server.set_address_family(AF_INET);
    // The library's own options add SO_REUSEPORT, with which a second program could listen on
    // the same port and be handed some of the page's connections.
    server.set_socket_options([](socket_t socket) {
        const int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server.set_read_timeout(kReadTimeoutSeconds);
    server.set_write_timeout(kWriteTimeoutSeconds);
    server.set_keep_alive_timeout(kKeepAliveSeconds);
    server.set_payload_max_length(kMaxBodyBytes);
    // The page's address carries the token in its query: no-referrer keeps that address out of the
    // Referer header, and no-store keeps answers out of caches.
    server.set_default_headers({{"Cache-Control", "no-store"},
                                {"X-Content-Type-Options", "nosniff"},
                                {"Referrer-Policy", "no-referrer"},
                                {"X-Frame-Options", "DENY"}});
    // Runs before any route is looked up, so a refused request reaches no handler, and an unknown
    // path is refused like a known one. The port is read through this at each request, as it is
    // still 0 while SetUp runs.
    server.set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
            RequestFacts facts;
            facts.path = request.path;
            facts.host = HeaderOf(request, "Host");
            facts.origin = HeaderOf(request, "Origin");
            facts.fetchSite = HeaderOf(request, "Sec-Fetch-Site");
            facts.tokenHeader = HeaderOf(request, kTokenHeader);
            // A token given twice in the query counts as absent, like a doubled header, so
            // "/?token=a&token=b" is refused.
            if (request.get_param_value_count("token") == 1)
                facts.tokenQuery = request.get_param_value("token");
            if (const std::optional<std::string> why = RefusalOfRequest(facts, port, token)) {
                Answer(response, 403, "refused: " + *why);
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
    server.Get("/", Guarded([this](const httplib::Request&, httplib::Response& r) { Page(r); }));
    server.Get("/api/session",
               Guarded([this](const httplib::Request&, httplib::Response& r) { Session(r); }));
    server.Get("/api/frame", Guarded([this](const httplib::Request& q, httplib::Response& r) {
                   Frame(q, r);
               }));
    server.Get("/api/key", Guarded([this](const httplib::Request& q, httplib::Response& r) {
                   Key(q, r);
               }));
    server.Get("/api/command", Guarded([this](const httplib::Request& q, httplib::Response& r) {
                   Command(q, r);
               }));
    // The one route that writes a file takes POST only; a GET of the same path finds no handler.
    server.Post("/api/preset", Guarded([this](const httplib::Request& q, httplib::Response& r) {
                    SavePreset(q, r);
                }));
}

std::int64_t TuneServer::Impl::FrameNumberOf(const httplib::Request& request) const {
    // A request without the field means frame 0. from_chars accepts no leading space or plus sign,
    // stops early on "12x", which leaves ptr short of the end, and reports a number too large for
    // 64 bits through ec. With 100 frames, 0 to 99 pass.
    const std::string text = FieldOf(request.params, "frame").value_or("0");
    std::int64_t n = -1;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    const std::int64_t frames = session.source->frames();
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || n < 0 ||
        n >= frames)
        throw UsageError("frame: '" + text + "' is not a frame number from 0 to " +
                         std::to_string(frames - 1));
    return n;
}

void TuneServer::Impl::Page(httplib::Response& response) const {
    // The text is the same constant for every request and holds no token. Its style and script are
    // inline, so the policy below has to allow 'unsafe-inline' or the page would lose both;
    // connect-src 'self' lets it call the /api paths.
    response.set_content(kTunePage, "text/html; charset=utf-8");
    // Nothing but the page's own style, script and requests, and no other page framing it.
    response.set_header("Content-Security-Policy",
                        "default-src 'none'; style-src 'unsafe-inline'; "
                        "script-src 'unsafe-inline'; connect-src 'self'; img-src blob: data:; "
                        "frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
}

void TuneServer::Impl::Session(httplib::Response& response) const {
    const TuneSource& source = *session.source;
    const host::ParamValues start = session.effect->Resolve(session.start);
    std::string parameters, values;
    // The order of kParamTable, not the module's, decides the order of the controls. A row that
    // the module does not define gets no control but still has a start value. Values are looked up
    // by paramId, not by the row's position.
    for (const ParamRow& row : kParamTable) {
        for (const host::ParamDefinition& d : session.effect->definitions()) {
            if (d.def.paramId != row.paramId) continue;
            parameters += (parameters.empty() ? "\n    " : ",\n    ") + ParameterJson(row, d);
        }
        values += (values.empty() ? "" : ", ") + Json(ParamKey(row)) + ": " +
                  Json(FormatParamText(row, start[static_cast<std::size_t>(row.paramId)]));
    }
    const TunedInput& input = session.input;
    response.set_content(
        "{\"input\": " + Json(input.path) + ", \"video\": " + (source.video() ? "true" : "false") +
            ", \"width\": " + std::to_string(source.width()) + ", \"height\": " +
            std::to_string(source.height()) + ", \"frames\": " + std::to_string(source.frames()) +
            ", \"preset\": " + (input.preset.empty() ? "null" : Json(input.preset)) +
            ",\n  \"parameters\": [" + parameters + "],\n  \"start\": {" + values + "}}\n",
        "application/json");
}

void TuneServer::Impl::Frame(const httplib::Request& request, httplib::Response& response) {
    SettingsOf(request.params, {"frame"});  // no other field
    // The shared pointer keeps the frame alive while it is copied, whatever the source does with
    // its own reference.
    const std::shared_ptr<const Image> frame = session.source->Frame(FrameNumberOf(request));
    // The body is bare pixels without a size; the width and height are those that /api/session
    // reports.
    response.body = RgbaBytes(*frame);
    response.set_header("Content-Type", "application/octet-stream");
}

void TuneServer::Impl::Key(const httplib::Request& request, httplib::Response& response) {
    // The fields are checked, the frame fetched and the values resolved before a keying permit is
    // taken, so a faulty request or a slow frame holds up no other keying.
    const KeyValues given = SettingsOf(request.params, {"frame"});
    const std::shared_ptr<const Image> frame = session.source->Frame(FrameNumberOf(request));
    const host::ParamValues params = session.effect->Resolve(given);
    keying.acquire();
    // Declared outside the try block so that the result outlives it.
    Image keyed;
    try {
        keyed = session.effect->Key(*frame, params);
    } catch (...) {
        // Without this release each failed keying would use up a permit for good; after
        // kKeyingAtOnce failures every later request would wait in acquire and block its serving
        // thread.
        keying.release();
        throw;
    }
    // Given back before the bytes are reordered, which needs no permit.
    keying.release();
    response.body = RgbaBytes(keyed);
    response.set_header("Content-Type", "application/octet-stream");
}

void TuneServer::Impl::Command(const httplib::Request& request,
                               httplib::Response& response) const {
    // Names background as the one field allowed beside the parameters.
    const KeyValues given = SettingsOf(request.params, {"background"});
    const std::string background = FieldOf(request.params, "background").value_or("");
    // The background becomes part of a command line shown as one line of text, which a newline or
    // another control character would break. Bytes from 0x80 up pass, so names in UTF-8 work.
    if (background.size() > kMaxBackgroundBytes ||
        std::any_of(background.begin(), background.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
        throw UsageError("background: not a colour or a file's name");
    // Resolving an empty set of values yields the module's defaults, which CommandLineFor gets
    // beside the given values.
    const KeyValues defaults = session.effect->Resolve({});
    const std::string preset = PresetCommandLineFor(session.input, background);
    response.set_content(
        "{\"command\": " + Json(CommandLineFor(session.input, given, defaults, background)) +
            ", \"presetCommand\": " + (preset.empty() ? "null" : Json(preset)) + "}\n",
        "application/json");
}

void TuneServer::Impl::SavePreset(const httplib::Request& request,
                                  httplib::Response& response) const {
    const std::string& path = session.input.preset;
    // Answered here rather than thrown, because Guarded turns exceptions into 400 or 500 only. The
    // path comes from the session, so a request cannot choose which file is written.
    if (path.empty()) {
        Answer(response, 409, "tune was started without --preset FILE: there is nowhere to save");
        return;
    }
    // The library reads a body of this type into request.params, where SettingsOf finds the
    // values. The comparison is exact: the same type followed by "; charset=utf-8" is refused.
    if (request.get_header_value("Content-Type") != "application/x-www-form-urlencoded")
        throw UsageError("a preset is saved from a form (application/x-www-form-urlencoded)");
    const KeyValues given = SettingsOf(request.params);
    // A type of 0 marks a parameter that was not given. All rows are checked before WritePreset is
    // called, so an incomplete request leaves an existing preset as it was.
    for (const ParamRow& row : kParamTable)
        if (given[static_cast<std::size_t>(row.paramId)].type == 0)
            throw UsageError("a preset is saved with every parameter; " + ParamKey(row) +
                             " is missing");
    WritePreset(path, given);
    response.set_content("{\"saved\": " + Json(path) + "}\n", "application/json");
}

TuneServer::TuneServer(TuneSession session, std::string token)
    : impl_(std::make_unique<Impl>(std::move(session), std::move(token))) {
    impl_->SetUp();
}

// Defined here, where Impl is a complete type, as the unique_ptr needs in order to delete it.
TuneServer::~TuneServer() = default;

int TuneServer::Bind(int port) {
    // Cleared so that the message below reports an error from this bind and not one left by an
    // earlier call.
    errno = 0;
    // Port 0 asks the system for a free port, and the library returns the one it got, or a
    // negative number on failure. The other call only says whether it succeeded, so that port is
    // stored further down.
    const bool bound = port == 0 ? (impl_->port = impl_->server.bind_to_any_port("127.0.0.1")) > 0
                                 : impl_->server.bind_to_port("127.0.0.1", port);
    if (!bound) {
        const int error = errno;
        throw Failure("cannot listen on 127.0.0.1" +
                      (port == 0 ? std::string() : ":" + std::to_string(port)) +
                      (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
    }
    if (port != 0) impl_->port = port;
    return impl_->port;
}

// Blocks its thread until Stop takes effect, so the caller runs it on a thread of its own.
void TuneServer::Serve() { impl_->server.listen_after_bind(); }

// A call made before the server is listening may have no effect, so a caller has to repeat it
// until Serve has returned.
void TuneServer::Stop() { impl_->server.stop(); }

std::string TuneAddress(int port, const std::string& token) {
    // The token goes where RefusalOfRequest looks for it on the path "/". Hexadecimal digits need
    // no escaping in a query.
    return "http://127.0.0.1:" + std::to_string(port) + "/?token=" + token;
}

}  // namespace keyhost
