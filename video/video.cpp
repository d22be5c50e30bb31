// The video BIOS and the VGA: the graphics window and the DAC are plain
// memory, mode 13h and mode 3 open and close the attached display.
#include "video/video.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "video/display.h"

namespace korvo::video {
namespace {

constexpr std::uint8_t kGraphicsMode = 0x13;

// What the font service hands out with no display to ask.
constexpr std::array<std::uint8_t, 256 * 8> kBlankFont{};

// The palette the BIOS loads with mode 13h: the 16 EGA colours, a grey ramp
// (16..31), then 9 rings of 24 hues (3 intensities x 3 saturations), then black.
std::array<std::uint8_t, 256 * 3> defaultPalette() {
  static constexpr std::uint8_t kEga[16][3] = {
      {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
      {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
      {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  static constexpr std::uint8_t kGreys[16] = {0,  5,  8,  11, 14, 17, 20, 24,
                                              28, 32, 36, 40, 45, 50, 56, 63};
  static constexpr std::uint8_t kRamps[9][5] = {
      {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
      {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
      {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
  // Steps into a ramp for red, green and blue, going round from blue.
  static constexpr std::uint8_t kHues[24][3] = {
      {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
      {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
      {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};
  std::array<std::uint8_t, 256 * 3> result{};
  for (int i = 0; i < 16; ++i) {
    for (int c = 0; c < 3; ++c) result[i * 3 + c] = kEga[i][c];
    for (int c = 0; c < 3; ++c) result[(16 + i) * 3 + c] = kGreys[i];
  }
  for (int ring = 0; ring < 9; ++ring) {
    for (int hue = 0; hue < 24; ++hue) {
      const int entry = 32 + ring * 24 + hue;
      for (int c = 0; c < 3; ++c) result[entry * 3 + c] = kRamps[ring][kHues[hue][c]];
    }
  }
  return result;  // 248..255 stay black
}

// For each glyph row byte, the 8 pixels it sets as a byte mask in memory order
// (bit 7 is the leftmost pixel).
constexpr std::array<std::uint64_t, 256> kRowMasks = [] {
  std::array<std::uint64_t, 256> masks{};
  for (unsigned bits = 0; bits < 256; ++bits) {
    std::array<std::uint8_t, 8> bytes{};
    for (int c = 0; c < 8; ++c) bytes[c] = ((bits >> (7 - c)) & 1) != 0 ? 0xFF : 0;
    masks[bits] = std::bit_cast<std::uint64_t>(bytes);
  }
  return masks;
}();

// The glyph's pixels, the cell's top-left at (x, y).
void paintGlyph(std::uint8_t* pixels, const std::uint8_t* glyph, int x, int y,
                std::uint8_t colour) {
  // A cell wholly off the screen sets nothing: the end of a long name.
  if (x <= -8 || x >= kScreenWidth || y <= -8 || y >= kScreenHeight) return;
  if (x >= 0 && x <= kScreenWidth - 8 && y >= 0 && y <= kScreenHeight - 8) {
    // A cell wholly on the screen, as every name of the walk is: each row is
    // blended as one 8-byte word.
    std::uint8_t* row = pixels + y * kScreenWidth + x;
    const std::uint64_t fill = 0x0101010101010101u * colour;
    for (int r = 0; r < 8; ++r, row += kScreenWidth) {
      const std::uint64_t mask = kRowMasks[glyph[r]];
      if (mask == 0) continue;
      std::uint64_t word;
      std::memcpy(&word, row, 8);
      word = (word & ~mask) | (fill & mask);
      std::memcpy(row, &word, 8);
    }
    return;
  }
  for (int r = 0; r < 8; ++r) {
    const int py = y + r;
    if (py < 0 || py >= kScreenHeight) continue;
    for (int c = 0; c < 8; ++c) {
      const int px = x + c;
      if (px < 0 || px >= kScreenWidth) continue;
      if ((glyph[r] >> (7 - c)) & 1) pixels[py * kScreenWidth + px] = colour;
    }
  }
}

// The rows a text at `y` covers on the screen, [top, bottom); empty when it
// lies wholly above or below.
struct RowSpan {
  int top, bottom;
};
RowSpan rowsOf(std::int16_t y) {
  return {std::max<int>(y, 0), std::min<int>(y + 8, kScreenHeight)};
}

}  // namespace

void paintText(std::uint8_t* window, const std::uint8_t* font, std::string_view text,
               std::int16_t x, std::int16_t y, std::uint8_t colour) {
  for (std::size_t k = 0; k < text.size(); ++k) {
    const auto cellX = static_cast<std::int16_t>(x + 8 * static_cast<int>(k));
    paintGlyph(window, font + static_cast<std::uint8_t>(text[k]) * 8, cellX, y, colour);
  }
}

std::uint8_t* Vga::memory() {
  paintHeld();
  // What the caller writes is not known: every row may hold a pixel from now on.
  rowsInUse_.set();
  return framebuffer_.data();
}

const std::uint8_t* Vga::picture() {
  paintHeld();
  return framebuffer_.data();
}

void Vga::paint(const std::uint8_t* font, std::string_view text, std::int16_t x, std::int16_t y,
                std::uint8_t colour) {
  paintText(framebuffer_.data(), font, text, x, y, colour);
  ++textsPainted_;
  if (colour == 0) return;
  const RowSpan rows = rowsOf(y);
  for (int row = rows.top; row < rows.bottom; ++row) rowsInUse_.set(static_cast<std::size_t>(row));
}

void Vga::paintHeld() {
  for (std::size_t i = 0; i < heldCount_; ++i) {
    const HeldText& held = held_[i];
    paint(held.font, held.view(), held.x, held.y, held.colour);
  }
  heldCount_ = 0;
}

bool Vga::rowsBlank(int top, int bottom) const {
  for (int row = top; row < bottom; ++row) {
    if (rowsInUse_.test(static_cast<std::size_t>(row))) return false;
  }
  for (std::size_t i = 0; i < heldCount_; ++i) {
    const HeldText& held = held_[i];
    if (held.colour != 0 && held.y < bottom && held.y + 8 > top) return false;
  }
  return true;
}

void Vga::drawText(const std::uint8_t* font, std::string_view text, std::int16_t x,
                   std::int16_t y, std::uint8_t colour) {
  const RowSpan rows = rowsOf(y);
  // Above or below the screen every cell is clipped away.
  if (text.empty() || rows.top >= rows.bottom) return;
  if (text.size() > kHeldTextSize) {
    paintHeld();
    paint(font, text, x, y, colour);
    return;
  }
  // A held text drawn again at its place in the same font is overpainted
  // wholly: the new one sets exactly its pixels, later, whatever lies between.
  for (std::size_t i = 0; i < heldCount_;) {
    const HeldText& held = held_[i];
    if (held.x == x && held.y == y && held.font == font && held.view() == text) {
      std::move(held_.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                held_.begin() + static_cast<std::ptrdiff_t>(heldCount_),
                held_.begin() + static_cast<std::ptrdiff_t>(i));
      --heldCount_;
    } else {
      ++i;
    }
  }
  // Colour 0 onto pixels that are all 0 already changes nothing.
  if (colour == 0 && rowsBlank(rows.top, rows.bottom)) return;
  if (heldCount_ == kHeldTexts) {
    paint(held_[0].font, held_[0].view(), held_[0].x, held_[0].y, held_[0].colour);
    std::move(held_.begin() + 1, held_.end(), held_.begin());
    --heldCount_;
  }
  HeldText& added = held_[heldCount_++];
  added.font = font;
  added.x = x;
  added.y = y;
  added.colour = colour;
  added.length = static_cast<std::uint8_t>(text.size());
  std::memcpy(added.text.data(), text.data(), text.size());
}

void Vga::setMode(std::uint8_t mode) {
  const std::uint8_t number = mode & 0x7F;
  if (number == kGraphicsMode) {
    // Bit 7 set keeps the window's content, as the BIOS does; the clear makes
    // the texts still held nothing to paint.
    if ((mode & 0x80) == 0) {
      framebuffer_.fill(0);
      rowsInUse_.reset();
      heldCount_ = 0;
    }
    palette_ = defaultPalette();
    dacWrite_ = DacPort{};
    dacRead_ = DacPort{};
    mode_ = kGraphicsMode;
    if (display_ != nullptr) display_->open(palette_.data());
    return;
  }
  // The last picture goes with the close, while the graphics mode is still set.
  if (mode_ == kGraphicsMode && display_ != nullptr)
    display_->close(picture(), palette_.data());
  mode_ = number;
}

void Vga::outPort(std::uint16_t port, std::uint8_t value) {
  if (port == 0x3C8) {
    dacWrite_.index = value;
    dacWrite_.component = 0;
  } else if (port == 0x3C7) {
    dacRead_.index = value;
    dacRead_.component = 0;
  } else if (port == 0x3C9) {
    dacWrite_.pending[dacWrite_.component] = value & 0x3F;  // the DAC keeps 6 bits
    if (++dacWrite_.component < 3) return;
    std::uint8_t* entry = palette_.data() + dacWrite_.index * 3;
    const bool changed = std::memcmp(entry, dacWrite_.pending.data(), 3) != 0;
    std::memcpy(entry, dacWrite_.pending.data(), 3);
    dacWrite_.component = 0;
    ++dacWrite_.index;  // wraps from 255 to 0
    if (changed && display_ != nullptr) display_->paletteChanged();
  }
}

void Vga::setDacEntry(std::uint8_t index, std::uint8_t red, std::uint8_t green,
                      std::uint8_t blue) {
  dacWrite_.pending = {static_cast<std::uint8_t>(red & 0x3F),
                       static_cast<std::uint8_t>(green & 0x3F),
                       static_cast<std::uint8_t>(blue & 0x3F)};
  std::uint8_t* entry = palette_.data() + index * 3;
  const bool changed = std::memcmp(entry, dacWrite_.pending.data(), 3) != 0;
  std::memcpy(entry, dacWrite_.pending.data(), 3);
  dacWrite_.component = 0;
  dacWrite_.index = static_cast<std::uint8_t>(index + 1);  // wraps from 255 to 0
  if (changed && display_ != nullptr) display_->paletteChanged();
}

void Vga::setDacEntries(std::uint8_t first, std::size_t count, const std::uint8_t* rgb) {
  bool changed = false;
  auto index = first;
  for (std::size_t i = 0; i < count; ++i, ++index) {  // the index wraps from 255 to 0
    std::uint8_t* entry = palette_.data() + index * 3;
    for (int c = 0; c < 3; ++c) {
      const auto value = static_cast<std::uint8_t>(rgb[i * 3 + c] & 0x3F);
      changed = changed || entry[c] != value;
      entry[c] = value;
      dacWrite_.pending[c] = value;
    }
  }
  dacWrite_.component = 0;
  dacWrite_.index = index;
  if (changed && display_ != nullptr) display_->paletteChanged();
}

std::uint8_t Vga::inPort(std::uint16_t port) {
  if (port != 0x3C9) return 0xFF;  // nothing else is there to read
  const std::uint8_t value = palette_[dacRead_.index * 3 + dacRead_.component];
  if (++dacRead_.component == 3) {
    dacRead_.component = 0;
    ++dacRead_.index;
  }
  return value;
}

bool Vga::displayShowing() const { return display_ != nullptr && display_->showing(); }

void Vga::closeDisplayNow() const {
  if (display_ != nullptr) display_->closeNow();
}

void Vga::noteCharDrawn(std::uint8_t code, std::int16_t x, std::int16_t y, std::uint8_t colour) {
  if (mode_ == kGraphicsMode && display_ != nullptr) display_->charDrawn(code, x, y, colour);
}

void Vga::refreshDisplay() {
  if (display_ != nullptr) display_->refresh();
}

const std::uint8_t* Vga::fontTable8x8() {
  // The display may load the font anew into the table held texts are drawn with.
  paintHeld();
  return display_ != nullptr ? display_->font8x8() : kBlankFont.data();
}

}  // namespace korvo::video
