/*
 * Checks the switch of the console to UTF-8 without touching a real console. A fake set of system
 * functions is handed in through a factory, records its calls in a list owned by the test, and
 * answers or throws as scripted. The tests compare the returned flag, the order of calls and the
 * text on the error stream. A refusal has to stay silent, while an exception is reported and must
 * not escape.
 */
#include "client/console/console_util.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace sondex::client::console {
namespace {

/// Scripted kernel32: each function answers as set, or throws; calls are recorded.
class FakeKernel32 : public ConsoleUtil::Kernel32 {
 public:
  // kThrowOther stands for exceptions that do not derive from std::exception and so carry no
  // message.
  enum class Answer { kTrue, kFalse, kThrowStd, kThrowOther };
  FakeKernel32(Answer input, Answer output, std::vector<std::string>& calls)
      : input_(input), output_(output), calls_(calls) {}

  bool SetConsoleCP(std::uint32_t codePage) override {
    calls_.push_back("SetConsoleCP(" + std::to_string(codePage) + ")");
    return answer(input_);
  }
  bool SetConsoleOutputCP(std::uint32_t codePage) override {
    calls_.push_back("SetConsoleOutputCP(" + std::to_string(codePage) + ")");
    return answer(output_);
  }

 private:
  // Shared by both functions. The callers record the call before coming here, so a call that
  // throws still shows up in the list.
  static bool answer(Answer a) {
    if (a == Answer::kThrowStd) throw std::runtime_error("Invalid memory access");
    if (a == Answer::kThrowOther) throw 42;
    return a == Answer::kTrue;
  }
  Answer input_;
  Answer output_;
  // A reference, because the fake is owned by the code under test and may be gone when the test
  // looks at the calls.
  std::vector<std::string>& calls_;
};

using Answer = FakeKernel32::Answer;

TEST(ConsoleUtilTest, SwitchesInputThenOutputAndReportsOnlyErrors) {
  const std::string in = "SetConsoleCP(65001)";
  const std::string out = "SetConsoleOutputCP(65001)";
  struct Case {
    const char* name;
    Answer input;
    Answer output;
    bool result;
    std::vector<std::string> calls;
    std::string errors;
  };
  // Output is tried after input has succeeded, so a refused or failing input leaves one recorded
  // call. A returned false prints nothing; an exception prints one line, with "null" in place of a
  // missing message.
  const Case cases[] = {
      {"both switched", Answer::kTrue, Answer::kTrue, true, {in, out}, ""},
      {"no console: input refused", Answer::kFalse, Answer::kTrue, false, {in}, ""},
      {"output refused", Answer::kTrue, Answer::kFalse, false, {in, out}, ""},
      {"input fails",
       Answer::kThrowStd,
       Answer::kTrue,
       false,
       {in},
       "Failed to set console to UTF-8: Invalid memory access\n"},
      {"output fails without message",
       Answer::kTrue,
       Answer::kThrowOther,
       false,
       {in, out},
       "Failed to set console to UTF-8: null\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> calls;
    std::ostringstream errors;
    // The first argument, true, selects the path that calls the factory and then the two
    // functions.
    bool result = ConsoleUtil::setConsoleToUTF8(
        true, [&] { return std::make_unique<FakeKernel32>(c.input, c.output, calls); }, errors);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(errors.str(), c.errors);
  }
}

// Here the factory itself throws, before there is an object to call. The exact comparison also
// rules out a second line.
TEST(ConsoleUtilTest, BindingFailureIsReportedOnce) {
  std::ostringstream errors;
  auto failing = []() -> std::unique_ptr<ConsoleUtil::Kernel32> {
    throw std::runtime_error("Unable to load library 'kernel32'");
  };
  EXPECT_FALSE(ConsoleUtil::setConsoleToUTF8(true, failing, errors));
  EXPECT_EQ(errors.str(), "Failed to set console to UTF-8: Unable to load library 'kernel32'\n");
}

TEST(ConsoleUtilTest, OtherSystemsTouchNothingAndPrintNothing) {
  // Set by the factory, so it shows whether binding was attempted at all.
  bool bound = false;
  std::ostringstream errors;
  EXPECT_FALSE(ConsoleUtil::setConsoleToUTF8(
      false,
      [&]() -> std::unique_ptr<ConsoleUtil::Kernel32> {
        bound = true;
        return nullptr;
      },
      errors));
  EXPECT_FALSE(bound);
  EXPECT_EQ(errors.str(), "");

  ::testing::internal::CaptureStderr();
  // The call with default arguments is expected to return false and leave stderr empty on the
  // machine that runs the test.
  EXPECT_FALSE(ConsoleUtil::setConsoleToUTF8());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace sondex::client::console
