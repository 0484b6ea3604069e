#include "app/status_chart.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

#include "app/html_text.h"

namespace orvik {

namespace {

constexpr int kLeft = 70;
constexpr int kColumn = 26;
constexpr int kPanelHeight = 70;
constexpr int kBillsTop = 24;
constexpr int kRowsTop = kBillsTop + kPanelHeight + 22;
constexpr int kLabels = kRowsTop + kPanelHeight + 16;

struct Series {
  const char* key;
  const char* title;
  const char* colour;
  int top;
};

// One panel: a bar per hour scaled to the panel's own largest figure, which is written beside it.
std::string Panel(const nlohmann::json& hours, const Series& series) {
  int64_t largest = 0;
  for (const auto& hour : hours) largest = std::max(largest, hour.value(series.key, int64_t{0}));
  std::string svg = fmt::format(
      "<text x=\"0\" y=\"{}\" class=\"t\">{}</text><text x=\"0\" y=\"{}\" class=\"m\">最多 {}</text>"
      "<line x1=\"{}\" y1=\"{}\" x2=\"{}\" y2=\"{}\" class=\"a\"/>",
      series.top + 14, series.title, series.top + 30, largest, kLeft, series.top + kPanelHeight,
      kLeft + kColumn * static_cast<int>(hours.size()), series.top + kPanelHeight);
  int column = 0;
  for (const auto& hour : hours) {
    const int64_t value = hour.value(series.key, int64_t{0});
    const int height = largest == 0 ? 0 : std::max<int>(value > 0 ? 2 : 0, static_cast<int>(value * kPanelHeight / largest));
    svg += fmt::format("<rect x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\" fill=\"{}\"><title>{} {}：{}</title></rect>",
                       kLeft + column * kColumn + 3, series.top + kPanelHeight - height, kColumn - 6, height,
                       series.colour, EscapeHtml(hour.value("hour", "")), series.title, value);
    ++column;
  }
  return svg;
}

}  // namespace

std::string StatusChartSvg(const nlohmann::json& hours) {
  // Room on the right for the last hour's name.
  const int width = kLeft + kColumn * static_cast<int>(hours.size()) + 24;
  std::string svg = fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"chart\" width=\"{0}\" height=\"{1}\" viewBox=\"0 0 {0} {1}\" "
      "role=\"img\" aria-label=\"过去24小时\"><style>.t{{font:13px sans-serif}}.m{{font:11px sans-serif;fill:#666}}"
      ".a{{stroke:#999}}.e{{fill:#c62828}}</style>",
      width, kLabels + 6);
  // Hours with errors: a red band across both panels and a mark with the count on top.
  int column = 0;
  for (const auto& hour : hours) {
    const int64_t errors = hour.value("errors", int64_t{0});
    const int x = kLeft + column * kColumn;
    if (errors > 0) {
      svg += fmt::format(
          "<g class=\"error-hour\"><rect x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\" fill=\"#fdecea\"/>"
          "<circle cx=\"{}\" cy=\"{}\" r=\"6\" class=\"e\"><title>{} 错误：{}</title></circle></g>",
          x + 1, kBillsTop, kColumn - 2, kRowsTop + kPanelHeight - kBillsTop, x + kColumn / 2, kBillsTop - 10,
          EscapeHtml(hour.value("hour", "")), errors);
    }
    // Every third hour is named, counted back from the current one, which is always named.
    if ((static_cast<int>(hours.size()) - 1 - column) % 3 == 0) {
      svg += fmt::format("<text x=\"{}\" y=\"{}\" class=\"m\">{}</text>", x, kLabels, EscapeHtml(hour.value("hour", "")));
    }
    ++column;
  }
  svg += Panel(hours, {"billsUploaded", "上传账单", "#1565c0", kBillsTop});
  svg += Panel(hours, {"rowsDownloaded", "下载行数", "#2e7d32", kRowsTop});
  return svg + "</svg>";
}

}  // namespace orvik
