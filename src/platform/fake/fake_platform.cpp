#include "platform/fake/fake_platform.h"

void FakePlatform::emit(std::string_view event, std::string_view payload_json) {
  log.push_back("emit " + std::string(event) + " " + std::string(payload_json));
}
