#include "net/download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>

#include "net/header_text.h"
#include "net/transport.h"

namespace lumoset {

namespace {

// The first value of header `name` in `block`, as it stands; empty when absent.
std::string headerValue(const Text& block, std::string_view name) {
    for (const std::string& line : splitHeaderLines(block)) {
        const std::size_t colon = line.find(':');
        if (colon != name.size() || colon == std::string::npos) {
            continue;
        }
        bool same = true;
        for (std::size_t i = 0; i < colon && same; ++i) {
            same = std::tolower(static_cast<unsigned char>(line[i])) ==
                   std::tolower(static_cast<unsigned char>(name[i]));
        }
        if (same) {
            const std::size_t start = line.find_first_not_of(" \t", colon + 1);
            return start == std::string::npos ? std::string() : line.substr(start);
        }
    }
    return {};
}

std::optional<std::uint64_t> number(std::string_view text) {
    if (text.empty() || text.size() > 19) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

// "bytes FIRST-LAST/TOTAL" or "bytes */TOTAL": FIRST (or nothing for "*") and TOTAL (0 for
// "*").
struct ContentRange {
    std::optional<std::uint64_t> first;
    std::uint64_t total = 0;
};
std::optional<ContentRange> contentRange(const std::string& value) {
    if (value.rfind("bytes ", 0) != 0) {
        return std::nullopt;
    }
    const std::string_view rest = std::string_view(value).substr(6);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    ContentRange range;
    const std::string_view total = rest.substr(slash + 1);
    if (total != "*") {
        const auto parsed = number(total);
        if (!parsed) {
            return std::nullopt;
        }
        range.total = *parsed;
    }
    const std::string_view span = rest.substr(0, slash);
    if (span != "*") {
        const auto parsed = number(span.substr(0, span.find('-')));
        if (!parsed) {
            return std::nullopt;
        }
        range.first = *parsed;
    }
    return range;
}

std::string systemProblem(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// One exchange that writes what arrives into the open file from `size` on.
struct Attempt {
    int fd;
    std::uint64_t& size;
    const DownloadRequest& request;
    int status = 0;
    std::uint64_t total = 0;
    bool started = false;
    std::string problem;  // set when the attempt should not be repeated

    bool begin(const Text& block) {
        status = statusCode(block);
        if (status == 200) {
            // The whole body again: what the file held is dropped.
            if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
                problem = systemProblem("writing " + request.file.string(), errno);
                return false;
            }
            size = 0;
            total = number(headerValue(block, "Content-Length")).value_or(0);
        } else if (status == 206) {
            const auto range = contentRange(headerValue(block, "Content-Range"));
            if (!range || range->first != size) {
                problem = "the server resumed the download at the wrong place";
                return false;
            }
            total = range->total;
        } else {
            return false;
        }
        if (total > request.maxBytes) {
            problem = "the download is " + std::to_string(total) + " bytes, more than the " +
                      std::to_string(request.maxBytes) + " expected";
            return false;
        }
        started = true;
        return true;
    }

    bool write(const Text& block, std::string_view piece) {
        if (!started && !begin(block)) {
            return false;
        }
        if (piece.size() > request.maxBytes - size) {
            problem = "the download is longer than the " + std::to_string(request.maxBytes) +
                      " bytes expected";
            return false;
        }
        while (!piece.empty()) {
            const ssize_t written = ::write(fd, piece.data(), piece.size());
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                problem = systemProblem("writing " + request.file.string(), errno);
                return false;
            }
            piece.remove_prefix(static_cast<std::size_t>(written));
            size += static_cast<std::uint64_t>(written);
        }
        if (request.progress) {
            request.progress(size, total);
        }
        return true;
    }
};

}  // namespace

DownloadResult downloadToFile(const DownloadRequest& request) {
    DownloadResult result;
    const int fd = ::open(request.file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        result.problem = systemProblem("creating " + request.file.string(), errno);
        return result;
    }
    struct stat status {};
    ::fstat(fd, &status);
    std::uint64_t size = static_cast<std::uint64_t>(status.st_size);
    if (::lseek(fd, 0, SEEK_END) < 0) {
        result.problem = systemProblem("reading " + request.file.string(), errno);
        ::close(fd);
        return result;
    }
    int retriesLeft = request.retries;
    for (;;) {
        Attempt attempt{fd, size, request, 0, 0, false, {}};
        const std::uint64_t before = size;
        TransportRequest exchangeRequest;
        exchangeRequest.url = request.url;
        exchangeRequest.verb = "GET";
        exchangeRequest.agent = "Lumoset";
        if (size > 0) {
            exchangeRequest.headerLines.push_back("Range: bytes=" + std::to_string(size) + "-");
        }
        // Downloads take as long as they take; only idleness ends one.
        exchangeRequest.totalMs = 1 << 30;
        exchangeRequest.cancelled = request.cancelled;
        exchangeRequest.bodySink = [&attempt](const Text& block, std::string_view piece) {
            return attempt.write(block, piece);
        };
        const TransportResponse response = exchange(exchangeRequest);
        if (attempt.status == 0) {
            attempt.status = statusCode(response.headerBlock);
        }
        if (request.cancelled != nullptr && request.cancelled->load()) {
            result.cancelled = true;
            result.problem = "cancelled";
            break;
        }
        if (!attempt.problem.empty()) {
            result.problem = attempt.problem;
            break;
        }
        if (attempt.status == 416 && size > 0) {
            // Asked past the end: the file may already hold the whole body.
            const auto range = contentRange(headerValue(response.headerBlock, "Content-Range"));
            if (range && range->total == size) {
                if (request.progress) {
                    request.progress(size, size);
                }
                result.ok = true;
                break;
            }
            if (::ftruncate(fd, 0) != 0) {
                result.problem = systemProblem("writing " + request.file.string(), errno);
                break;
            }
            ::lseek(fd, 0, SEEK_SET);
            size = 0;
            if (retriesLeft-- > 0) {
                continue;
            }
        }
        if (attempt.status != 0 && attempt.status != 200 && attempt.status != 206) {
            result.problem = "the server answered " + std::to_string(attempt.status);
            break;
        }
        if (response.completed && attempt.status != 0) {
            if (!attempt.started && request.progress) {
                request.progress(size, size);  // an empty body
            }
            if (attempt.total != 0 && size != attempt.total) {
                result.problem = "the download ended after " + std::to_string(size) + " of " +
                                 std::to_string(attempt.total) + " bytes";
                break;
            }
            result.ok = true;
            break;
        }
        if (size > before && retriesLeft-- > 0) {
            continue;  // it broke off having moved on: resume from here
        }
        result.problem = attempt.status == 0
                             ? "the server could not be reached"
                             : "the download broke off after " + std::to_string(size) + " bytes";
        break;
    }
    result.size = size;
    if (::close(fd) != 0 && result.ok) {
        result.ok = false;
        result.problem = systemProblem("writing " + request.file.string(), errno);
    }
    return result;
}

}  // namespace lumoset
