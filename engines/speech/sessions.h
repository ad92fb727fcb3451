// The process-wide login and the sessions open in the speech library, by id.
#pragma once

#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "engines/speech/msc_errors.h"

namespace lumoset::msc {

// Base of both kinds of session. Calls on one session are serialised by its mutex.
class Session {
  public:
    virtual ~Session() = default;
    std::mutex mutex;
};

// Starts the login from its parameter string; returns an error code. Beside "appid" it takes
// the caller's folders, percent-encoded file-system bytes: "models_folder", a folder of model
// folders searched first, and "runtime_folder", where the neural runtime is tried first.
int login(const char* parameters);
void logout();
bool loggedIn();

// The folders of the latest login; empty paths where it named none.
struct LoginFolders {
    std::filesystem::path models;
    std::filesystem::path runtime;
};
LoginFolders loginFolders();

// Registers a session under a fresh id starting with `kind`; the returned string lives until
// the session is removed.
const char* addSession(std::shared_ptr<Session> session, std::string_view kind);

// The open session of that id and kind; null for a null, unknown or ended id or another kind.
std::shared_ptr<Session> findSession(const char* id);
template <class Kind>
std::shared_ptr<Kind> findSessionOf(const char* id) {
    return std::dynamic_pointer_cast<Kind>(findSession(id));
}

// Forgets the session; false when there was none of that id. A call still running on it
// finishes on its own reference.
bool removeSession(const char* id);

// Answers a parameter query: copies `answer`, zero-terminated, into `value` of `*valueLength`
// bytes and sets `*valueLength` to its length without the zero; MSC_ERROR_BUFFER_TOO_SMALL,
// with the size needed in `*valueLength`, when it doesn't fit.
int answerParameter(const std::string& answer, char* value, unsigned int* valueLength);

// Answers the parameters every session has: "sid", its id, "engine", what `engineOf` reads
// from the session under its lock, and "problem", what `problemOf` reads likewise.
template <class Kind, class EngineOf, class ProblemOf>
int sessionParameter(const char* sessionId, const char* name, char* value,
                     unsigned int* valueLength, EngineOf engineOf, ProblemOf problemOf) {
    auto session = findSessionOf<Kind>(sessionId);
    if (!session) {
        return MSC_ERROR_INVALID_SESSION;
    }
    if (name == nullptr || value == nullptr || valueLength == nullptr) {
        return MSC_ERROR_NULL_ARGUMENT;
    }
    std::string answer;
    if (std::strcmp(name, "sid") == 0) {
        answer = sessionId;
    } else if (std::strcmp(name, "engine") == 0) {
        std::lock_guard lock(session->mutex);
        answer = engineOf(*session);
    } else if (std::strcmp(name, "problem") == 0) {
        std::lock_guard lock(session->mutex);
        answer = problemOf(*session);
    } else {
        return MSC_ERROR_UNKNOWN_PARAMETER;
    }
    return answerParameter(answer, value, valueLength);
}

// Ends an open session of that kind; returns an error code.
template <class Kind>
int endSessionOf(const char* id) {
    return findSessionOf<Kind>(id) && removeSession(id) ? MSC_OK : MSC_ERROR_INVALID_SESSION;
}

}  // namespace lumoset::msc
