/*
 * Tests that parseUrl splits text into a lower-cased scheme, a host that keeps any port but drops
 * user info, and the rest, that it rejects malformed input, and that queryEscape percent-encodes
 * reserved characters.
 */
#include "core/url.h"

#include <gtest/gtest.h>

namespace fh {
namespace {

TEST(ParseUrl, SchemeHostAndRest) {
    struct Case { const char* in; const char* scheme; const char* host; const char* rest; };
    // Without "://" no host is taken: "example" is all rest, and "localhost:8080" reads as scheme
    // localhost with rest 8080.
    for (auto c : {Case{"http://localhost:8080", "http", "localhost:8080", ""},
                   {"HTTPS://Beta.Example/api?x=1", "https", "Beta.Example", "/api?x=1"},
                   {"https://user:pw@host.example", "https", "host.example", ""},
                   {"http://[::1]:9000/x", "http", "[::1]:9000", "/x"},
                   {"example", "", "", "example"},
                   {"ftp://files.example", "ftp", "files.example", ""},
                   {"localhost:8080", "localhost", "", "8080"},
                   {"/only/path", "", "", "/only/path"}}) {
        auto u = parseUrl(c.in);
        ASSERT_TRUE(u) << c.in;
        EXPECT_EQ(u->scheme, c.scheme) << c.in;
        EXPECT_EQ(u->host, c.host) << c.in;
        EXPECT_EQ(u->rest, c.rest) << c.in;
    }
}

TEST(ParseUrl, Failures) {
    // Rejected: an empty scheme, a non-numeric port, a newline in the host, and a scheme starting
    // with a digit.
    for (const char* in : {":nope", "http://host:port", "http://a\nb", "1a:b/c"}) EXPECT_FALSE(parseUrl(in)) << in;
}

TEST(QueryEscape, EscapesReservedCharacters) {
    // A space becomes +, &, = and / are percent-encoded, é is encoded as its two UTF-8 bytes, and
    // ~ is left as is.
    EXPECT_EQ(queryEscape("a b&c=d/é~"), "a+b%26c%3Dd%2F%C3%A9~");
}

}  // namespace
}  // namespace fh
