#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>

namespace sondex::client::console {

/// Switches the Windows console's input and output code pages to UTF-8, so that the UTF-8
/// console log shows Chinese text. Called once by the main thread before any other thread
/// exists; does nothing elsewhere than on Windows.
class ConsoleUtil {
 public:
  static constexpr std::uint32_t kUtf8CodePage = 65001;

  /// The two kernel32 console functions the set-up calls.
  class Kernel32 {
   public:
    virtual ~Kernel32() = default;
    virtual bool SetConsoleCP(std::uint32_t codePage) = 0;
    virtual bool SetConsoleOutputCP(std::uint32_t codePage) = 0;
  };
  using Kernel32Binder = std::function<std::unique_ptr<Kernel32>()>;

  /// True when both code pages were switched. False on other systems and when Windows refuses
  /// (a process without a console), silently; an error is written as one line to standard
  /// error ("Failed to set console to UTF-8: " and its message) and also gives false.
  static bool setConsoleToUTF8();

  /// The steps of `setConsoleToUTF8` with the platform passed in.
  static bool setConsoleToUTF8(bool runsOnWindows, const Kernel32Binder& bind,
                               std::ostream& errors);

  /// Whether the program runs on Windows; the platform files answer.
  static bool onWindows();
  /// The real kernel32 functions; only on Windows.
  static std::unique_ptr<Kernel32> bindKernel32();
};

}  // namespace sondex::client::console
