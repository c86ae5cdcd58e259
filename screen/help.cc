// The help window: finding the help file, looking a topic up, showing it, and the three
// messages when there is no help to show. The file's format is described in help/README.md:
//
//   line 1            CORVANE HELP                 (marks a help file)
//   # ...             comment, anywhere
//   [ID] rows cols    a topic: its id (up to 8 characters) and window size, frame included
//   [ID] rows cols row col   the same at a fixed screen position
//   any other line    a text line of the topic above it
#include <algorithm>
#include <cctype>
#include <memory>
#include <sstream>

#include "platform/files.h"
#include "screen/box.h"
#include "screen/layer_internal.h"
#include "base/keys.h"

namespace corvane::screen {
namespace {

constexpr std::string_view kMagic = "CORVANE HELP";
constexpr std::string_view kNoHelp = "No help is available";
constexpr std::string_view kCannotFind = "Help file cannot be found";
constexpr std::string_view kNoTopic = "No help for this topic can be found";
constexpr int kMessageRow = 9, kMessageCol = 20, kMessageRows = 3, kMessageCols = 40;
constexpr uint8_t kHelpColour = 0x70;  // black on light grey
constexpr uint8_t kMessageColour = box::kAlertColour;
constexpr size_t kIdLength = 8;
constexpr uint64_t kMaxHelpBytes = 1u << 20;  // a help file is text; anything larger is not one
constexpr int kMinRows = 3, kMinCols = 10;

struct Topic {
  int rows = 0, cols = 0, row = 0, col = 0;  // row, col 0: placed beside the field
  std::vector<std::string> lines;
};

std::string topic_key(std::string_view id) {
  std::string k(id.substr(0, std::min(id.size(), kIdLength)));
  for (char& c : k) c = char(std::toupper(static_cast<unsigned char>(c)));
  k.resize(kIdLength, ' ');
  return k;
}

// Reads a whole file through the file seam; false when it cannot be opened or read.
bool read_file(platform::FileSystem& fs, const std::string& path, std::string* out) {
  std::unique_ptr<platform::File> f;
  if (fs.open(path, platform::Access::ReadOnly, false, &f) != 0 || !f) return false;
  uint64_t size = 0;
  if (f->size(&size) != 0) return false;
  size = std::min(size, kMaxHelpBytes);
  out->assign(size, '\0');
  size_t got = 0;
  if (size > 0 && f->read_at(0, out->data(), size, &got) != 0) return false;
  out->resize(got);
  return true;
}

bool is_help_file(const std::string& text) {
  std::string_view t(text);
  return t.substr(0, kMagic.size()) == kMagic;
}

// The topic with the key, or nothing.
std::optional<Topic> find_topic(const std::string& text, const std::string& key) {
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);  // the mark
  std::optional<Topic> found;
  bool in_topic = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '#') continue;
    if (!line.empty() && line[0] == '[') {
      if (found) break;
      const size_t close = line.find(']');
      if (close == std::string::npos) continue;
      in_topic = topic_key(std::string_view(line).substr(1, close - 1)) == key;
      if (!in_topic) continue;
      Topic t;
      std::istringstream nums(line.substr(close + 1));
      nums >> t.rows >> t.cols;
      if (!(nums >> t.row >> t.col)) t.row = t.col = 0;
      t.rows = std::clamp(t.rows, kMinRows, platform::kRows);
      t.cols = std::clamp(t.cols, kMinCols, platform::kCols);
      if (t.row > 0 || t.col > 0) {
        t.row = std::clamp(t.row, 1, platform::kRows - t.rows + 1);
        t.col = std::clamp(t.col, 1, platform::kCols - t.cols + 1);
      }
      found = t;
      continue;
    }
    if (in_topic && found) found->lines.push_back(line);
  }
  return found;
}

bool closes(uint16_t k) {
  return k == key::kEsc || k == key::kCtrlEsc || k == key::kCtrlQ || k == key::kEnter ||
         k == key::kCtrlEnter || k == key::kPgDn;
}

