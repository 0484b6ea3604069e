#pragma once
// The words of the /status page: job, direction and channel state names, ages and sizes, in
// the Chinese the shop's staff and the chain's support read.
#include <cstdint>
#include <string>
#include <string_view>

namespace orvik {

// "账单上传" for "bills", ...; the name itself for a job it does not know.
std::string JobTitle(std::string_view job);
// "下载", "上传", ... for a direction of the report ("download", "upload", ...).
std::string DirectionTitle(std::string_view direction);
// "已连接" for READY, ...
std::string ChannelStateTitle(std::string_view state);
// "刚刚", "45秒前", "12分钟前", "3小时5分钟前", "2天前".
std::string AgeText(int64_t seconds);
// "45秒", "12分钟", "3小时5分钟", "2天3小时": how long something has lasted.
std::string SpanText(int64_t seconds);
// "812 MB", "3.4 GB".
std::string BytesText(int64_t bytes);

}  // namespace orvik
