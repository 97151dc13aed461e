// The messages of port selection, saving and start-up, in one place.
#pragma once

namespace texts {
inline constexpr const char* kChoosePort = "请选择端口";
inline constexpr const char* kPortInUse = "所选的串行端口已被其他设备所使用!";
inline constexpr const char* kPortInUseTitle = "系统信息";
inline constexpr const char* kSaved = "串口设置保存成功";
inline constexpr const char* kSaveFailed = "串口设置保存失败";
inline constexpr const char* kSaveTitle = "系统提示";
inline constexpr const char* kStartupFailedBefore = "请检查串口端口,串口端口";
inline constexpr const char* kStartupFailedAfter = "无法打开!";
inline constexpr const char* kStartupFailedTitle = "VORN系统出错提示";
} // namespace texts
