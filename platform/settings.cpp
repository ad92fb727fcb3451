#include "platform/settings.h"

#include <cstdlib>

#include "platform/run_directory.h"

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
    override(settings.modelCatalogue, modelCatalogueVariable);
    if (settings.speech.models.empty()) {
        settings.speech.models = userDataFolder(&std::getenv) / "models";
    }
    if (settings.modelCatalogue.empty()) {
        settings.modelCatalogue = shippedFile("models.json");
    }
    return settings;
}

}  // namespace lumoset
