/*
 * Drives the reader with scripted bytes on a clock of its own, so that the timeouts are tested
 * exactly and without real waiting. One object is both byte source and clock: a read moves the
 * time on to the next arrival or to the end of the timeout, whichever is first. The tests then
 * compare the keys, the paste marks and, in places, the timeouts the reader asked for.
 */
#include "platform/key_reader.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "base/keys.h"

namespace corvane::platform {
namespace {

// Bytes that arrive at given moments, on a clock that moves only when the reader waits.
class TimedBytes : public ByteSource, public TickClock {
 public:
  struct Arrival {
    int64_t at_ms;
    std::string bytes;
  };
  explicit TimedBytes(std::vector<Arrival> arrivals)
      : arrivals_(arrivals.begin(), arrivals.end()) {}

  // With ESC at 0 and the letter a at 51, the reader's 50 ms wait ends at 50 and returns false,
  // and the next read without limit moves the clock to 51.
  bool read(int timeout_ms, std::string* out) override {
    waits.push_back(timeout_ms);
    if (arrivals_.empty()) {
      // A reader that waits without limit after the last arrival would hang on a real terminal;
      // here it fails the test.
      if (timeout_ms < 0) throw std::runtime_error("reader waits for ever on an ended script");
      now_ += timeout_ms;
      return false;
    }
    const Arrival& next = arrivals_.front();
    // Bytes that arrive exactly at the end of the timeout still count as in time.
    if (timeout_ms >= 0 && next.at_ms > now_ + timeout_ms) {
      now_ += timeout_ms;
      return false;
    }
    // Bytes whose moment has passed are delivered at once, and the clock never goes back.
    now_ = std::max(now_, next.at_ms);
    out->append(next.bytes);
    arrivals_.pop_front();
    return true;
  }
  int64_t now_ms() override { return now_; }

  std::vector<int> waits;  // the timeouts asked for

