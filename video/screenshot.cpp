// KORVO_SCREENSHOT: the last picture of the progress screen as a PNG file.
#include <png.h>

#include <csetjmp>
#include <cstdio>

#include "video/video.h"
#include "video/video_host.h"

namespace korvo::dos::host {
namespace {

// Kept free of objects with destructors: libpng reports errors by longjmp.
bool writePng(std::FILE* file, const std::uint8_t* pixels, const png_color* colours) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // An error in a later libpng call lands here with a non-zero value. Neither pointer changes
  // after this point, so both are still valid to destroy.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, kScreenWidth, kScreenHeight, 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, colours, 256);
  png_write_info(png, info);
  for (int y = 0; y < kScreenHeight; ++y) {
    // Each row is kScreenWidth bytes with no padding, one palette index per pixel, so row 2 starts
    // at 2 * kScreenWidth.
    png_write_row(png, pixels + y * kScreenWidth);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool writeScreenPng(const std::string& hostPath, const std::uint8_t* pixels,
                    const std::uint8_t* palette) {
  png_color colours[256];
  for (int i = 0; i < 256; ++i) {
    // Three bytes per entry: colour 10 comes from bytes 30, 31 and 32.
    colours[i].red = dacToByte(palette[i * 3]);
    colours[i].green = dacToByte(palette[i * 3 + 1]);
    colours[i].blue = dacToByte(palette[i * 3 + 2]);
  }
  std::FILE* file = std::fopen(hostPath.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = writePng(file, pixels, colours);
  // Closed even after a failed write. Closing flushes the buffered bytes, so a full disk may show
  // up only here.
  const bool closed = std::fclose(file) == 0;
  // No partial PNG stays behind; a previous file at this path was already truncated by the open.
  if (!(written && closed)) std::remove(hostPath.c_str());
  return written && closed;
}

}  // namespace korvo::dos::host
