#include "app/status_texts.h"

#include <fmt/format.h>

#include <map>

namespace orvik {

std::string JobTitle(std::string_view job) {
  static const std::map<std::string_view, std::string_view> titles = {
      {"operationLog", "操作日志上传"}, {"baseTable", "基础表同步"}, {"bills", "账单上传"},
      {"update", "更新检查"},           {"remoteTask", "远程任务"},   {"other", "其他"},
  };
  const auto found = titles.find(job);
  return std::string(found == titles.end() ? job : found->second);
}

std::string DirectionTitle(std::string_view direction) {
  static const std::map<std::string_view, std::string_view> titles = {
      {"download", "下载"}, {"upload", "上传"}, {"firstDownload", "首次下载"}, {"billChild", "随账单上传"}};
  const auto found = titles.find(direction);
  return std::string(found == titles.end() ? "不同步" : found->second);
}

std::string ChannelStateTitle(std::string_view state) {
  static const std::map<std::string_view, std::string_view> titles = {
      {"READY", "已连接"},         {"IDLE", "空闲（用时再连）"}, {"CONNECTING", "正在连接"},
      {"TRANSIENT_FAILURE", "连接失败"}, {"SHUTDOWN", "已关闭"},
  };
  const auto found = titles.find(state);
  return std::string(found == titles.end() ? state : found->second);
}

std::string SpanText(int64_t seconds) {
  if (seconds < 60) return fmt::format("{}秒", seconds);
  if (seconds < 3600) return fmt::format("{}分钟", seconds / 60);
  if (seconds < 86400) {
    const int64_t minutes = seconds / 60 % 60;
    return minutes == 0 ? fmt::format("{}小时", seconds / 3600) : fmt::format("{}小时{}分钟", seconds / 3600, minutes);
  }
  const int64_t hours = seconds / 3600 % 24;
  return hours == 0 ? fmt::format("{}天", seconds / 86400) : fmt::format("{}天{}小时", seconds / 86400, hours);
}

std::string AgeText(int64_t seconds) { return seconds < 5 ? "刚刚" : SpanText(seconds) + "前"; }

std::string BytesText(int64_t bytes) {
  constexpr double kMega = 1024.0 * 1024.0;
  if (bytes < 1024 * kMega) return fmt::format("{:.0f} MB", bytes / kMega);
  return fmt::format("{:.1f} GB", bytes / (1024 * kMega));
}

}  // namespace orvik
