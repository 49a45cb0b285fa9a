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

// The web administration site, the only other origin a frame may show.
inline constexpr std::string_view kWebAdminOrigin = "https://admin.quorlan.com";
inline constexpr std::array<std::string_view, 1> kFrameOrigins = {kWebAdminOrigin};

// Update facility.
inline constexpr std::string_view kUpdateFeedPrimary = "https://admin.quorlan.com/down/latest.json";
inline constexpr std::string_view kUpdateFeedSecondary =
    "https://github.com/quorlan/tillvane/releases/latest/download/latest.json";
inline constexpr std::array<std::string_view, 2> kUpdateFeeds = {kUpdateFeedPrimary,
                                                                 kUpdateFeedSecondary};
// Base64 of the minisign public-key file that update packages are signed with.
inline constexpr std::string_view kUpdatePubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQzc4RDlFRTBCNzhDRTVERQpSV1RlNVl5MzRKNk54"
    "OCtYVVh2Rmc4a3ZlV2Q2OWFHZG1JbStPQ3NGcVhRcFVoVTIxMzRMcWxBVQo=";
inline constexpr std::string_view kInstallMode = "passive";

}  // namespace app_config
