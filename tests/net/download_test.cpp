// Downloads into a file: resumed with Range where a download broke off, started over where the
// server ignores the Range, bounded in size, and cancelled.
#include "net/download.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "tests/fakes/http/raw_server.h"
#include "tests/fakes/http/received_request.h"
#include "tests/support/test_support.h"

namespace lumoset {
namespace {

const std::string body = std::string(40000, 'a') + std::string(40000, 'b');

std::string range(std::size_t first, std::size_t total) {
    return "bytes " + std::to_string(first) + "-" + std::to_string(total - 1) + "/" +
           std::to_string(total);
}

struct Case {
    const char* name;
    std::string already;               // what the file holds before
    std::vector<std::string> replies;  // the server's answers in turn
    std::uint64_t maxBytes;
    bool ok;
    std::string says;                 // part of the problem
    std::string fileAfter;            // what the file holds after
    std::vector<std::string> ranges;  // the Range header of each request ("" for none)
};

TEST(Download, ResumesRestartsAndRefusesAsTheServerAnswers) {
    const std::string half = body.substr(0, body.size() / 2);
    const std::string full = fake::httpResponse(200, {}, body);
    const std::string rest = fake::httpResponse(
        206, {{"Content-Range", range(half.size(), body.size())}}, body.substr(half.size()));
    const std::string from = "bytes=" + std::to_string(half.size()) + "-";
    const Case cases[] = {
        {"broken off, then resumed",
         "",
         {full.substr(0, full.size() - half.size()), rest},
         body.size(),
         true,
         "",
         body,
         {"", from}},
        {"resumed from a file already there", half, {rest}, body.size(), true, "", body, {from}},
        {"the server ignores the range", half, {full}, body.size(), true, "", body, {from}},
        {"the file is already whole",
         body,
         {fake::httpResponse(416, {{"Content-Range", "bytes */" + std::to_string(body.size())}})},
         body.size(),
         true,
         "",
         body,
         {"bytes=" + std::to_string(body.size()) + "-"}},
        {"resumed at the wrong place",
         half,
         {fake::httpResponse(206, {{"Content-Range", range(10, body.size())}}, body.substr(10))},
         body.size(),
         false,
         "wrong place",
         half,
         {from}},
        {"announced longer than allowed",
         "",
         {full},
         body.size() - 1,
         false,
         "more than the 79999 expected",
         "",
         {""}},
        {"not found",
         "",
         {fake::httpResponse(404, {}, "none")},
         body.size(),
         false,
         "the server answered 404",
         "",
         {""}},
        {"never answers",
         "",
         {"", "", "", "", "", ""},
         body.size(),
         false,
         "could not be reached",
         "",
         {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mutex mutex;
        std::size_t turn = 0;
        fake::RawServer server([&](const fake::ReceivedRequest&) {
            std::lock_guard lock(mutex);
            const std::size_t index = std::min(turn++, c.replies.size() - 1);
            return fake::Reply{c.replies[index]};
        });
        const test::TempDir dir;
        const std::filesystem::path file = dir.path() / "download";
        if (!c.already.empty()) {
            test::writeFile(file, c.already);
        }
        std::vector<std::uint64_t> seen;
        DownloadRequest request;
        request.url = server.url("/model.tar.bz2");
        request.file = file;
        request.maxBytes = c.maxBytes;
        request.progress = [&](std::uint64_t received, std::uint64_t) { seen.push_back(received); };
        const DownloadResult result = downloadToFile(request);
        EXPECT_EQ(result.ok, c.ok) << result.problem;
        EXPECT_NE(result.problem.find(c.says), std::string::npos) << result.problem;
        EXPECT_EQ(test::readFile(file), c.fileAfter);
        const auto requests = server.requests();
        ASSERT_GE(requests.size(), c.ranges.size());
        for (std::size_t i = 0; i < c.ranges.size(); ++i) {
            EXPECT_EQ(requests[i].header("Range").value_or(""), c.ranges[i]) << i;
        }
        if (c.ok) {
            ASSERT_FALSE(seen.empty());
            EXPECT_EQ(seen.back(), body.size());
        }
    }
}

TEST(Download, ACancelEndsAStalledDownload) {
    fake::RawServer server([](const fake::ReceivedRequest&) {
        fake::Reply reply{fake::httpResponse(200, {}, body).substr(0, 1000)};
        reply.holdOpen = true;
        return reply;
    });
    const test::TempDir dir;
    std::atomic<bool> cancel{false};
    DownloadRequest request;
    request.url = server.url("/model.tar.bz2");
    request.file = dir.path() / "download";
    request.maxBytes = body.size();
    request.cancelled = &cancel;
    request.progress = [&](std::uint64_t received, std::uint64_t) { cancel = received > 0; };
    const DownloadResult result = downloadToFile(request);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.problem, "cancelled");
}

}  // namespace
}  // namespace lumoset
