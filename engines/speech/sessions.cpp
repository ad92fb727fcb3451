#include "engines/speech/sessions.h"

#include <unistd.h>

#include <cstring>
#include <map>
#include <string>

#include "engines/speech/msc_errors.h"
#include "engines/speech/parameters.h"

namespace lumoset::msc {

namespace {

std::mutex registryMutex;
bool loginActive = false;
LoginFolders folders;
unsigned long long sessionCounter = 0;
std::map<std::string, std::shared_ptr<Session>, std::less<>> sessions;

}  // namespace

int login(const char* parameters) {
    Parameters values;
    if (const int error = values.parse(parameters, {"appid", "models_folder", "runtime_folder"});
        error != MSC_OK) {
        return error;
    }
    if (values["appid"].empty()) {
        return MSC_ERROR_MISSING_APPID;
    }
    std::string models;
    std::string runtime;
    if (!percentDecode(values["models_folder"], models) ||
        !percentDecode(values["runtime_folder"], runtime)) {
        return MSC_ERROR_INVALID_VALUE;
    }
    std::lock_guard lock(registryMutex);
    loginActive = true;
    folders = {models, runtime};
    return MSC_OK;
}

void logout() {
    std::lock_guard lock(registryMutex);
    loginActive = false;
}

bool loggedIn() {
    std::lock_guard lock(registryMutex);
    return loginActive;
}

LoginFolders loginFolders() {
    std::lock_guard lock(registryMutex);
    return folders;
}

const char* addSession(std::shared_ptr<Session> session, std::string_view kind) {
    std::lock_guard lock(registryMutex);
    std::string id = std::string(kind) + "-" + std::to_string(::getpid()) + "-" +
                     std::to_string(++sessionCounter);
    auto [position, added] = sessions.emplace(std::move(id), std::move(session));
    return position->first.c_str();
}

std::shared_ptr<Session> findSession(const char* id) {
    if (id == nullptr) {
        return nullptr;
    }
    std::lock_guard lock(registryMutex);
    auto found = sessions.find(std::string_view(id));
    return found == sessions.end() ? nullptr : found->second;
}

int answerParameter(const std::string& answer, char* value, unsigned int* valueLength) {
    const std::size_t length = answer.size();
    if (*valueLength < length + 1) {
        *valueLength = static_cast<unsigned int>(length + 1);
        return MSC_ERROR_BUFFER_TOO_SMALL;
    }
    std::memcpy(value, answer.c_str(), length + 1);
    *valueLength = static_cast<unsigned int>(length);
    return MSC_OK;
}

bool removeSession(const char* id) {
    if (id == nullptr) {
        return false;
    }
    std::shared_ptr<Session> removed;
    std::lock_guard lock(registryMutex);
    auto found = sessions.find(std::string_view(id));
    if (found == sessions.end()) {
        return false;
    }
    removed = std::move(found->second);
    sessions.erase(found);
    return true;
}

}  // namespace lumoset::msc
