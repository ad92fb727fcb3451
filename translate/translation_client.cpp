#include "translate/translation_client.h"

#include <cstdlib>

#include "net/web_fetch.h"
#include "shell/program_random.h"
#include "text/url_md5.h"
#include "text/utf8.h"

namespace lumoset {

namespace {

constexpr char publicEndpoint[] = "http://openapi.youdao.com/api";

}  // namespace

Text translationEndpoint() {
    const char* replacement = std::getenv(translationEndpointVariable);
    return replacement && *replacement ? Text(replacement) : Text(publicEndpoint);
}

Text translateText(const Text& text, const Text& from, const Text& to, const Text& appSecret,
                   const Text& appKey) {
    const Text salt(1, static_cast<char>('0' + drawRandom(0, 9)));

    // The signature covers the very bytes the service receives as the text.
    const Text sign = md5Hex(appKey + text + salt + appSecret, false, true, false);

    const Text body = "q=" + urlEncode(text, false, false) + "&from=" + from + "&to=" + to +
                      "&appKey=" + appKey + "&salt=" + salt + "&sign=" + sign;
    WebFetchArgs request{.url = translationEndpoint(), .method = 1, .bodyText = body};
    return utf8Text(WebFetch(request));
}

Text extractTranslation(const Text& answer) {
    return utf8Between(answer, "translation\":[\"", "\"");
}

}  // namespace lumoset
