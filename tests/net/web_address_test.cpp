#include "net/web_address.h"

#include <gtest/gtest.h>

namespace lumoset {
namespace {

TEST(WireAddress, PutsTheHostInIdnaFormAndPercentEncodesTheRestAsUtf8) {
    const struct {
        const char* address;
        const char* wire;
    } cases[] = {
        {"http://例子.测试/路径?名=值",
         "http://xn--fsqu00a.xn--0zwm56d/%E8%B7%AF%E5%BE%84?%E5%90%8D=%E5%80%BC"},
        {"https://user:pw@Bücher.de:8443/a b#片",
         "https://user:pw@xn--bcher-kva.de:8443/a%20b#%E7%89%87"},
        {"http://图片.中国", "http://xn--wcsw84d.xn--fiqs8s"},
        {"http://Example.COM:80/%41%zz?q=%E4", "http://Example.COM:80/%41%zz?q=%E4"},
        {"http://127.0.0.1:8080/x?a=1&b=2", "http://127.0.0.1:8080/x?a=1&b=2"},
        {"http://[::1]:8080/图", "http://[::1]:8080/%E5%9B%BE"},
        {"http://-例-.中国/", ""},  // no IDNA form: a label may not start or end with "-"
        {"http://a\x01/", ""},      // no host name holds a control
        // nor does any other part: a line break would end a header line carrying the address
        {"http://127.0.0.1:8080/aidemo\r\nX-Injected: 1", ""},
        {"http://127.0.0.1:8080/a\tb?c=\x7F", ""},
        {"http://\xcb\x9a)/", ""},  // U+02DA maps to a space and a combining ring
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wireAddress(c.address), c.wire) << c.address;
    }
}

}  // namespace
}  // namespace lumoset
