#include "catalog/list_header.h"

#include <algorithm>
#include <cmath>

#include "base/text.h"
#include "base/version.h"
#include "catalog/clock_text.h"

namespace korvo {
namespace {

// Whole kilobytes divided by 1000 with two decimals, tenths rounded half away from zero.
ShortString sizeFigure(std::int64_t totalBytes) {
  const std::int64_t kilobytes = totalBytes / 1024;
  const double tenths = std::round(static_cast<double>(kilobytes) / 10.0);
  return centiText(static_cast<std::int64_t>(tenths));
}

ShortString valueLine(const ColorSet& colors, std::string_view label, std::string_view value) {
  ShortString line(label);
  line.append(colors.highlight);
  line.append(value);
  line.append(colors.normal);
  line.append("\r\n");
  return line;
}

}  // namespace

void reserveHeaderArea(ListFile& list) {
  char line[kReservedLineLength] = {};
  line[kReservedLineLength - 2] = '\r';
  line[kReservedLineLength - 1] = '\n';
  for (std::size_t i = 0; i < kReservedLines; ++i)
    list.writeUnexamined(std::string_view(line, sizeof line));
}

void writeListHeader(ListFile& list, const RunTotals& totals, const ShortString& searchSpec) {
  const ColorSet& colors = list.style().colors;
  list.seekTo(0);

  ShortString title(kListTitle);
  title.append(kVersion);
  title.append(kListTitleEnd);

  ShortString period = shortDateText(totals.oldest);
  period.append(" - ");
  period.append(shortDateText(totals.newest));

  ShortString size = sizeFigure(totals.totalBytes);
  size.append(" MB");

  // The time is read first and cut to hh:mm, then the date in full.
  const ShortString time(nowText(list.machine()).head(5));
  ShortString created = todayText(list.machine());
  created.append(", ");
  created.append(time);

  const ShortString lines[] = {
      list.style().frameLine,
      title,
      valueLine(colors, kCountLabel, intText(totals.archiveCount).view()),
      valueLine(colors, kTotalSizeLabel, size.view()),
      valueLine(colors, kPeriodLabel, period.view()),
      ShortString(),  // the search specification, fitted below
      valueLine(colors, kCreatedLabel, created.view()),
      list.style().frameLine,
  };

  // The search specification is cut where the header would pass the reserved
  // area, and where line 6 would lose its line end to the line bound.
  std::size_t others = 0;
  for (const ShortString& line : lines) others += line.length();
  const std::size_t frame =
      kSearchLabel.size() + colors.highlight.length() + colors.normal.length() + 2;
  const std::size_t fitsArea = kReservedBytes - others - frame;
  const std::size_t fitsLine = kListLineCap - frame;
  const std::string_view fitted = searchSpec.head(std::min(fitsArea, fitsLine));

  for (std::size_t i = 0; i < std::size(lines); ++i) {
    if (i == 5) {
      list.writeUnexamined(valueLine(colors, kSearchLabel, fitted).view());
    } else {
      list.writeUnexamined(lines[i].view());
    }
  }
}

void finishListFile(ListFile& list) {
  list.seekToEnd();
  if (list.style().ansi) list.writeUnexamined(list.style().colors.reset.view());
  list.writeUnexamined("\r\n");
  list.close();
}

}  // namespace korvo
