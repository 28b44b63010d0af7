#pragma once

namespace sondex::client::util {

/// Whether standard output is a terminal that takes ANSI colours: never on Windows, whose
/// consoles show the codes as text, elsewhere when standard output is a terminal.
bool stdoutTakesColour();

/// `stdoutTakesColour()` decided once, at the first call, for the whole run: the banner and the
/// console log lines agree.
bool colourOutput();

}  // namespace sondex::client::util
