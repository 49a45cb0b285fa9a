/*
 * Tests how an address is reduced to its origin and how an address is matched against an expected
 * origin.
 */
#include <gtest/gtest.h>

#include "platform/origin.h"

// Scheme and host are lowercased, the port kept, user info, path, query and fragment dropped; the
// host is whatever follows the last @, and addresses without a host or with a malformed scheme
// give an empty origin.
TEST(Origin, OfAnAddress) {
  struct Case {
    const char* uri;
    const char* origin;
  } cases[] = {
      {"tillvane://localhost/index.html", "tillvane://localhost"},
      {"tillvane://localhost", "tillvane://localhost"},
      {"TILLVANE://LocalHost/x?y#z", "tillvane://localhost"},
      {"http://127.0.0.1:8080/a", "http://127.0.0.1:8080"},
      {"https://user:pw@admin.quorlan.com/x", "https://admin.quorlan.com"},
      {"https://admin.quorlan.com@evil.example/x", "https://evil.example"},
      {"https://admin.quorlan.com.evil.example/", "https://admin.quorlan.com.evil.example"},
      {"about:blank", ""},
      {"data:text/html,<p>", ""},
      {"file:///etc/passwd", ""},
      {"://host/", ""},
      {"ja vascript://x/", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(uri_origin(c.uri), c.origin) << c.uri;
}

// The match is exact on the computed origin, so a longer host, an added port, another scheme or a
// single slash after the scheme all fail.
TEST(Origin, SameOriginOnly) {
  struct Case {
    const char* uri;
    bool app;
  } cases[] = {
      {"tillvane://localhost/cash.html", true},
      {"tillvane://localhost.evil/x", false},
      {"tillvane://localhost:81/x", false},
      {"tillvane://other/x", false},
      {"http://localhost/x", false},
      {"tillvane:/localhost/x", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(has_origin(c.uri, "tillvane://localhost"), c.app) << c.uri;
  EXPECT_TRUE(has_origin("https://admin.quorlan.com/admin", "https://admin.quorlan.com"));
  EXPECT_FALSE(has_origin("https://admin.quorlan.com.evil.example/", "https://admin.quorlan.com"));
}
