/*
 * Checks how typed text becomes a web link, how that link is shortened to a label, and how percent
 * escapes are decoded. Both websiteUri and percentDecode return an optional that is empty for
 * refused input, so the tests look at has_value as well as the result.
 */
#include "support/qt_printers.h"
#include "utils/percent_encoding.h"
#include "utils/website.h"

#include <gtest/gtest.h>

using namespace quillbox;

TEST(WebsiteUriTest, OpensOnlyHttpLinksWithSafeHosts) {
    // Text without a scheme gets https, and hosts come out in lower-case ASCII form. Port 65535 is
    // the highest accepted, 65536 the first refused. The second JavaScript row has a valid host,
    // so the scheme alone must rule it out.
    const struct {
        const char* typed;
        const char* link; // nullptr: no link
    } cases[] = {
        {"  example.com/login?next=1 ", "https://example.com/login?next=1"},
        {"HTTP://Example.com", "http://example.com"},
        {"http://192.168.0.10:8080/admin", "http://192.168.0.10:8080/admin"},
        {"https://[::1]:65535/", "https://[::1]:65535/"},
        {"bücher.example", "https://xn--bcher-kva.example"},
        {"javascript:alert(1)", nullptr},
        {"JavaScript://example.com/%0Aalert(1)", nullptr},
        {"file:///etc/passwd", nullptr},
        {"ftp://example.com", nullptr},
        {"exa mple.com", nullptr},
        {"example.com:65536", nullptr},
        {"example.com:99999", nullptr},
        {"ex%20ample.com", nullptr},
        {"ex%0Aample.com", nullptr},
        {"ex%7Fample.com", nullptr},
        {"ex%zzample.com", nullptr},
        {"a<b.com", nullptr},
        {"https://", nullptr},
        {"https://user@/path", nullptr},
        {"   ", nullptr},
    };
    for (const auto& c : cases) {
        const auto url = websiteUri(QString::fromUtf8(c.typed));
        if (c.link) {
            ASSERT_TRUE(url.has_value()) << c.typed;
            EXPECT_EQ(url->toString(QUrl::FullyEncoded), c.link) << c.typed;
        } else {
            // The streamed message is evaluated only on failure, when url does hold a value, so
            // the dereference is valid there.
            EXPECT_FALSE(url.has_value()) << c.typed << " -> " << url->toString().toStdString();
        }
    }
    EXPECT_FALSE(websiteUri(std::nullopt).has_value());
}

TEST(WebsiteUriTest, LabelShowsHostAndPathWithoutLoneSlash) {
    EXPECT_EQ(websiteLabel(*websiteUri(QString("https://example.com/"))), "example.com");
    EXPECT_EQ(websiteLabel(*websiteUri(QString("example.com/a/b"))), "example.com/a/b");
}

TEST(PercentDecodeTest, RefusesBrokenEscapesAndNonUtf8) {
    EXPECT_EQ(percentDecode("a%20b%C3%A9"), QString("a bé"));
    EXPECT_EQ(percentDecode("a+b", true), QString("a b"));
    EXPECT_EQ(percentDecode("a+b"), QString("a+b"));
    // The first two escapes are cut short and the next two have non-hex digits; %FF is well
    // formed, but that byte never occurs in UTF-8.
    for (const char* broken : {"%", "%4", "%g0", "a%zz", "%FF"})
        EXPECT_FALSE(percentDecode(broken).has_value()) << broken;
}
