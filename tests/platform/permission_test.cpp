/*
 * Tests which browser permission requests are granted and which framed origin a request is charged
 * to.
 */
#include <gtest/gtest.h>

#include "platform/permission.h"

// Only clipboard read, clipboard write and geolocation are granted, and only to the configured
// site's exact origin; the host compares without case, but the permission name must match exactly,
// and another scheme, port or host is refused.
TEST(Permission, OnlyTheSiteGetsClipboardAndLocation) {
  const char* admin = "https://admin.quorlan.com";
  struct Case {
    const char* name;
    const char* origin;
    bool granted;
  } cases[] = {
      {"clipboard-read", "https://admin.quorlan.com", true},
      {"clipboard-write", "https://ADMIN.quorlan.com", true},
      {"geolocation", "https://admin.quorlan.com", true},
      {"camera", "https://admin.quorlan.com", false},
      {"notifications", "https://admin.quorlan.com", false},
      {"clipboard-read", "http://admin.quorlan.com", false},
      {"clipboard-read", "https://admin.quorlan.com:8443", false},
      {"clipboard-read", "https://admin.quorlan.com.evil.example", false},
      {"geolocation", "https://app.quorlan.com", false},
      {"geolocation", "tillvane://localhost", false},
      {"geolocation", "", false},
      {"Geolocation", "https://admin.quorlan.com", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(permission_granted(permission_kind(c.name), c.origin, admin), c.granted)
        << c.name << " " << c.origin;
  // An empty configured site origin grants nothing.
  EXPECT_FALSE(permission_granted(PermissionKind::Geolocation, "https://admin.quorlan.com", ""));
}

// A request belongs to an origin only when exactly one is framed; none or several give an empty
// origin.
TEST(Permission, ARequestIsTheOneFramedOriginsOrNobodys) {
  EXPECT_EQ(requesting_origin({}), "");
  EXPECT_EQ(requesting_origin({"https://admin.quorlan.com"}), "https://admin.quorlan.com");
  EXPECT_EQ(requesting_origin({"https://admin.quorlan.com", "http://127.0.0.1:9"}), "");
}
