// The fixed description of the program: identity, the one window, the web view's extra arguments,
// the app origin the pages are served from, the origins frames may show, and the update settings.
// Built into the program; nothing here is read at run time.
#pragma once
#include <array>
#include <string_view>

namespace app_config {

// Identity.
inline constexpr std::string_view kProductName = "Tillvane";
// From the project version in CMakeLists.txt, the one place it is written.
inline constexpr std::string_view kVersion = TILLVANE_VERSION;
inline constexpr std::string_view kIdentifier = "com.quorlan.tillvane";
inline constexpr std::string_view kPackageName = "tillvane";
inline constexpr std::string_view kPackageAuthors = "琉泽";
inline constexpr std::string_view kPackageDescription = "汀芜老板 · 宠物门店桌面客户端";

// The one window.
inline constexpr std::string_view kWindowLabel = "main";
inline constexpr std::string_view kWindowTitle = "汀芜老板";
inline constexpr std::string_view kStartPage = "index.html";
inline constexpr int kWidth = 1300, kHeight = 800;
inline constexpr int kMinWidth = 1180, kMinHeight = 680;

// Extra arguments of the window's web view; here "--disable-gpu" turns hardware acceleration off.
inline constexpr std::string_view kExtraBrowserArgs =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --disable-gpu "
    "--disable-gpu-compositing";
// Set by the entry only when the environment does not carry the variable at all.
inline constexpr std::string_view kBrowserArgsEnv = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";
inline constexpr std::string_view kBrowserArgsEnvValue =
    "--disable-gpu --disable-gpu-compositing --in-process-gpu";

// The app's own origin: a custom scheme served from the embedded table.
inline constexpr std::string_view kScheme = "tillvane";
inline constexpr std::string_view kAppOrigin = "tillvane://localhost";

// The page-side API object, window.tillvane: invoke(cmd, args) → Promise, listen(event, handler).
inline constexpr std::string_view kApiName = "tillvane";

// The pages' drag-region mark: a press on an element carrying this attribute moves the window.
inline constexpr std::string_view kDragRegionAttr = "data-drag-region";

// The front end's files: the embed step takes these from ui/ and nothing else.
inline constexpr std::array<std::string_view, 12> kUiFiles = {
    "index.html",    "cash.html",  "orders.html", "lookup.html", "reminders.html", "sync.html",
    "settings.html", "print.html", "cloud.js",    "theme.js",    "theme.css",      "logo.png"};

// Build settings, from config/settings.json (or the file the CMake option TILLVANE_SETTINGS
// names), defined in the source the embed step generates, so a test build links other values.
// The web administration site is the only other origin a frame may show.
extern const std::string_view kWebAdminOrigin;
extern const std::array<std::string_view, 1> kFrameOrigins;
// Update facility: the site's origin + "/down/latest.json" first, then the secondary feed.
extern const std::string_view kUpdateFeedPrimary;
extern const std::string_view kUpdateFeedSecondary;
extern const std::array<std::string_view, 2> kUpdateFeeds;
// Base64 of the minisign public-key file that update packages are signed with.
extern const std::string_view kUpdatePubkey;

inline constexpr std::string_view kInstallMode = "passive";

}  // namespace app_config
