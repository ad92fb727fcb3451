#include "platform/settings.h"

#include <cstdlib>

namespace lumoset {

namespace {

template <typename Value>
void override(Value& value, const char* variable) {
    const char* named = std::getenv(variable);
    if (named != nullptr && *named != '\0') {
        value = Value(named);
    }
}

}  // namespace

Settings settingsFromEnvironment(Settings settings) {
    override(settings.recognitionEndpoint, recognitionEndpointVariable);
    override(settings.translationEndpoint, translationEndpointVariable);
    override(settings.speech.models, speechModelsVariable);
    override(settings.speech.runtime, speechRuntimeVariable);
    override(settings.trustedAuthorities, trustedAuthoritiesVariable);
    return settings;
}

}  // namespace lumoset
