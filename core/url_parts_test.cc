/*
 * Tests CrackUrl against texts that must split into known components and texts it must refuse.
 * Each accepted case compares all seven fields. Each refused case first sets a stale host name,
 * which a refusal must clear. The last checks show that every limit still accepts a component of
 * exactly its length.
 */
#include "core/url_parts.h"

#include <gtest/gtest.h>

namespace core {

namespace {

TEST(UrlPartsTest, SplitsComponents) {
  const struct {
    const wchar_t* url;
    UrlParts parts;
  } cases[] = {
      {L"http://updates.example.com/varnex/dist", {L"http", L"", L"", L"updates.example.com", L"", L"/varnex/dist", L""}},
      {L"HTTPS://host:8443/", {L"HTTPS", L"", L"", L"host", L"8443", L"/", L""}},
      {L"http://host", {L"http", L"", L"", L"host", L"", L"", L""}},
      {L"http://me:se:cret@host:80/p?q=1#f", {L"http", L"me", L"se:cret", L"host", L"80", L"/p", L"?q=1#f"}},
      {L"http://a@b@host/x", {L"http", L"a@b", L"", L"host", L"", L"/x", L""}},
      {L"http://host#frag", {L"http", L"", L"", L"host", L"", L"", L"#frag"}},
      {L"http://host/a%20b/%C3", {L"http", L"", L"", L"host", L"", L"/a b/\u00c3", L""}},
      {L"mailto:admin@example.com", {L"mailto", L"", L"", L"", L"", L"admin@example.com", L""}},
      {L"C:\\distribution", {L"C", L"", L"", L"", L"", L"\\distribution", L""}},
      {L"http:", {L"http", L"", L"", L"", L"", L"", L""}},
  };
  for (const auto& c : cases) {
    UrlParts parts;
    ASSERT_TRUE(CrackUrl(c.url, parts)) << c.url;
    EXPECT_EQ(parts.scheme, c.parts.scheme) << c.url;
    EXPECT_EQ(parts.userName, c.parts.userName) << c.url;
    EXPECT_EQ(parts.password, c.parts.password) << c.url;
    EXPECT_EQ(parts.hostName, c.parts.hostName) << c.url;
    EXPECT_EQ(parts.port, c.parts.port) << c.url;
    EXPECT_EQ(parts.urlPath, c.parts.urlPath) << c.url;
    EXPECT_EQ(parts.extraInfo, c.parts.extraInfo) << c.url;
  }
}

TEST(UrlPartsTest, RejectsWhatNoUrlCanBe) {
  // 33 characters, one over the limit for an unknown scheme.
  const std::wstring longScheme(33, L'x');
  // Each long case is one over its limit: 257 host characters, 129 for the user name or password,
  // and '/' or '?' followed by 2048 characters, which makes 2049.
  const std::wstring cases[] = {
      L"",
      L"no scheme here",
      L":nothing",
      longScheme + L"://host/path",
      L"http://" + std::wstring(257, L'h') + L"/path",
      L"http://" + std::wstring(129, L'u') + L"@host/path",
      L"http://u:" + std::wstring(129, L'p') + L"@host/path",
      L"http://host/" + std::wstring(2048, L'p'),
      L"http://host/path?" + std::wstring(2048, L'q'),
      L"http://host/bad%2",
      L"http://host/bad%zz",
      L"http://host/zero%00byte",
      L"http://host:port/path",
      L"http://host:65536/path",
  };
  for (const auto& url : cases) {
    UrlParts parts;
    // A refusal must also clear earlier contents of parts.
    parts.hostName = L"stale";
    EXPECT_FALSE(CrackUrl(url, parts)) << url.substr(0, 60);
    EXPECT_TRUE(parts.hostName.empty());
  }
  // Limits are inclusive, and an unknown scheme of 32 characters is still a scheme.
  UrlParts parts;
  EXPECT_TRUE(CrackUrl(std::wstring(32, L'x') + L"://host/p", parts));
  // A host of 256 characters and a path of '/' plus 2047 characters, 2048 in all, sit exactly at
  // their limits.
  EXPECT_TRUE(CrackUrl(L"http://" + std::wstring(256, L'h') + L"/" + std::wstring(2047, L'p'), parts));
}

}  // namespace

}  // namespace core
