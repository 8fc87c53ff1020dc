// URL parsing and serialization, checked against what the WHATWG URL Standard
// (and so every browser) makes of each input.
#include "host/url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tarnevo::host {
namespace {

struct Case {
  std::string input;
  std::optional<std::string> href;  // nothing: the input does not parse
};

const Case kCases[] = {
    // Scheme and white space.
    {"HTTP://Example.COM/", "http://example.com/"},
    {"HtTpS://h", "https://h/"},
    {"  \t http://h/ \n ", "http://h/"},
    {"ht\ttp://h/a\nb\rc", "http://h/abc"},
    {std::string("\x01\x1f http://h/\x00", 13), "http://h/"},
    {"http://h/a b", "http://h/a%20b"},
    {"1http://h/", std::nullopt},
    {"ht tp://h/", std::nullopt},
    {"://h/", std::nullopt},
    {"", std::nullopt},
    {"example.com", std::nullopt},
    {"/relative/path", std::nullopt},
    // Credentials.
    {"http://user@h/", "http://user@h/"},
    {"http://user:pass@h/", "http://user:pass@h/"},
    {"http://user:@h/", "http://user@h/"},
    {"http://:pass@h/", "http://:pass@h/"},
    {"http://:@h/", "http://h/"},
    {"http://us@er:pa@ss@h/", "http://us%40er:pa%40ss@h/"},
    {"http://u:p:q@h/", "http://u:p%3Aq@h/"},
    {"http://a b:c;=|^[]@h/", "http://a%20b:c%3B%3D%7C%5E%5B%5D@h/"},
    {"http://ü:€@h/", "http://%C3%BC:%E2%82%AC@h/"},
    {"http://user@/", std::nullopt},
    {"http://@h/", "http://h/"},
    {"http://@/", std::nullopt},
    // IPv4 in all its number forms.
    {"http://127.0.0.1/", "http://127.0.0.1/"},
    {"http://0x7f.1/", "http://127.0.0.1/"},
    {"http://2130706433/", "http://127.0.0.1/"},
    {"http://127.1/", "http://127.0.0.1/"},
    {"http://127.0.1/", "http://127.0.0.1/"},
    {"http://0177.0.0.01/", "http://127.0.0.1/"},
    {"http://0X7F.0x0.0.1./", "http://127.0.0.1/"},
    {"http://0x/", "http://0.0.0.0/"},
    {"http://255.255.255.255/", "http://255.255.255.255/"},
    {"http://4294967295/", "http://255.255.255.255/"},
    {"http://4294967296/", std::nullopt},
    {"http://256.0.0.1/", std::nullopt},
    {"http://1.2.3.4.5/", std::nullopt},
    {"http://1.2.65536/", std::nullopt},
    {"http://08/", std::nullopt},
    {"http://99999999999999999999999/", std::nullopt},
    {"http://foo.09/", std::nullopt},
    {"http://foo.0x4/", std::nullopt},
    {"http://1.2.3.09a/", "http://1.2.3.09a/"},
    {"http://foo.09a/", "http://foo.09a/"},
    {"http://1.2.3.4.a/", "http://1.2.3.4.a/"},
    // IPv6.
    {"http://[::1]:8080/", "http://[::1]:8080/"},
    {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/"},
    {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
    {"http://[1:0:0:2:0:0:3:4]/", "http://[1::2:0:0:3:4]/"},
    {"http://[1:2:3:4:5:6:7:0]/", "http://[1:2:3:4:5:6:7:0]/"},
    {"http://[::]/", "http://[::]/"},
    {"http://[1::]/", "http://[1::]/"},
    {"http://[ABCD:00EF::]/", "http://[abcd:ef::]/"},
    {"http://[::127.0.0.1]/", "http://[::7f00:1]/"},
    {"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
    {"http://[1:2:3:4:5:6:1.2.3.4]/", "http://[1:2:3:4:5:6:102:304]/"},
    {"foo://[::1]/p", "foo://[::1]/p"},
    {"http://[::1/", std::nullopt},
    {"http://::1]/", std::nullopt},
    {"http://[]/", std::nullopt},
    {"http://[:1]/", std::nullopt},
    {"http://[1:2:3:4:5:6:7:8:9]/", std::nullopt},
    {"http://[1:2:3:4:5:6:7]/", std::nullopt},
    {"http://[1::2::3]/", std::nullopt},
    {"http://[12345::]/", std::nullopt},
    {"http://[::1.2.3]/", std::nullopt},
    {"http://[::1.2.3.4.5]/", std::nullopt},
    {"http://[::1.2.3.256]/", std::nullopt},
    {"http://[::01.2.3.4]/", std::nullopt},
    {"http://[1:2:3:4:5:6:7:1.2.3.4]/", std::nullopt},
    {"http://[::1:]/", std::nullopt},
    {"http://[::%31]/", std::nullopt},
    // Domains: case, percent-decoding, IDN, forbidden code points.
    {"http://EXAMPLE.com./", "http://example.com./"},
    {"http://ex%41mple.com/", "http://example.com/"},
    {"http://Bücher.example/", "http://xn--bcher-kva.example/"},
    {"http://B%C3%BCcher.example/", "http://xn--bcher-kva.example/"},
    {"http://XN--BCHER-KVA.example/", "http://xn--bcher-kva.example/"},
    {"http://faß.de/", "http://xn--fa-hia.de/"},
    {"http://example\xE3\x80\x82"
     "com/",
     "http://example.com/"},
    {"http://\xEF\xBC\xA1.com/", "http://a.com/"},
    {"http://a..b/", "http://a..b/"},
    {"http://a_b-/", "http://a_b-/"},
    {"http://xn--a.com/", std::nullopt},
    {"http://\xEF\xBF\xBD/", std::nullopt},
    {"http://ex ample/", std::nullopt},
    {"http://ex<ample/", std::nullopt},
    {"http://ex^ample/", std::nullopt},
    {"http://ex|ample/", std::nullopt},
    {"http://ex%ample/", std::nullopt},
    {"http://ex%2fample/", std::nullopt},
    {"http://ex%00ample/", std::nullopt},
    {"http://ex\x7f"
     "ample/",
     std::nullopt},
    {"http://%/", std::nullopt},
    {"http://[/", std::nullopt},
    {"http://", std::nullopt},
    {"http:///", std::nullopt},
    {"http://?x", std::nullopt},
    {"https://#x", std::nullopt},
    {"http://:80/", std::nullopt},
    // Ports.
    {"http://h:80/", "http://h/"},
    {"https://h:443/", "https://h/"},
    {"https://h:80/", "https://h:80/"},
    {"http://h:443/", "http://h:443/"},
    {"ws://h:80/", "ws://h/"},
    {"wss://h:443/", "wss://h/"},
    {"ftp://h:21/", "ftp://h/"},
    {"http://h:0080/", "http://h/"},
    {"http://h:08080/", "http://h:8080/"},
    {"http://h:0/", "http://h:0/"},
    {"http://h:/", "http://h/"},
    {"http://h:65535/", "http://h:65535/"},
    {"http://h:65536/", std::nullopt},
    {"http://h:99999999999999999999/", std::nullopt},
    {"http://h:8a/", std::nullopt},
    {"http://h:-1/", std::nullopt},
    {"http://h: 80/", std::nullopt},
    {"http://h:80?q", "http://h/?q"},
    {"http://h:80\\p", "http://h/p"},
    {"foo://h:80/", "foo://h:80/"},
    // Paths: dot segments, backslashes, percent-encoding.
    {"http://h", "http://h/"},
    {"http://h/a/./b/../c", "http://h/a/c"},
    {"http://h/a/b/..", "http://h/a/"},
    {"http://h/a/b/.", "http://h/a/b/"},
    {"http://h/../../x", "http://h/x"},
    {"http://h/a/%2e%2E/b/%2e/c", "http://h/b/c"},
    {"http://h/a/.%2e/b/%2E./c", "http://h/c"},
    {"http://h/a/..?q", "http://h/?q"},
    {"http://h/a/.#f", "http://h/a/#f"},
    {"http://h/a/...", "http://h/a/..."},
    {"http://h/%2e%2f", "http://h/%2e%2f"},
    {"http://h\\a\\b\\..\\c", "http://h/a/c"},
    {"http://h/a//b", "http://h/a//b"},
    {"http://h/\"<>`{}^?x", "http://h/%22%3C%3E%60%7B%7D%5E?x"},
    {"http://h/a|b[c]d@e:f;g=h%20", "http://h/a|b[c]d@e:f;g=h%20"},
    {"http://h/ä\x01\x7f", "http://h/%C3%A4%01%7F"},
    // Query and fragment.
    {"http://h/?a b\"<>'`{}#", "http://h/?a%20b%22%3C%3E%27`{}#"},
    {"foo://h/?'", "foo://h/?'"},
    {"http://h/?ä=%zz&x=?/", "http://h/?%C3%A4=%zz&x=?/"},
    {"http://h/?", "http://h/?"},
    {"http://h/#", "http://h/#"},
    {"http://h/p#a b\"<>`'{}#?", "http://h/p#a%20b%22%3C%3E%60'{}#?"},
    {"http://h/#ä\x01x", "http://h/#%C3%A4%01x"},
    {"http://h#f?q", "http://h/#f?q"},
    // The special authority is found past any number of slashes.
    {"http:example.com/", "http://example.com/"},
    {"http:/example.com/", "http://example.com/"},
    {"http:/\\example.com", "http://example.com/"},
    {"http:\\\\example.com\\x", "http://example.com/x"},
    {"https:////example.com", "https://example.com/"},
    {"http:@h/", "http://h/"},
    {"http:", std::nullopt},
    {"http:/", std::nullopt},
    // Schemes that are not special.
    {"mailto:User@Example.COM", "mailto:User@Example.COM"},
    {"mailto:a b", "mailto:a b"},
    {"mailto:a ?q", "mailto:a%20?q"},
    {"mailto:a #f", "mailto:a%20#f"},
    {"data:text/plain,ä\x01\"", "data:text/plain,%C3%A4%01\""},
    {"urn:isbn:0-486-27557-4?x#y", "urn:isbn:0-486-27557-4?x#y"},
    {"foo:", "foo:"},
    {"foo://Host:21/P/../Q?A'#F", "foo://Host:21/Q?A'#F"},
    {"foo://u:p@h/", "foo://u:p@h/"},
    {"foo://", "foo://"},
    {"foo:///p", "foo:///p"},
    {"foo://h\\p", std::nullopt},
    {"foo://%C3%BC/", "foo://%C3%BC/"},
    {"foo://ü/", "foo://%C3%BC/"},
    {"foo://a b/", std::nullopt},
    {"foo:/p/./q/..", "foo:/p/"},
    {"foo:/.//p", "foo:/.//p"},
    {"foo:/..//p", "foo:/.//p"},
    {"foo://h/a\\b", "foo://h/a\\b"},
    {"web+demo-1.x:/p", "web+demo-1.x:/p"},
    // File URLs.
    {"file:///tmp/x", "file:///tmp/x"},
    {"file://localhost/tmp", "file:///tmp"},
    {"file://LocalHost/tmp", "file:///tmp"},
    {"file://Host/tmp", "file://host/tmp"},
    {"file:/tmp", "file:///tmp"},
    {"file:tmp", "file:///tmp"},
    {"file:", "file:///"},
    {"file:\\\\h\\x", "file://h/x"},
    {"file:///C|/x", "file:///C:/x"},
    {"file://C:/x/../..", "file:///C:/"},
    {"file:///c:/..", "file:///c:/"},
    {"file://h:1/", std::nullopt},
};

TEST(Url, ParsesAndSerializesEachCase) {
  for (const auto& c : kCases) {
    auto url = parse_url(c.input);
    if (!c.href) {
      EXPECT_FALSE(url.has_value()) << "'" << c.input << "' gave " << url->href();
      continue;
    }
    ASSERT_TRUE(url.has_value()) << "'" << c.input << "' did not parse";
    EXPECT_EQ(url->href(), *c.href) << "input '" << c.input << "'";
    // A serialized URL reads back as itself.
    auto again = parse_url(url->href());
    ASSERT_TRUE(again.has_value()) << url->href();
    EXPECT_EQ(again->href(), *c.href);
  }
}

TEST(Url, KeepsTheComponentsApart) {
  auto url = parse_url("HTTPS://us%20er:p@ss@[::1]:8443/a/../b?q=1#frag");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->username, "us%20er");
  EXPECT_EQ(url->password, "p%40ss");
  EXPECT_EQ(url->host, "[::1]");
  EXPECT_EQ(url->port, 8443);
  EXPECT_EQ(url->path, "/b");
  EXPECT_EQ(url->query, "q=1");
  EXPECT_EQ(url->fragment, "frag");

  auto defaulted = parse_url("http://h:80");
  ASSERT_TRUE(defaulted.has_value());
  EXPECT_EQ(defaulted->port, std::nullopt);
  EXPECT_EQ(defaulted->query, std::nullopt);
  EXPECT_EQ(defaulted->fragment, std::nullopt);

  auto opaque = parse_url("mailto:x");
  ASSERT_TRUE(opaque.has_value());
  EXPECT_EQ(opaque->host, std::nullopt);
  EXPECT_EQ(opaque->path, "x");
}

TEST(Url, SerializesWithoutSecretsOrFragment) {
  struct Serializations {
    std::string input, without_password, request_target;
  };
  const Serializations cases[] = {
      {"http://user:secret@127.0.0.1:8080/rpc?x=1#top", "http://user@127.0.0.1:8080/rpc?x=1#top",
       "http://127.0.0.1:8080/rpc?x=1"},
      {"http://:secret@h/", "http://h/", "http://h/"},
      {"https://user@h/#", "https://user@h/#", "https://h/"},
      {"http://h/p?#", "http://h/p?#", "http://h/p?"},
      {"foo://u:p@h/x#f", "foo://u@h/x#f", "foo://h/x"},
      {"foo:/.//p#f", "foo:/.//p#f", "foo:/.//p"},
  };
  for (const auto& c : cases) {
    auto url = parse_url(c.input);
    ASSERT_TRUE(url.has_value()) << c.input;
    EXPECT_EQ(url->href_without_password(), c.without_password) << c.input;
    EXPECT_EQ(url->request_target_url(), c.request_target) << c.input;
  }
}

}  // namespace
}  // namespace tarnevo::host
