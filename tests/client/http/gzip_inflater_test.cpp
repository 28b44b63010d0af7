#include "client/http/gzip_inflater.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "fakes/gzip_text.hpp"

namespace sondex::client::http {
namespace {

// Feeds `packed` in pieces of `piece` bytes; returns what came out, or nothing with `error` set.
std::string inflateInPieces(GzipInflater& inflater, const std::string& packed, std::size_t piece,
                            std::string& error) {
  std::string out;
  auto sink = [&](const char* data, std::size_t size) {
    out.append(data, size);
    return true;
  };
  for (std::size_t at = 0; at < packed.size(); at += piece) {
    std::string_view part = std::string_view(packed).substr(at, piece);
    if (!inflater.feed(part, sink, error)) return {};
  }
  return out;
}

// curl hands the body over in pieces of any size: the stream and its end must be found
// whichever way it is cut, also when inflated output fills the buffer exactly, and bytes after
// the gzip trailer are not body.
TEST(GzipInflaterTest, InflatesWhateverTheCutsAndIgnoresBytesAfterTheTrailer) {
  std::string text;
  for (int i = 0; text.size() < 100'000; ++i) text += "line " + std::to_string(i) + "\n";
  const std::string bufferMultiple(16384 * 3, 'z');  // the inflater's buffer is 16384 bytes
  for (const std::string& plain : {text, bufferMultiple}) {
    const std::string packed = fakes::gzip(plain) + "trailing junk";
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{16384}, packed.size()}) {
      GzipInflater inflater;
      std::string error;
      EXPECT_EQ(inflateInPieces(inflater, packed, piece, error), plain) << piece << " " << error;
      EXPECT_TRUE(inflater.complete()) << piece;
    }
  }
}

// A body whose HTTP framing is whole may still end inside its gzip stream; an empty body (a
// "Content-Length: 0" answer labelled gzip) is no broken stream.
TEST(GzipInflaterTest, CutShortIsIncompleteAndEmptyIsComplete) {
  const std::string packed = fakes::gzip(std::string(50'000, 'x'));
  for (std::size_t cut : {std::size_t{1}, std::size_t{4}, packed.size() / 2}) {
    GzipInflater inflater;
    std::string error;
    inflateInPieces(inflater, packed.substr(0, packed.size() - cut), 100, error);
    EXPECT_EQ(error, "") << cut;
    EXPECT_FALSE(inflater.complete()) << cut;
  }
  GzipInflater empty;
  std::string error;
  EXPECT_EQ(inflateInPieces(empty, "", 100, error), "");
  EXPECT_TRUE(empty.complete());
}

}  // namespace
}  // namespace sondex::client::http