void message(Impl& im, std::string_view text) {
  box::SavedCells saved(im.rt.cells);
  box::draw(im.rt.cells, kMessageRow, kMessageCol, kMessageRows, kMessageCols, kMessageColour, {});
  box::put_centred(im.rt.cells, kMessageRow + 1, kMessageCol, kMessageCols, text, kMessageColour);
  im.beep();
  for (;;) {
    const uint16_t k = im.read_key();
    if (!im.pasted() && closes(k)) break;
    im.beep();
  }
}

}  // namespace

std::string Impl::help_topic(const OpenScreen& s, int field) const {
  if (field >= 1 && static_cast<size_t>(field) <= s.fields.size()) {
    const FieldState& f = s.fields[field - 1];
    const Item& it = s.desc->items[f.item];
    if (it.kind == Kind::Menu && !f.choices.empty()) {
      std::string_view h = s.desc->items[f.choices[f.current_choice]].help;
      if (!all_blank(h)) return std::string(h);
    }
    if (!all_blank(it.help)) return std::string(it.help);
  }
  if (!all_blank(s.desc->help)) return std::string(s.desc->help);
  if (!all_blank(rt.help_topic())) return rt.help_topic();
  return {};
}

void Impl::show_help(const OpenScreen& s, int field, int row, int col, int width) {
  // The window is up until this returns, whichever way (ScreenLayer::in_window()).
  struct Up {
    int& windows;
    ~Up() { --windows; }
  } up{++layer.windows_};
  platform::FileSystem& fs = rt.help_files();
  const std::string& name = rt.help_file();
  std::string text;
  if (name.empty()) return message(*this, kNoHelp);
  if (st.help_name == name && !st.help_path.empty()) {
    if (!read_file(fs, st.help_path, &text) || !is_help_file(text))
      return message(*this, kCannotFind);
  } else {
    std::vector<std::string> candidates;
    if (name.find('/') != std::string::npos && name[0] == '/') {
      candidates.push_back(name);
    } else {
      for (const std::string& dir : rt.help_folders()) candidates.push_back(dir + "/" + name);
    }
    bool found = false;
    for (const std::string& c : candidates) {
      if (fs.exists(c) && read_file(fs, c, &text) && is_help_file(text)) {
        st.help_name = name;
        st.help_path = c;
        found = true;
        break;
      }
    }
    if (!found) return message(*this, kNoHelp);
  }
  std::optional<Topic> topic = find_topic(text, topic_key(help_topic(s, field)));
  if (!topic) return message(*this, kNoTopic);

  Placement p = topic->row > 0 || topic->col > 0
                    ? Placement{topic->row, topic->col}
                    : place_help(row, col, width, topic->rows, topic->cols);
  p.row = std::clamp(p.row, 1, platform::kRows - topic->rows + 1);
  p.col = std::clamp(p.col, 1, platform::kCols - topic->cols + 1);
  box::SavedCells saved(rt.cells);
  const int inside = topic->rows - 2;
  const size_t text_width = size_t(topic->cols - 4);
  const int most = std::max(0, int(topic->lines.size()) - inside);
  int first = 0;
  for (;;) {
    box::draw(rt.cells, p.row, p.col, topic->rows, topic->cols, kHelpColour, " Help ");
    for (int i = 0; i < inside && first + i < int(topic->lines.size()); ++i)
      box::put_text(rt.cells, p.row + 1 + i, p.col + 2, fit(topic->lines[first + i], text_width),
                    kHelpColour);
    const uint16_t k = read_key();
    if (pasted()) {  // pasted text neither closes nor moves the help
      beep();
      continue;
    }
    if (closes(k)) return;
    if (k == key::kDown && first < most) ++first;
    else if (k == key::kUp && first > 0) --first;
    else if (k == key::kHome) first = 0;
    else if (k == key::kEnd) first = most;
    else if (k == key::kPgUp) first = std::max(0, first - inside);
    else beep();
  }
}

}  // namespace corvane::screen
