// Who may talk to keyhost tune's server, as a pure function of what a request says. The server
// listens on 127.0.0.1 alone; a page of another site that the user's browser runs could still
// reach it there, or through a name of its own that it points at 127.0.0.1 (DNS rebinding). So a
// request must name this server in its Host header (127.0.0.1 or localhost, and the port), come
// from no other origin, and carry the token printed for the user: in the query of the page's
// address, and in a header for every other request, so that no other address shows it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace keyhost {

// The header that carries the token on every request but the page's own.
inline constexpr const char* kTokenHeader = "X-Keyhost-Token";

// A random token of 128 bits, as 32 lower-case hexadecimal digits; Failure when the system
// gives no random bytes.
std::string NewToken();

// Whether the two texts are equal, in a time that depends on their lengths alone.
bool SameToken(std::string_view a, std::string_view b);

// What the checks read of a request. Headers that were absent are nullopt.
struct RequestFacts {
    std::string path;                        // "/", "/api/key"
    std::optional<std::string> host;         // the Host header
    std::optional<std::string> origin;       // the Origin header
    std::optional<std::string> fetchSite;    // the Sec-Fetch-Site header
    std::optional<std::string> tokenHeader;  // kTokenHeader
    std::optional<std::string> tokenQuery;   // the query's "token", read for the page alone
};

// Why a request is refused (with status 403), or nullopt when it may be served.
std::optional<std::string> RefusalOfRequest(const RequestFacts& request, int port,
                                            std::string_view token);

// Whether a Host header names this server: 127.0.0.1 or localhost (in any case) with the port.
bool NamesThisServer(std::string_view host, int port);

}  // namespace keyhost
