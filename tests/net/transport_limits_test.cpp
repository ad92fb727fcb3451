// What bounds one exchange besides idleness: the size of the answer and the time from the
// request to the end of the answer.
#include <gtest/gtest.h>

#include "net/transport.h"
#include "tests/fakes/http/raw_server.h"
#include "tests/fakes/http/received_request.h"

namespace lumoset {
namespace {

using fake::RawServer;
using fake::ReceivedRequest;

TransportRequest getRequest(const RawServer& server) {
    TransportRequest request;
    request.url = server.url("/answer");
    request.verb = "GET";
    return request;
}

TEST(TransportLimits, AnAnswerOverTheCapFailsAndArrivesEmpty) {
    const RawServer server(fake::httpResponse(200, {}, std::string(5000, 'a')));
    struct Case {
        std::size_t cap;
        bool completed;
        std::size_t bodySize;
    };
    for (const Case& c : {Case{5000, true, 5000}, Case{4999, false, 0}, Case{100, false, 0}}) {
        TransportRequest request = getRequest(server);
        request.maxBodyBytes = c.cap;
        const TransportResponse response = exchange(request);
        EXPECT_EQ(response.completed, c.completed) << c.cap;
        EXPECT_EQ(response.body.size(), c.bodySize) << c.cap;
    }
    EXPECT_EQ(TransportRequest{}.maxBodyBytes, std::size_t{16} << 20);
}

TEST(TransportLimits, AServerThatTricklesIsCutOffAtTheTotalLimit) {
    // A byte every 50 ms never lets the exchange stand idle, but it would take 20 s in all.
    const RawServer server([](const ReceivedRequest&) {
        fake::Reply reply{"HTTP/1.1 200 OK\r\nContent-Length: 400\r\n\r\n"};
        reply.drip = std::chrono::milliseconds(50);
        reply.dripCount = 400;
        return reply;
    });
    TransportRequest request = getRequest(server);
    request.timeouts = Timeouts{0, 0, 1000, 1000};
    request.totalMs = 600;
    const TransportResponse response = exchange(request);
    EXPECT_FALSE(response.completed);
    EXPECT_LT(response.body.size(), 400u);
    EXPECT_TRUE(server.waitForRequests(1));
}

}  // namespace
}  // namespace lumoset
