// KORVO_SCREENSHOT: the last picture of the progress screen as a PNG file.
#include <fcntl.h>
#include <png.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <random>
#include <string>

#include "host/display.h"
#include "video/video.h"

namespace korvo::host {

using video::kScreenHeight;
using video::kScreenWidth;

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
    png_write_row(png, pixels + y * kScreenWidth);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// What stands at `hostPath` may be replaced: nothing, or a regular file. A
// device, FIFO, directory or link there is left alone, never opened.
bool replaceable(const std::string& hostPath, std::string& reason) {
  struct stat info;
  if (lstat(hostPath.c_str(), &info) != 0) {
    if (errno == ENOENT) return true;
    reason = std::strerror(errno);
    return false;
  }
  if (S_ISREG(info.st_mode)) return true;
  reason = "not a regular file";
  return false;
}

// Opens a new file beside `hostPath` under a name of its own; -1 when none
// can be made there.
int createTemporary(const std::string& hostPath, std::string& temporary) {
  const std::size_t slash = hostPath.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : hostPath.substr(0, slash + 1);
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[40];
    (void)std::snprintf(name, sizeof name, ".korvo-shot-%d-%08x.tmp", static_cast<int>(getpid()),
                  static_cast<unsigned>(random()));
    temporary = directory + name;
    const int fd = open(temporary.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

bool writeScreenPng(const std::string& hostPath, const std::uint8_t* pixels,
                    const std::uint8_t* palette, std::string& reason) {
  reason.clear();
  if (!replaceable(hostPath, reason)) return false;
  png_color colours[256];
  for (int i = 0; i < 256; ++i) {
    colours[i].red = dacToByte(palette[i * 3]);
    colours[i].green = dacToByte(palette[i * 3 + 1]);
    colours[i].blue = dacToByte(palette[i * 3 + 2]);
  }
  // Written beside the target under a name of its own, then renamed over it:
  // a run that ends halfway leaves the old picture, never half a new one.
  std::string temporary;
  const int fd = createTemporary(hostPath, temporary);
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    reason = std::strerror(errno);
    close(fd);
    unlink(temporary.c_str());
    return false;
  }
  const bool written = writePng(file, pixels, colours);
  errno = 0;
  const bool closed = std::fclose(file) == 0;
  if (!(written && closed)) {
    reason = errno != 0 ? std::strerror(errno) : "the picture could not be encoded";
    unlink(temporary.c_str());
    return false;
  }
  // Checked again just before: something may have taken the name meanwhile.
  // With nothing there, a name taken in the last moment is not replaced either.
  struct stat info;
  bool renamed;
  if (lstat(hostPath.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) {
      reason = "not a regular file";
      unlink(temporary.c_str());
      return false;
    }
    renamed = rename(temporary.c_str(), hostPath.c_str()) == 0;
  } else {
    renamed = renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, hostPath.c_str(),
                        RENAME_NOREPLACE) == 0;
    if (!renamed && (errno == EINVAL || errno == ENOSYS)) {
      // A file system without that flag: a link never replaces either.
      renamed = link(temporary.c_str(), hostPath.c_str()) == 0;
      if (renamed) unlink(temporary.c_str());
    }
  }
  if (!renamed) {
    reason = std::strerror(errno);
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

std::uint8_t dacToByte(std::uint8_t level) {
  return static_cast<std::uint8_t>(((level & 0x3F) * 255 + 31) / 63);
}

void TerminalDisplay::close(const std::uint8_t* pixels, const std::uint8_t* palette) {
  const char* screenshot = std::getenv("KORVO_SCREENSHOT");
  std::string reason;
  const bool failed = screenshot != nullptr && *screenshot != '\0' &&
                      !writeScreenPng(screenshot, pixels, palette, reason);
  leave();
  if (failed) {
    (void)std::fprintf(stderr, "korvo: screenshot not written: %s: %s\n", screenshot, reason.c_str());
  }
}

}  // namespace korvo::host
