#include "net/web_request.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/net/wire.h"
#include "text/convert.h"

namespace lumoset {
namespace {

using namespace test;

TEST(WebRequest, AnswersAServerChallengeWithServerCredentials) {
    fake::RawServer server([](const fake::ReceivedRequest& request) {
        if (request.header("Authorization") != "Basic dTpw") {
            return fake::Reply{
                fake::httpResponse(401, {{"WWW-Authenticate", "Basic realm=\"test\""}})};
        }
        return fake::Reply{page};
    });
    WebRequest object;
    EXPECT_FALSE(object.setCredentials("x", "y", 2));
    EXPECT_FALSE(object.serverCredentials());
    EXPECT_TRUE(object.setCredentials("u", "p", WebRequest::credentialsForServer));
    object.open("GET", server.url("/auth"));
    ASSERT_TRUE(object.send({}));
    EXPECT_EQ(bodyText(object.responseBody()), "answer");
    EXPECT_EQ(server.requests().back().header("Authorization"), "Basic dTpw");
}

TEST(WebRequest, TrustsOnlyACertificateThatChainsToATrustedAuthority) {
    fake::TlsIdentity identity;
    fake::TlsIdentity stranger;
    fake::RawServer server(page, &identity);
    struct Case {
        const char* what;
        const fake::TlsIdentity* trusted;
        std::string host;
        bool succeeds;
    };
    for (const Case& c : {Case{"system authorities", nullptr, "127.0.0.1", false},
                          Case{"another authority", &stranger, "127.0.0.1", false},
                          Case{"its own authority, by address", &identity, "127.0.0.1", true},
                          Case{"its own authority, by name", &identity, "localhost", true}}) {
        std::optional<fake::TrustedIdentity> trust;
        if (c.trusted != nullptr) {
            trust.emplace(*c.trusted);
        }
        WebRequest object;
        object.open("GET", "https://" + c.host + ":" + std::to_string(server.port()) + "/");
        EXPECT_EQ(object.send({}), c.succeeds) << c.what;
        EXPECT_EQ(bodyText(object.responseBody()), c.succeeds ? "answer" : "") << c.what;
    }
    EXPECT_EQ(server.requests().size(), 2u);  // no request crossed a refused handshake
}

TEST(WebRequest, AnAddressBeyondAsciiGoesOutInIdnaAndUtf8) {
    // Through a proxy, whose request line carries the whole address, Chinese host and all.
    fake::RawServer proxy(page);
    WebRequest object;
    object.setProxy("127.0.0.1:" + std::to_string(proxy.port()));
    object.open("GET", toGbk("http://图片.中国/图片 1.png?名=值"));
    ASSERT_TRUE(object.send({}));
    const fake::ReceivedRequest request = proxy.requests().at(0);
    EXPECT_EQ(request.target,
              "http://xn--wcsw84d.xn--fiqs8s/%E5%9B%BE%E7%89%87%201.png?%E5%90%8D=%E5%80%BC");
    EXPECT_EQ(request.header("Host"), "xn--wcsw84d.xn--fiqs8s");
}

TEST(WebRequest, EachOpeningStartsWithoutHeadersOrAnswer) {
    fake::RawServer server(page);
    WebRequest object;
    EXPECT_FALSE(object.send({}));  // never opened
    object.open("GET", server.url("/1"));
    EXPECT_FALSE(object.setRequestHeader("", "v"));
    object.setRequestHeader("X-First", "1");
    ASSERT_TRUE(object.send({}));
    EXPECT_FALSE(object.allResponseHeaders().empty());

    object.open("POST", server.url("/2"));
    EXPECT_TRUE(object.responseBody().empty());
    EXPECT_TRUE(object.allResponseHeaders().empty());
    object.setRequestHeader("x-second", "2");
    object.setRequestHeader("X-SECOND", "3");
    ASSERT_TRUE(object.send(toBytes("b")));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(callerHeaderNames(requests[0]), std::vector<std::string>{"X-First"});
    EXPECT_EQ(callerHeaderNames(requests[1]), std::vector<std::string>{"x-second"});
    EXPECT_EQ(requests[1].header("X-Second"), "3");
    EXPECT_EQ(requests[1].body, "b");
}

}  // namespace
}  // namespace lumoset