 private:
  std::deque<Arrival> arrivals_;
  int64_t now_ = 0;
};

struct Case {
  const char* what;
  std::vector<TimedBytes::Arrival> arrivals;
  std::vector<uint16_t> keys;
};

TEST(KeyReader, EscTimeoutTellsLoneEscFromSequences) {
  using namespace key;
  // Each new byte starts the timeout again: bytes at 0, 40 and 80 make one sequence although 80 is
  // over the limit, because each gap is only 40. In the cut sequence the wait ends at 50, ESC [ 1
  // ; is dropped, and the 5 and H that come at 100 are typed characters.
  const std::vector<Case> cases = {
      {"lone Esc", {{0, "\x1b"}}, {kEsc}},
      {"sequence in one burst", {{0, "\x1b[A"}}, {kUp}},
      {"sequence split, rest within the timeout", {{0, "\x1b"}, {30, "[A"}}, {kUp}},
      {"each byte within the timeout of the one before",
       {{0, "\x1b"}, {40, "["}, {80, "1;5H"}},
       {kCtrlHome}},
      {"Esc, then keys after the timeout", {{0, "\x1b"}, {51, "a"}}, {kEsc, 'a'}},
      {"Esc pressed twice slowly", {{0, "\x1b"}, {200, "\x1b"}}, {kEsc, kEsc}},
      {"Esc and a letter within the timeout are Alt with it", {{0, "\x1b"}, {10, "x"}}, {Alt('X')}},
      {"Esc and Ins within the timeout are both kept",
       {{0, "\x1b"}, {10, "\x1b[2~"}},
       {kEsc, kIns}},
      {"Esc and a slash within the timeout are both kept", {{0, "\x1b"}, {10, "/"}}, {kEsc, '/'}},
      {"sequence cut by the timeout", {{0, "\x1b[1;"}, {100, "5H"}}, {'5', 'H'}},
      {"UTF-8 split across reads", {{0, "\xc3"}, {5, "\xa9"}}, {0x82}},
  };
  for (const Case& c : cases) {
    TimedBytes src(c.arrivals);
    KeyReader reader(KeyDecoder(TerminalFamily::Xterm, true), src, src);
    std::vector<uint16_t> got;
    for (size_t i = 0; i < c.keys.size(); ++i) {
      const KeyReader::Result r = reader.next(true);
      ASSERT_EQ(r.outcome, KeyReader::Outcome::Key) << c.what;
      got.push_back(r.key);
    }
    EXPECT_EQ(got, c.keys) << c.what;
    // Asking once more without waiting shows that no extra key is left over.
    EXPECT_EQ(reader.next(false).outcome, KeyReader::Outcome::Nothing) << c.what;
  }
}

TEST(KeyReader, LoneEscIsDecidedAtTheTimeoutAndNoLater) {
  TimedBytes src({{0, "\x1b"}});
  KeyReader reader(KeyDecoder(TerminalFamily::Xterm, true), src, src);
  EXPECT_EQ(reader.next(true).key, key::kEsc);
  EXPECT_EQ(src.now_ms(), kEscTimeoutMs);
  // The first wait has no limit, as nothing has been read yet; the second is the full timeout, as
  // ESC came at that same moment.
  EXPECT_EQ(src.waits, (std::vector<int>{-1, kEscTimeoutMs}));
}

TEST(KeyReader, NotWaitingReturnsNothingAtOnce) {
  TimedBytes src({{1000, "a"}});
  KeyReader reader(KeyDecoder(TerminalFamily::Xterm, true), src, src);
  EXPECT_EQ(reader.next(false).outcome, KeyReader::Outcome::Nothing);
  // A timeout of 0 does not move the clock, so the letter due at 1000 is not there yet; the
  // waiting call below then gets it.
  EXPECT_EQ(src.waits, std::vector<int>{0});
  EXPECT_EQ(reader.next(true).key, 'a');
}

TEST(KeyReader, APasteIsTypedCharactersBetweenItsMarks) {
  using namespace key;
  struct PasteCase {
    const char* what;
    std::vector<TimedBytes::Arrival> arrivals;
    std::vector<uint16_t> keys;
    std::vector<bool> pasted;
  };
  // When the end mark is lost, the reader waits 200 ms after the a, leaves paste mode at 200, and
  // so takes the byte that comes at 1000 as Ctrl-Q, which inside a paste would have been ignored.
  const std::vector<PasteCase> cases = {
      {"marks dropped, controls ignored, typing after it decoded as keys",
       {{0,
         "\x1b[200~ab\r\x11"
         "c\x1b[201~\x11"}},
       {'a', 'b', kEnter, 'c', kCtrlQ},
       {true, true, true, true, false}},
      {"a paste in several reads, the end mark split",
       {{0, "\x1b[200~ab"}, {5, "c\x1b[2"}, {6, "01~\x1b"}},
       {'a', 'b', 'c', kEsc},
       {true, true, true, false}},
      {"an end mark that never comes: keys again after a pause",
       {{0, "\x1b[200~a"}, {1000, "\x11"}},
       {'a', kCtrlQ},
       {true, false}},
  };
  for (const PasteCase& c : cases) {
    TimedBytes src(c.arrivals);
    KeyReader reader(KeyDecoder(TerminalFamily::Xterm, true), src, src);
    std::vector<uint16_t> got;
    std::vector<bool> pasted;
    for (size_t i = 0; i < c.keys.size(); ++i) {
      const KeyReader::Result r = reader.next(true);
      ASSERT_EQ(r.outcome, KeyReader::Outcome::Key) << c.what;
      got.push_back(r.key);
      pasted.push_back(r.pasted);
    }
    EXPECT_EQ(got, c.keys) << c.what;
    EXPECT_EQ(pasted, c.pasted) << c.what;
    // The last key of each case lies outside the paste, so by then the mode must be off again.
    EXPECT_FALSE(reader.in_paste()) << c.what;
    EXPECT_EQ(reader.pastes(), 1u) << c.what;
  }
}

TEST(KeyReader, RefusedCharactersAndIgnoredSequences) {
  TimedBytes src({{0,
                   "\xe2\x82\xac\x1b[I"
                   "b"}});  // euro sign, focus report, b
  KeyReader reader(KeyDecoder(TerminalFamily::Xterm, true), src, src);
  EXPECT_EQ(reader.next(true).outcome, KeyReader::Outcome::Refused);
  // The focus report gives no result of its own: the same call passes over it and returns the b.
  const KeyReader::Result r = reader.next(true);
  EXPECT_EQ(r.outcome, KeyReader::Outcome::Key);
  EXPECT_EQ(r.key, 'b');
}

}  // namespace
}  // namespace corvane::platform
