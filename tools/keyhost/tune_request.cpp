/*
 * Makes the token for a tune session and decides from a request's path and headers whether it is
 * served. RefusalOfRequest tests the host, the origin and the token in that order, and the first
 * test that fails supplies the reason. Nothing is remembered between calls.
 */
#include "tools/keyhost/tune_request.h"

#include <sys/random.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "tools/keyhost/errors.h"

namespace keyhost {
namespace {

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

std::string NewToken() {
    std::uint8_t bytes[16];
    std::size_t got = 0;
    // getrandom may give fewer bytes than asked for or be interrupted by a signal, so the loop
    // goes on from what it already has.
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw Failure(std::string("cannot make a token: ") + std::strerror(errno));
        got += std::size_t(n);
    }
    static const char kHex[] = "0123456789abcdef";
    std::string token;
    for (const std::uint8_t byte : bytes) {
        token += kHex[byte >> 4];
        token += kHex[byte & 15];
    }
    return token;
}

bool SameToken(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Differences are gathered over the whole length instead of returning at the first, which
    // would let the time taken show how many leading characters match.
    unsigned difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
    return difference == 0;
}

bool NamesThisServer(std::string_view host, int port) {
    std::string suffix = std::to_string(port);
    suffix.insert(suffix.begin(), ':');
    // The colon belongs to the suffix, so for port 8080 "localhost:18080" does not match. With <=,
    // a bare ":8080" is refused too, as it leaves no name.
    if (host.size() <= suffix.size() || host.substr(host.size() - suffix.size()) != suffix)
        return false;
    const std::string_view name = host.substr(0, host.size() - suffix.size());
    return name == "127.0.0.1" || EqualIgnoringCase(name, "localhost");
}

std::optional<std::string> RefusalOfRequest(const RequestFacts& request, int port,
                                            std::string_view token) {
    if (!request.host || !NamesThisServer(*request.host, port))
        return "the Host header does not name this server (127.0.0.1:" + std::to_string(port) +
               ")";
    // A browser names the page a request comes from in Origin (on every request but a plain
    // GET of the same origin), and says in Sec-Fetch-Site how it stands to the server.
    if (request.origin && !(request.origin->starts_with("http://") &&
                            NamesThisServer(request.origin->substr(7), port)))
        return "the request comes from another site";
    // "none" is what a browser sends when the user opens the address directly, as with the printed
    // one.
    if (request.fetchSite && *request.fetchSite != "same-origin" && *request.fetchSite != "none")
        return "the request comes from another site";
    // Opening an address in a browser cannot add a header of one's own, so the page alone is
    // judged by its query. A token in the query of another path is not looked at.
    const std::optional<std::string>& given =
        request.path == "/" ? request.tokenQuery : request.tokenHeader;
    if (!given || !SameToken(*given, token)) return "the request lacks the token";
    return std::nullopt;
}

}  // namespace keyhost
