#include "print/escpos.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

const std::string kHead =
    "\x1B@\x1B"
    "a\x00\x1B"
    "a\x01\x1D!\x11"s;
const std::string kBody =
    "\x1D!\x00\x1B"
    "a\x00"s;
const std::string kTail =
    "\x1B"
    "d\x03\x1DV\x01"s;

TEST(Escpos, CommandsAndDocument) {
  EXPECT_EQ(esc_align(0),
            "\x1B"
            "a\x00"s);
  EXPECT_EQ(esc_align(1),
            "\x1B"
            "a\x01"s);
  EXPECT_EQ(esc_size(true), "\x1D!\x11"s);
  EXPECT_EQ(esc_size(false), "\x1D!\x00"s);
  EXPECT_EQ(drawer_pulse(), "\x1Bp\x00\x19\xFA"s);

  PrinterCfg cfg;
  cfg.store_name = "琉泽";
  struct Case {
    std::string store, body, doc;
  } cases[] = {
      // The store-name line of the body prints once, in the header.
      {"琉泽", "琉泽\nA 合计\n",
       kHead + "\xC1\xF0\xD4\xF3\n" + kBody + "A \xBA\xCF\xBC\xC6\n" + kTail},
      // A body that does not start with it prints whole.
      {"琉泽", "琉泽X\n", kHead + "\xC1\xF0\xD4\xF3\n" + kBody + "\xC1\xF0\xD4\xF3X\n" + kTail},
      {"", "\nbody\n", kHead + "\n" + kBody + "body\n" + kTail},
      {"Pet\U0001F436", "Pet\U0001F436\nx", kHead + "Pet?\n" + kBody + "x" + kTail},
      // Control bytes in the name never reach the printer as commands.
      {"A\x1B@\x1Dv", "A @ v\nx", kHead + "A @ v\n" + kBody + "x" + kTail},
  };
  for (const Case& c : cases) {
    cfg.store_name = c.store;
    EXPECT_EQ(build_escpos(c.body, cfg), c.doc) << c.body;
  }
}

}  // namespace
